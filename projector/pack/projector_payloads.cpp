/*
 * Finds and reads the payloads that a projector executable carries. The three factories set the
 * path and the bytes, from a mapped file or from memory the caller owns. locate then splits those
 * bytes into the executable image, the resource block and the archive, and parses the last two; a
 * parse failure is reported and leaves that part absent. read_raw and read_packed look resources
 * up in the parsed block. The free functions built on them turn a missing or damaged payload into
 * an empty result plus a report.
 */
#include "projector/pack/projector_payloads.h"

#include "projector/pack/packed_block.h"
#include "projector/pack/region_masks.h"

namespace kelpo::pack {

namespace fs = std::filesystem;

bool is_absent_payload(std::span<const uint8_t> data) {
    // The marker is exactly one byte, and that byte is zero; an empty span, or a longer one
    // starting with zero, is not the marker.
    return data.size() == 1 && data[0] == 0;
}

ProjectorPayloads ProjectorPayloads::open(const fs::path& path, const Reporter& reporter) {
    ProjectorPayloads p;
    p.path_ = path;
    p.file_.emplace(path);
    p.bytes_ = p.file_->bytes();
    p.locate(reporter);
    return p;
}

ProjectorPayloads ProjectorPayloads::open_own_executable(const Reporter& reporter) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    ProjectorPayloads p;
    // path_ only feeds path() and directory(); when the link cannot be read, directory() gives
    // /proc/self.
    p.path_ = ec ? fs::path("/proc/self/exe") : self;
    p.file_.emplace("/proc/self/exe"); // the running file even if its name has changed
    p.bytes_ = p.file_->bytes();
    p.locate(reporter);
    return p;
}

ProjectorPayloads ProjectorPayloads::from_bytes(std::span<const uint8_t> file,
                                                const Reporter& reporter) {
    ProjectorPayloads p;
    // No file is mapped and path_ stays empty, so directory() is empty and the bytes must outlive
    // the object.
    p.bytes_ = file;
    p.locate(reporter);
    return p;
}

void ProjectorPayloads::locate(const Reporter& reporter) {
    ArchiveSplit split = split_archive(bytes_);
    archive_present_ = split.present;
    archive_bytes_ = split.archive;
    image_ = split.present ? split.before : bytes_;
    // A block normally ends where the archive (or the 8-byte tail) begins; a file without
    // any tail may end in the block itself.
    std::span<const uint8_t> before = split.before;
    auto at = find_resource_block(before);
    // The search is retried over the whole file only when there is no archive and split_archive
    // still cut bytes off, that is, when the searched region was shorter than the file.
    if (!at && !split.present && before.size() != bytes_.size()) {
        before = bytes_;
        at = find_resource_block(before);
    }
    if (at) {
        // The block runs from its start to the end of the searched bytes, and image_ is narrowed
        // to what precedes it.
        block_ = before.subspan(*at);
        image_ = before.first(*at);
        try {
            resources_ = ResourceBlock::parse(block_);
        } catch (const PackError& e) {
            report(reporter, e.what());
        }
    }
    if (archive_present_) {
        try {
            archive_ = AdditionalFiles::parse(archive_bytes_, reporter);
        } catch (const PackError& e) {
            report(reporter, e.what());
        }
    }
}

std::optional<std::span<const uint8_t>> ProjectorPayloads::read_raw(std::string_view type,
                                                                    std::string_view name) const {
    if (!resources_) return std::nullopt;
    const ResourceEntry* e = resources_->find(type, name);
    if (!e) return std::nullopt;
    return e->data;
}

std::optional<std::vector<uint8_t>> ProjectorPayloads::read_packed(std::string_view type,
                                                                   std::string_view name) const {
    auto raw = read_raw(type, name);
    // An empty resource counts as missing; any other bytes go to unpack_block, whose PackError
    // reaches the caller.
    if (!raw || raw->empty()) return std::nullopt;
    return unpack_block(*raw);
}

MovieList load_movie_list(const ProjectorPayloads& payloads, const fs::path& temp_dir,
                          const Reporter& reporter) {
    try {
        auto bytes = payloads.read_packed(resource_names::kVantor, resource_names::kMovies);
        if (!bytes) return {};
        return read_movie_list(*bytes, temp_dir, payloads.directory(), reporter);
    } catch (const PackError& e) {
        report(reporter, e.what());
        return {};
    }
}

std::vector<std::string> load_region_masks(const ProjectorPayloads& payloads,
                                           const fs::path& temp_dir, const Reporter& reporter) {
    try {
        auto bytes = payloads.read_packed(resource_names::kVantor, resource_names::kMasks);
        if (!bytes) return {};
        return read_region_masks(*bytes, temp_dir, reporter);
    } catch (const PackError& e) {
        report(reporter, e.what());
        return {};
    }
}

std::optional<fs::path> extract_default_about_picture(const ProjectorPayloads& payloads,
                                                      const fs::path& temp_dir,
                                                      const Reporter& reporter) {
    fs::path target = temp_dir / kDefaultAboutFile;
    std::error_code ec;
    // An existing regular file is reused without unpacking BK again; a failed status check counts
    // as not existing.
    if (fs::is_regular_file(target, ec)) return target;
    auto raw = payloads.read_raw(resource_names::kVantor, resource_names::kAboutBitmap);
    if (!raw || raw->empty() || is_absent_payload(*raw)) return std::nullopt;
    try {
        // Only PackError is caught here; anything else thrown by the write reaches the caller.
        write_file(target, unpack_block(*raw));
    } catch (const PackError& e) {
        report(reporter, e.what());
        return std::nullopt;
    }
    return target;
}

} // namespace kelpo::pack
