/*
 * Prints an account of a packed projector file. It first gives the sizes of the executable image,
 * the resource block and the additional-files archive, and how each resource is stored. Then come
 * the project identity, settings, movie list, region masks, scripts and archive tree. The
 * constructor opens the payloads, and run walks these sections in a fixed order into one stream.
 * Embedded files that the readers unpack land in a private temp directory so their sizes can be
 * shown. Reader problems go through warn, which writes a "# warning:" line and makes run return 1
 * without stopping the dump.
 */
#include "tools/kelpo-pack/dumper.h"

#include "platform/private_temp_dir.h"
#include "projector/pack/additional_files.h"
#include "projector/pack/ascii_case.h"
#include "projector/pack/hot_key.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/packed_block.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/settings_record.h"
#include "tools/kelpo-pack/script_image.h"
#include "tools/kelpo-pack/settings_keys.h"
#include "tools/kelpo-pack/value_syntax.h"

namespace kelpo::packager {

namespace fs = std::filesystem;
namespace names = pack::resource_names;

namespace {

// A failed size query yields "unreadable" instead of throwing.
std::string file_size_text(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? "unreadable" : std::to_string(size) + " bytes";
}

// Opens the projector after naming it, so that what opening reports follows the name.
pack::ProjectorPayloads open_payloads(const fs::path& path, std::ostream& out,
                                      const pack::Reporter& reporter) {
    // A failed size query prints 0 bytes. The open call that follows is the one that reports or
    // throws.
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    out << "# " << path.string() << ": " << (ec ? 0 : size) << " bytes\n";
    return pack::ProjectorPayloads::open(path, reporter);
}

class Dumper {
  public:
    // Members are initialised in declaration order, so out_, failed_ and temp_ are ready before
    // payloads_ opens. That matters because the reporter passed to open can already call warn.
    Dumper(const fs::path& path, std::ostream& out)
        : out_(out), temp_(platform::PrivateTempDir::create()),
          payloads_(open_payloads(path, out, reporter())) {}

    int run() {
        layout();
        resources();
        identity();
        settings();
        movies();
        masks();
        scripts();
        archive();
        return failed_ ? 1 : 0;
    }

  private:
    // Routes lower-level reader messages into this output and marks the dump as failed.
    pack::Reporter reporter() {
        return [this](const std::string& text) { warn(text); };
    }
    void warn(const std::string& text) {
        out_ << "# warning: " << text << "\n";
        failed_ = true;
    }

    void layout() {
        out_ << "# executable image: " << payloads_.image().size() << " bytes\n";
        if (payloads_.resources()) {
            out_ << "# resource block: " << payloads_.block_bytes().size() << " bytes, "
                 << payloads_.resources()->entries().size() << " entries\n";
        } else {
            out_ << "# resource block: none\n";
        }
        if (payloads_.archive_present()) {
            out_ << "# additional-files archive: " << payloads_.archive_bytes().size()
                 << " bytes\n";
        } else {
            out_ << "# additional-files archive: none\n";
        }
    }

    void resources() {
        if (!payloads_.resources()) return;
        out_ << "\n# resources (type/name, language, stored size, contents)\n";
        for (const auto& e : payloads_.resources()->entries()) {
            out_ << "#   " << e.type << "/" << e.name << "  " << e.language << "  " << e.data.size()
                 << " bytes  ";
            // Storage takes one of three forms: the absent-payload marker, a packed header with
            // uncompressed size and CRC, or anything else, which is shown as raw.
            if (pack::is_absent_payload(e.data)) {
                out_ << "absent\n";
            } else if (auto header = pack::packed_header(e.data)) {
                out_ << "packed, " << header->uncompressed_size << " bytes, crc "
                     << hex_word(static_cast<int32_t>(header->crc)) << "\n";
            } else {
                out_ << "raw\n";
            }
        }
    }

