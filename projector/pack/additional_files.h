// The additional-files archive: a tree of files appended after the resource block, at the very
// end of the executable. The last 8 bytes of the file are two i32: the archive length A, then a
// presence word, non-zero when an archive is present. The archive is the A bytes that end 8
// bytes before the end of the file:
//
//   marker        "SAF" and a zero byte
//   root kind     i32, non-zero (a directory)
//   root name     fixed text "Application" (any case)
//   root size     i32, the bytes of root entries that follow
//   root entries  an entry sequence
//
// An entry sequence is a run of entries {kind i32 (0 file, else directory), name fixed text,
// size i32 S, bytes(S)}. A directory's S bytes are its own entry sequence; a file's are one
// zlib stream of its contents followed by the CRC-32 of the contents as i32.
//
// Files are extracted below the private temp directory + "_extra", on request. Entry names are
// untrusted: an entry whose name is not one plain path component is reported and ignored. The
// format declares no file sizes, and deflate inflates up to about a thousand times: what one
// archive may write in all is capped (kExtractAllowance plus kExtractPerArchiveByte per byte
// of archive), and a file that would pass the cap is deleted and reported.
#pragma once

#include "projector/pack/pack_error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::pack {

inline constexpr char kArchiveRootName[] = "Application";
inline constexpr char kExtraDirectory[] = "_extra";
inline constexpr size_t kArchiveTailSize = 8;
inline constexpr uint64_t kExtractAllowance = uint64_t(1) << 30;
inline constexpr uint64_t kExtractPerArchiveByte = 16;

struct ArchiveEntry {
    std::string name;
    bool directory = false;
    std::span<const uint8_t> data; // a file's zlib stream and CRC
    std::vector<ArchiveEntry> children;
};

// The file cut at its archive: `before` is what precedes the archive (the whole file, or all
// but the 8-byte tail when the tail says there is no archive), `archive` the archive's bytes.
struct ArchiveSplit {
    std::span<const uint8_t> before;
    std::span<const uint8_t> archive;
    bool present = false;
};
ArchiveSplit split_archive(std::span<const uint8_t> file);

class AdditionalFiles {
  public:
    // Parses the archive's tree. Throws PackError when the archive is malformed; entries with
    // unsafe names are reported and left out.
    static AdditionalFiles parse(std::span<const uint8_t> archive, const Reporter& reporter);

    const ArchiveEntry& root() const { return root_; }

    // The entry at a relative path (separators '/' or '\', empty components ignored, names
    // compared ignoring ASCII case), or nothing.
    const ArchiveEntry* find(std::string_view request) const;

    // Extracts the file or directory tree at `request` below temp_dir/_extra and returns its
    // path, or nothing when it is not in the archive or a requested file cannot be extracted.
    // A file that already exists at the target is reused. A damaged file (bad stream, CRC
    // mismatch) or one that would pass the extraction cap is deleted and reported.
    std::optional<std::filesystem::path> extract(std::string_view request,
                                                 const std::filesystem::path& temp_dir,
                                                 const Reporter& reporter) const;

    // The bytes extraction may still write.
    uint64_t extract_budget() const { return budget_; }
    void set_extract_budget(uint64_t bytes) { budget_ = bytes; }

  private:
    ArchiveEntry root_;
    // What extraction has not spent yet: it changes as files are written, not the archive.
    mutable uint64_t budget_ = 0;
};

// Extracts one file entry to `target`, writing at most `limit` bytes: the bytes written (0
// when the file was there already), or nothing (reported, nothing left behind) on failure.
std::optional<uint64_t> extract_archive_file(const ArchiveEntry& entry,
                                             const std::filesystem::path& target, uint64_t limit,
                                             const Reporter& reporter);

// Inflates a file entry without writing it: its size when the stream and CRC are sound and it
// inflates to at most `limit` bytes.
std::optional<uint64_t> verify_archive_file(const ArchiveEntry& entry, uint64_t limit = UINT64_MAX);

// The additional file `request`: from the archive when there is one, else the executable's
// directory + request when that file or directory exists. A request with a ".." component is
// refused (reported) either way.
std::optional<std::filesystem::path> find_additional_file(const AdditionalFiles* archive,
                                                          std::string_view request,
                                                          const std::filesystem::path& temp_dir,
                                                          const std::filesystem::path& exe_dir,
                                                          const Reporter& reporter);

// temp_dir/_extra when an archive is present, else the executable's directory.
std::filesystem::path additional_files_dir(bool archive_present,
                                           const std::filesystem::path& temp_dir,
                                           const std::filesystem::path& exe_dir);

} // namespace kelpo::pack
