/*
 * Unpacks a projector's embedded files into a chosen directory and lists each path written, one
 * per line. Directories in the list end in "/". The settings files, extract-mode movies, region
 * masks, default About picture and additional-files tree are handled in that order. Problems go
 * through one reporter, which writes to the errors stream and makes the result 1 while extraction
 * continues. Only a directory that cannot be created, or a projector that cannot be opened,
 * throws.
 */
#include "tools/kelpo-pack/extractor.h"

#include "projector/pack/additional_files.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/settings_record.h"

namespace kelpo::packager {

namespace fs = std::filesystem;
namespace names = pack::resource_names;

int extract_projector(const fs::path& projector, const fs::path& dir, std::ostream& out,
                      std::ostream& errors) {
    bool failed = false;
    pack::Reporter reporter = [&](const std::string& text) {
        errors << "kelpo-pack: " << text << "\n";
        failed = true;
    };
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw pack::PackError("Cannot create " + dir.string() + ": " + ec.message());
    auto payloads = pack::ProjectorPayloads::open(projector, reporter);

    // A bad settings record is reported rather than thrown, so the movies, masks and archive are
    // still extracted.
    try {
        if (auto bytes = payloads.read_packed(names::kVantor, names::kSettings)) {
            auto record = pack::read_settings(*bytes, dir, reporter);
            for (const auto* path : {&record.help_file, &record.about_picture}) {
                if (!path->empty()) out << *path << "\n";
            }
        }
    } catch (const pack::PackError& e) {
        reporter(std::string("settings: ") + e.what());
    }
    auto movies = pack::load_movie_list(payloads, dir, reporter);
    // Movie paths are listed only when the list is in extract mode.
    if (movies.flags & pack::kMovieListExtract) {
        for (const auto& entry : movies.entries) out << entry.path << "\n";
    }
    for (const auto& name : pack::load_region_masks(payloads, dir, reporter)) {
        fs::path file = dir / (name + pack::kMaskExtension);
        // Only masks whose file actually exists after loading are listed.
        if (fs::exists(file, ec)) out << file.string() << "\n";
    }
    if (auto bk = pack::extract_default_about_picture(payloads, dir, reporter)) {
        out << bk->string() << "\n";
    }
    if (payloads.archive()) {
        if (auto extra = payloads.archive()->extract("", dir, reporter)) {
            out << extra->string() << "/\n";
        }
    }
    return failed ? 1 : 0;
}

} // namespace kelpo::packager