    // Turns a PackError into a warning and nullopt, so one damaged resource does not stop the
    // remaining sections.
    std::optional<std::vector<uint8_t>> packed(const char* type, const std::string& name) {
        try {
            return payloads_.read_packed(type, name);
        } catch (const pack::PackError& e) {
            warn(std::string(type) + "/" + name + ": " + e.what());
            return std::nullopt;
        }
    }

    void identity() {
        out_ << "\n[project]\n";
        auto raw = payloads_.read_raw(names::kVantor, names::kIdentity);
        // A missing or unreadable identity resource becomes a warning, not an exception.
        auto id = raw ? pack::read_profile_identity(*raw, "") : std::nullopt;
        if (id) {
            out_ << "id = " << quote(id->text)
                 << "\n# profile key: " << pack::profile_key_path(*id, "") << "\n";
        } else {
            warn("no valid profile identity (ID): Invalid application data");
        }
        if (auto stamp = payloads_.read_raw(names::kVantor, names::kStamp)) {
            out_ << "# settings stamp: " << hex_bytes(*stamp) << "\n";
        }
        // The default About picture is unpacked into the temp directory only so its size can be
        // printed.
        if (auto bk = pack::extract_default_about_picture(payloads_, temp_.path(), reporter())) {
            out_ << "# aboutBitmap: " << file_size_text(*bk) << "\n";
        }
        auto fp = payloads_.read_raw(names::kVantor, names::kPlayerPlugin);
        // The plugin is unpacked only when its resource exists and is not the absent marker.
        if (fp && !pack::is_absent_payload(*fp)) {
            if (auto bytes = packed(names::kVantor, names::kPlayerPlugin)) {
                out_ << "# playerPlugin: " << bytes->size() << " bytes\n";
            }
        }
    }

    // Alias keys are skipped so each field prints once. An unset owned-text field shows as an
    // "absent" comment. An empty formatted value prints as "key =" with no trailing space. A file
    // field with a path gets its size on the next line.
    template <typename Target>
    void print_keys(const std::vector<KeySpec<Target>>& keys, Target& target) {
        for (const auto& key : keys) {
            if (key.alias) continue;
            Field field = key.field(target);
            if (auto* text = std::get_if<pack::OwnedText*>(&field); text && !**text) {
                out_ << "# " << key.name << ": absent\n";
                continue;
            }
            std::string value = format_field(field);
            out_ << key.name << " =" << (value.empty() ? "" : " ") << value << "\n";
            if (auto* file = std::get_if<FileField>(&field); file && !file->path->empty()) {
                out_ << "# " << file_size_text(*file->path) << "\n";
            }
        }
    }

    // The names of the boolean keys set in each flags word, as a comment after it.
    void print_flag_names(pack::SettingsRecord& record) {
        // Only flag fields whose formatted value is "true" are named. The hot key follows on its
        // own comment line.
        out_ << "# flags set:";
        for (const auto& key : settings_keys()) {
            Field field = key.field(record);
            if (auto* flag = std::get_if<FlagField>(&field);
                flag && format_field(field) == "true") {
                out_ << " " << key.name;
            }
        }
        out_ << "\n# hotKey: " << pack::format_hot_key({record.hot_key_code, record.hot_key_mods})
             << "\n";
    }

    void settings() {
        auto bytes = packed(names::kVantor, names::kSettings);
        if (!bytes) return;
        // A record that fails to parse ends this whole section with a warning. Otherwise each
        // nested record prints under its own section header.
        pack::SettingsRecord record;
        try {
            record = pack::read_settings(*bytes, temp_.path(), reporter());
        } catch (const pack::PackError& e) {
            warn(std::string("settings: ") + e.what());
            return;
        }
        out_ << "\n[settings]\n";
        print_keys(settings_keys(), record);
        print_flag_names(record);
        out_ << "\n[link1Font]\n";
        print_keys(font_keys(), record.link1_font);
        out_ << "\n[link2Font]\n";
        print_keys(font_keys(), record.link2_font);
        out_ << "\n[packagerBlock]\n";
        print_keys(packager_block_keys(), record.packager_block);
        out_ << "# check bytes: " << hex_bytes(record.packager_block.check) << "\n";
        out_ << "\n[packagerData]\n";
        print_keys(packager_data_keys(), record.packager_data);
    }

