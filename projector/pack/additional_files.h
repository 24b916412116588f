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
// untrusted: an entry whose name is not one plain path component is reported and ignored.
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
    // mismatch) is deleted and reported.
    std::optional<std::filesystem::path> extract(std::string_view request,
                                                 const std::filesystem::path& temp_dir,
                                                 const Reporter& reporter) const;

  private:
    ArchiveEntry root_;
};

// Extracts one file entry to `target`; false (reported, nothing left behind) on failure.
bool extract_archive_file(const ArchiveEntry& entry, const std::filesystem::path& target,
                          const Reporter& reporter);

// Inflates a file entry without writing it: its size when the stream and CRC are sound.
std::optional<uint64_t> verify_archive_file(const ArchiveEntry& entry);

// The additional file `request`: from the archive when there is one, else the executable's
// directory + request when that file or directory exists.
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
