/*
 * Builds a projector file from a loaded Project. make_resources turns the project into one
 * resource block: settings with their stamp, identity, movie list, masks, optional bitmap and
 * plugin, support placeholders, scripts and extra resources. build_projector then writes the
 * base's bare image, that block, the optional additional-files archive and the closing tail into a
 * hidden temporary file beside the output. It renames that file into place only once it is closed.
 * TemporaryOutput deletes the temporary file on every path that ends before that rename.
 */
#include "tools/kelpo-pack/packager.h"

#include "platform/private_temp_dir.h"
#include "projector/pack/additional_files_writer.h"
#include "projector/pack/file_io.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/packed_block.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/resource_block.h"
#include "tools/kelpo-pack/settings_stamp.h"

#include <sys/stat.h>

namespace kelpo::packager {

namespace fs = std::filesystem;
namespace names = pack::resource_names;

namespace {

// One zero byte, written unpacked, as the content of entries that have no file: the player plugin
// when none is given and each support name.
const std::vector<uint8_t> kAbsent = {0};

std::vector<uint8_t> packed_file(const fs::path& path) {
    return pack::pack_block(pack::read_file(path));
}

// Entries are added in a fixed order: settings, stamp, identity, movies, masks, About bitmap,
// player plugin, support names, scripts, then extra resources in description order.
pack::ResourceBlockWriter make_resources(const Project& p) {
    pack::ResourceBlockWriter block;
    std::vector<uint8_t> settings = pack::write_settings(p.settings);
    // The stamp is taken over the unpacked settings bytes and stored as is, while the settings
    // themselves are stored packed.
    auto stamp = settings_stamp(settings);
    block.add(names::kVantor, names::kSettings, pack::pack_block(settings));
    block.add(names::kVantor, names::kStamp, {stamp.begin(), stamp.end()});
    block.add(names::kVantor, names::kIdentity, pack::write_profile_identity(p.identity));

    std::vector<pack::MovieListItem> movies;
    for (const auto& m : p.movies) {
        pack::MovieListItem item{m.kind, m.name, {}};
        // In reference mode only kind and name go into the list; the movie's bytes are read from
        // disk only when the extract flag is set.
        if (p.movie_flags & pack::kMovieListExtract) item.bytes = pack::read_file(m.file);
        movies.push_back(std::move(item));
    }
    block.add(names::kVantor, names::kMovies,
              pack::pack_block(pack::write_movie_list(p.movie_flags, movies)));

    std::vector<pack::RegionMask> masks;
    for (const auto& m : p.masks) {
        // A mask given without a file is written with empty bytes.
        masks.push_back({m.name, m.file ? pack::read_file(*m.file) : std::vector<uint8_t>()});
    }
    block.add(names::kVantor, names::kMasks, pack::pack_block(pack::write_region_masks(masks)));

    // The About bitmap entry is left out entirely when not given, unlike the player plugin, which
    // gets the kAbsent placeholder.
    if (p.about_bitmap)
        block.add(names::kVantor, names::kAboutBitmap, packed_file(*p.about_bitmap));
    block.add(names::kVantor, names::kPlayerPlugin,
              p.player_plugin ? packed_file(*p.player_plugin) : kAbsent);
    for (const char* name : names::kSupportNames) block.add(names::kSupport, name, kAbsent);
    // Script images were compiled or read when the project was loaded, so no file is read here.
    for (const auto& s : p.scripts) block.add(names::kScript, s.name, pack::pack_block(s.image));
    for (const auto& r : p.resources) block.add(r.type, r.name, packed_file(r.file));
    return block;
}

// Removes the temporary output unless it was renamed into place.
class TemporaryOutput {
  public:
    explicit TemporaryOutput(fs::path path) : path_(std::move(path)) {}
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    // Errors while removing are ignored, since this runs during unwinding after a failed write.
    ~TemporaryOutput() {
        std::error_code ec;
        if (!path_.empty()) fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void rename_to(const fs::path& target) {
        std::error_code ec;
        // The temporary file sits in the output's directory, so this is a rename within one
        // directory.
        fs::rename(path_, target, ec);
        // path_ is still set when the rename fails, so the destructor deletes the temporary file.
        if (ec) throw pack::PackError("Cannot write " + target.string() + ": " + ec.message());
        // Clearing the path is what keeps the destructor from deleting the finished output.
        path_.clear();
    }

  private:
    fs::path path_;
};

} // namespace

void build_projector(const Project& project, const fs::path& base, const fs::path& output,
                     const pack::Reporter& reporter) {
    pack::MappedFile base_file(base);
    // image() is the base without any payloads it already carries; a shorter image than the file
    // means resources were appended before.
    auto base_payloads = pack::ProjectorPayloads::from_bytes(base_file.bytes(), {});
    std::span<const uint8_t> image = base_payloads.image();
    if (image.size() != base_file.bytes().size()) {
        pack::report(reporter,
                     "The base " + base.string() + " already carries resources; they are replaced");
    }
    // The block is built before anything is created on disk, so a missing or unreadable source
    // file leaves no temporary file behind.
    std::vector<uint8_t> block = make_resources(project).finish();

    struct stat st {};
    // Keeps the base's permission bits and adds owner read, write and execute; for example a base
    // at 0644 gives 0744. If stat fails, 0755 is used.
    unsigned mode = ::stat(base.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0700 : 0755;
    fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw pack::PackError("Cannot create " + dir.string() + ": " + ec.message());
    // A hidden name with a random part, placed beside the output, so two runs do not collide and
    // the final rename needs no copy.
    TemporaryOutput temp(dir / ("." + output.filename().string() + "." +
                                platform::random_guid().substr(1, 8) + ".tmp"));
    pack::FileOutput out(temp.path(), mode);
    out.write(image);
    out.write(block);
    uint64_t archive_length = 0;
    // Without additional files the tail records an archive length of 0.
    if (project.additional_files) {
        archive_length = pack::write_additional_files(out, *project.additional_files, reporter);
    }
    pack::write_archive_tail(out, archive_length);
    // Closed before chmod and rename so that every byte is flushed before the file appears under
    // the output name.
    out.close();
    ::chmod(temp.path().c_str(), mode); // exactly the base's mode, whatever the umask
    temp.rename_to(output);
}

} // namespace kelpo::packager