    void movies() {
        auto bytes = packed(names::kVantor, names::kMovies);
        if (!bytes) return;
        pack::MovieList list;
        try {
            list = pack::read_movie_list(*bytes, temp_.path(), payloads_.directory(), reporter());
        } catch (const pack::PackError& e) {
            warn(std::string("movie list: ") + e.what());
            return;
        }
        // In extract mode each entry path names an unpacked file, so its size is shown. In
        // reference mode only the names are listed.
        const bool extract = list.flags & pack::kMovieListExtract;
        out_ << "\n[movies]\nmode = " << (extract ? "extract" : "reference") << "\n";
        out_ << "random = " << (list.flags & pack::kMovieListRandom ? "true" : "false") << "\n";
        for (const auto& e : list.entries) {
            // Only the file name is printed; the directory part of the stored path is dropped.
            fs::path path(e.path);
            std::string name = path.filename().string();
            out_ << (e.kind == pack::kPlugInKind ? "plugin" : "movie") << " = " << quote(name)
                 << "\n";
            if (extract) out_ << "# " << file_size_text(path) << "\n";
        }
    }

    void masks() {
        auto bytes = packed(names::kVantor, names::kMasks);
        if (!bytes) return;
        std::vector<std::string> list;
        try {
            list = pack::read_region_masks(*bytes, temp_.path(), reporter());
        } catch (const pack::PackError& e) {
            warn(std::string("region masks: ") + e.what());
            return;
        }
        out_ << "\n[masks]\n";
        for (const auto& name : list) {
            // Masks unpack as name plus mask extension. A name with no such file prints an empty
            // value.
            fs::path file = temp_.path() / (name + pack::kMaskExtension);
            std::error_code ec;
            if (fs::exists(file, ec)) {
                out_ << name << " = " << quote(name + pack::kMaskExtension) << "\n# "
                     << file_size_text(file) << "\n";
            } else {
                out_ << name << " =\n";
            }
        }
    }

    void scripts() {
        if (!payloads_.resources()) return;
        bool first = true;
        for (const auto& e : payloads_.resources()->entries()) {
            // Script types are matched without regard to case. The header appears once, before the
            // first script, so a projector with no scripts prints nothing here.
            if (!pack::equals_ignore_case(e.type, names::kScript)) continue;
            if (first) out_ << "\n# scripts\n";
            first = false;
            auto bytes = packed(names::kScript, e.name);
            if (!bytes) continue;
            bool image = is_script_image(*bytes);
            out_ << "#   " << e.name << ": " << bytes->size() << " bytes"
                 << (image ? ", compiled image" : "") << "\n";
        }
    }

    // Directories recurse with two more spaces of indent. Each file is verified, and a damaged one
    // is printed as DAMAGED and fails the dump without a warning line.
    void tree(const pack::ArchiveEntry& dir, const std::string& indent) {
        for (const auto& e : dir.children) {
            if (e.directory) {
                out_ << "#   " << indent << e.name << "/\n";
                tree(e, indent + "  ");
                continue;
            }
            auto size = pack::verify_archive_file(e);
            out_ << "#   " << indent << e.name;
            if (size)
                out_ << "  " << *size << " bytes\n";
            else {
                out_ << "  DAMAGED\n";
                failed_ = true;
            }
        }
    }

    void archive() {
        if (!payloads_.archive()) return;
        out_ << "\n# additional files\n#   " << payloads_.archive()->root().name << "/\n";
        tree(payloads_.archive()->root(), "  ");
    }

    std::ostream& out_;
    bool failed_ = false;
    platform::PrivateTempDir temp_;
    pack::ProjectorPayloads payloads_;
};

} // namespace

int dump_projector(const fs::path& projector, std::ostream& out) {
    return Dumper(projector, out).run();
}

} // namespace kelpo::packager
