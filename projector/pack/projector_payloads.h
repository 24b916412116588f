// What a projector executable carries: the resource inventory, read from the resource block
// at the end of the file, and the additional-files archive after it.
//
//   type     name              wrapping                 content
//   VANTOR   ST                packed block             settings record
//   VANTOR   CS                raw, 16 bytes            settings stamp
//   VANTOR   ID                raw                      profile identity
//   VANTOR   ML                packed block             movie list
//   VANTOR   RG                packed block             region-mask list
//   VANTOR   BK                packed block             default About picture (BMP)
//   VANTOR   FP                packed block, or 0 byte  player plug-in
//   SUPPORT  $1 $2 $3 $4       packed block, or 0 byte  support libraries (never used here)
//   KELPO    script name       packed block             compiled script image
//
// All are written with language 1033. An absent payload is a single zero byte.
#pragma once

#include "projector/pack/additional_files.h"
#include "projector/pack/file_io.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/resource_block.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::pack {

namespace resource_names {
inline constexpr char kVantor[] = "VANTOR";
inline constexpr char kSupport[] = "SUPPORT";
inline constexpr char kScript[] = "KELPO";
inline constexpr char kSettings[] = "ST";
inline constexpr char kStamp[] = "CS";
inline constexpr char kIdentity[] = "ID";
inline constexpr char kMovies[] = "ML";
inline constexpr char kMasks[] = "RG";
inline constexpr char kAboutBitmap[] = "BK";
inline constexpr char kPlayerPlugin[] = "FP";
inline constexpr const char* kSupportNames[] = {"$1", "$2", "$3", "$4"};
} // namespace resource_names

inline constexpr size_t kStampSize = 16;
inline constexpr char kDefaultAboutFile[] = "Vantor.BK";

// True for the single zero byte that stands for an absent payload.
bool is_absent_payload(std::span<const uint8_t> data);

class ProjectorPayloads {
  public:
    // Maps the file and finds its payloads. A damaged resource block or archive is reported
    // and treated as absent. Throws PackError when the file cannot be read.
    static ProjectorPayloads open(const std::filesystem::path& path, const Reporter& reporter);
    // The running executable, through /proc/self/exe.
    static ProjectorPayloads open_own_executable(const Reporter& reporter);
    // Over bytes that the caller keeps alive; the directory is empty.
    static ProjectorPayloads from_bytes(std::span<const uint8_t> file, const Reporter& reporter);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path directory() const { return path_.parent_path(); }

    const ResourceBlock* resources() const { return resources_ ? &*resources_ : nullptr; }
    const AdditionalFiles* archive() const { return archive_ ? &*archive_ : nullptr; }
    bool archive_present() const { return archive_present_; }

    // The executable's own bytes, before any payload.
    std::span<const uint8_t> image() const { return image_; }
    std::span<const uint8_t> block_bytes() const { return block_; }
    std::span<const uint8_t> archive_bytes() const { return archive_bytes_; }
    std::span<const uint8_t> file_bytes() const { return bytes_; }

    // The raw bytes of a resource, or nothing when it is missing.
    std::optional<std::span<const uint8_t>> read_raw(std::string_view type,
                                                     std::string_view name) const;
    // The inflated bytes of a packed resource, or nothing when it is missing or empty. A bad
    // block throws PackError with the text the user sees.
    std::optional<std::vector<uint8_t>> read_packed(std::string_view type,
                                                    std::string_view name) const;

  private:
    ProjectorPayloads() = default;
    void locate(const Reporter& reporter);

    std::filesystem::path path_;
    std::optional<MappedFile> file_;
    std::span<const uint8_t> bytes_;
    std::span<const uint8_t> image_;
    std::span<const uint8_t> block_;
    std::span<const uint8_t> archive_bytes_;
    bool archive_present_ = false;
    std::optional<ResourceBlock> resources_;
    std::optional<AdditionalFiles> archive_;
};

// Reads the movie list (ML) into `temp_dir`. A missing payload gives an empty list; a damaged
// one is reported and gives an empty list too.
MovieList load_movie_list(const ProjectorPayloads& payloads, const std::filesystem::path& temp_dir,
                          const Reporter& reporter);

// Reads the region-mask list (RG) into `temp_dir`, with the same rules.
std::vector<std::string> load_region_masks(const ProjectorPayloads& payloads,
                                           const std::filesystem::path& temp_dir,
                                           const Reporter& reporter);

// The default About picture: temp_dir/Vantor.BK, written from BK unless it exists. Nothing
// when BK is missing or the absent marker; a damaged BK is reported and nothing is written.
std::optional<std::filesystem::path>
extract_default_about_picture(const ProjectorPayloads& payloads,
                              const std::filesystem::path& temp_dir, const Reporter& reporter);

} // namespace kelpo::pack
