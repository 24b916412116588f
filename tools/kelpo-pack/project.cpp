/*
 * Turns a parsed description into a checked Project. load_project reads the file and parses it as
 * INI. It starts from the default settings and lets Loader walk the sections in file order,
 * sending each one by name, ignoring ASCII case, to its own loader. Relative file and folder
 * values resolve against the description's folder. Every check throws a DescriptionError with path
 * and line at the first fault, so a Project is returned only when the whole description passed.
 */
#include "tools/kelpo-pack/project.h"

#include "projector/pack/ascii_case.h"
#include "projector/pack/file_io.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/safe_path.h"
#include "tools/kelpo-pack/description_error.h"
#include "tools/kelpo-pack/ini_file.h"
#include "tools/kelpo-pack/script_image.h"
#include "tools/kelpo-pack/script_source.h"
#include "tools/kelpo-pack/settings_keys.h"
#include "tools/kelpo-pack/value_syntax.h"

#include <set>

namespace kelpo::packager {

namespace fs = std::filesystem;
using pack::equals_ignore_case;

namespace {

class Loader {
  public:
    Loader(const IniFile& ini, Project& project, fs::path base_dir)
        : ini_(ini), project_(project), base_dir_(std::move(base_dir)) {}

    // Sections apply in the order they appear; parse_ini has already rejected a section given
    // twice.
    void run() {
        for (const auto& section : ini_.sections) {
            if (equals_ignore_case(section.name, "project"))
                load_project_section(section);
            else if (equals_ignore_case(section.name, "settings"))
                load_settings(section);
            else if (equals_ignore_case(section.name, "link1Font"))
                load_keys(section, font_keys(), project_.settings.link1_font);
            else if (equals_ignore_case(section.name, "link2Font"))
                load_keys(section, font_keys(), project_.settings.link2_font);
            else if (equals_ignore_case(section.name, "packagerBlock"))
                load_packager_block(section);
            else if (equals_ignore_case(section.name, "packagerData"))
                load_keys(section, packager_data_keys(), project_.settings.packager_data);
            else if (equals_ignore_case(section.name, "movies"))
                load_movies(section);
            else if (equals_ignore_case(section.name, "masks"))
                load_masks(section);
            else if (equals_ignore_case(section.name, "scripts"))
                load_scripts(section);
            else if (equals_ignore_case(section.name, "resources"))
                load_resources(section);
            else
                fail(section.line, "unknown section [" + section.name + "]");
        }
        if (project_.identity.empty()) {
            fail(0, "the [project] section must give the profile identity (id = Company/Product)");
        }
    }

  private:
    [[noreturn]] void fail(int line, const std::string& message) const {
        throw DescriptionError((line > 0 ? ini_.where(line) : ini_.path + ": ") + message);
    }

    // Each key once per section.
    void check_unique(const IniSection& section) const {
        // Compares keys ignoring ASCII case, so "Id" and "id" count as the same key; the later one
        // is reported.
        for (size_t i = 0; i < section.entries.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (equals_ignore_case(section.entries[i].key, section.entries[j].key)) {
                    fail(section.entries[i].line, "\"" + section.entries[i].key +
                                                      "\" is given twice in [" + section.name +
                                                      "]");
                }
            }
        }
    }

    fs::path existing_file(const IniEntry& e) const {
        // Checked first because base_dir_ / "" would name the description's folder instead of
        // failing.
        if (e.value.empty()) fail(e.line, "\"" + e.key + "\" needs a file");
        fs::path path = base_dir_ / e.value;
        std::error_code ec;
        // Any filesystem error counts as a missing file; symlinks to regular files are accepted.
        if (!fs::is_regular_file(path, ec)) fail(e.line, "no such file: " + path.string());
        return path;
    }

    void load_project_section(const IniSection& section) {
        check_unique(section);
        for (const auto& e : section.entries) {
            if (equals_ignore_case(e.key, "base"))
                project_.base = base_dir_ / e.value;
            else if (equals_ignore_case(e.key, "output"))
                project_.output = base_dir_ / e.value;
            else if (equals_ignore_case(e.key, "id")) {
                // Rejects an embedded NUL, which the text could otherwise carry through an \xHH
                // escape.
                if (e.value.empty() || e.value.find('\0') != std::string::npos) {
                    fail(e.line, "the profile identity must be a non-empty text");
                }
                project_.identity = e.value;
            } else if (equals_ignore_case(e.key, "aboutBitmap")) {
                project_.about_bitmap = existing_file(e);
                auto bytes = pack::read_file(*project_.about_bitmap);
                // Only the two-byte "BM" signature is checked; the whole file is read to look at
                // it.
                if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
                    fail(e.line, "the About bitmap must be a BMP file");
                }
            } else if (equals_ignore_case(e.key, "playerPlugin")) {
                project_.player_plugin = existing_file(e);
            } else if (equals_ignore_case(e.key, "additionalFiles")) {
                fs::path dir = base_dir_ / e.value;
                std::error_code ec;
                // An empty value is rejected explicitly, since it would otherwise resolve to the
                // description's own folder.
                if (e.value.empty() || !fs::is_directory(dir, ec)) {
                    fail(e.line, "no such folder: " + dir.string());
                }
                project_.additional_files = dir;
            } else {
                fail(e.line, "unknown key \"" + e.key + "\" in [project]");
            }
        }
    }

    template <typename Target>
    const KeySpec<Target>* find_key(const std::vector<KeySpec<Target>>& keys,
                                    std::string_view name) const {
        // Linear search, ignoring ASCII case; the first spec with a matching name wins.
        for (const auto& k : keys) {
            if (equals_ignore_case(k.name, name)) return &k;
        }
        return nullptr;
    }

    template <typename Target>
    void apply(const IniEntry& e, const KeySpec<Target>& key, Target& target) const {
        // apply_field reports failure as a non-empty message, which is prefixed with the key as
        // written.
        std::string error = apply_field(key.field(target), e.value, base_dir_);
        if (!error.empty()) fail(e.line, "\"" + e.key + "\": " + error);
    }

    // Shared by sections whose keys each map straight onto a field of one record; any key not in
    // the list stops loading.
    template <typename Target>
    void load_keys(const IniSection& section, const std::vector<KeySpec<Target>>& keys,
                   Target& target) {
        check_unique(section);
        for (const auto& e : section.entries) {
            const auto* key = find_key(keys, e.key);
            if (!key) fail(e.line, "unknown key \"" + e.key + "\" in [" + section.name + "]");
            apply(e, *key, target);
        }
    }

    void load_settings(const IniSection& section) {
        check_unique(section);
        auto& keys = settings_keys();
        auto& record = project_.settings;
        // Whole words first, then the booleans that change single bits of them.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& e : section.entries) {
                const auto* key = find_key(keys, e.key);
                if (!key) fail(e.line, "unknown key \"" + e.key + "\" in [settings]");
                bool bit = std::holds_alternative<FlagField>(key->field(record));
                if (bit == (pass == 1)) apply(e, *key, record);
            }
        }
        // Giving a help file, a background colour or an About picture turns it on, unless the
        // description says otherwise.
        auto given = [&](const char* name) { return find_entry(section, name) != nullptr; };
        namespace flags = pack::settings_flags;
        // An explicit boolean always wins. The help file and About picture are switched on only
        // when their value ended up non-empty, while a background colour needs no such check.
        if (given("helpFile") && !given("bUseHelpFile") && !record.help_file.empty())
            record.misc |= flags::kUseHelpFile;
        if (given("backgroundColor") && !given("bCustomBackground"))
            record.misc |= flags::kCustomBackground;
        if (given("aboutPicture") && !given("bAboutShowsPicture") && !record.about_picture.empty())
            record.about_flags |= flags::kAboutShowsPicture;
    }

    static const IniEntry* find_entry(const IniSection& section, std::string_view key) {
        for (const auto& e : section.entries) {
            if (equals_ignore_case(e.key, key)) return &e;
        }
        return nullptr;
    }

    void load_packager_block(const IniSection& section) {
        auto& block = project_.settings.packager_block;
        load_keys(section, packager_block_keys(), block);
        // Only body and text are taken from the loaded keys; everything else in the stored block
        // is what make_packager_block derives from them.
        block = pack::make_packager_block(block.body, block.text);
    }

    // No check_unique here, because movie and plugin keys may repeat; mode and random get their
    // own duplicate check.
    void load_movies(const IniSection& section) {
        bool extract = true;
        bool random = false;
        int mode_line = 0, random_line = 0;
        // This first pass reads mode and random wherever they stand, so "mode = reference" below
        // the movie lines still applies to them.
        for (const auto& e : section.entries) {
            // The line where a key was first seen serves as its seen flag, 0 meaning not yet.
            int* seen_at = equals_ignore_case(e.key, "mode")     ? &mode_line
                           : equals_ignore_case(e.key, "random") ? &random_line
                                                                 : nullptr;
            if (seen_at && *seen_at) fail(e.line, "\"" + e.key + "\" is given twice in [movies]");
            if (seen_at) *seen_at = e.line;
            if (equals_ignore_case(e.key, "mode")) {
                if (equals_ignore_case(e.value, "extract"))
                    extract = true;
                else if (equals_ignore_case(e.value, "reference"))
                    extract = false;
                else
                    fail(e.line, "mode is \"extract\" or \"reference\"");
            } else if (equals_ignore_case(e.key, "random")) {
                auto b = parse_bool(e.value);
                if (!b) fail(e.line, "\"random\": expected true or false");
                random = *b;
            }
        }
        // With neither key given, the defaults give the extract flag without the random flag.
        project_.movie_flags =
            (random ? pack::kMovieListRandom : 0) | (extract ? pack::kMovieListExtract : 0);
        std::set<std::string> seen;
        for (const auto& e : section.entries) {
            if (equals_ignore_case(e.key, "mode") || equals_ignore_case(e.key, "random")) continue;
            int32_t kind;
            if (equals_ignore_case(e.key, "movie"))
                kind = pack::kMovieKind;
            else if (equals_ignore_case(e.key, "plugin"))
                kind = pack::kPlugInKind;
            else
                fail(e.line, "unknown key \"" + e.key + "\" in [movies]");
            MovieSource movie{kind, {}, {}};
            if (extract) {
                movie.file = existing_file(e);
                // Only the file name is kept, so "a/intro.dir" and "b/intro.dir" both become
                // "intro.dir" and the second is rejected below.
                movie.name = movie.file.filename().string();
            } else {
                if (kind != pack::kMovieKind) {
                    fail(e.line, "plug-ins are carried in extract mode only");
                }
                // In reference mode the value is the name itself, and no file is checked.
                movie.name = e.value;
            }
            // The name must be a safe relative path and come back unchanged from cut_fixed_text.
            if (!pack::safe_relative_path(movie.name) ||
                pack::cut_fixed_text(movie.name) != movie.name) {
                fail(e.line, "unsuitable movie name " + pack::quoted_name(movie.name));
            }
            // The kind prefix lets a movie and a plug-in share a name. The set compares exactly,
            // case included.
            std::string key = (kind == pack::kPlugInKind ? "P/" : "M/") + movie.name;
            // Duplicates matter only in extract mode, where each name becomes a file on unpacking.
            if (extract && !seen.insert(key).second) {
                fail(e.line, "two files would be unpacked as " + movie.name);
            }
            project_.movies.push_back(std::move(movie));
        }
    }

    void load_masks(const IniSection& section) {
        check_unique(section);
        for (const auto& e : section.entries) {
            // The key is the mask name, so it must be a safe relative path; an empty value gives a
            // mask without bytes.
            if (!pack::safe_relative_path(e.key)) {
                fail(e.line, "unsuitable mask name " + pack::quoted_name(e.key));
            }
            MaskSource mask{e.key, std::nullopt};
            if (!e.value.empty()) mask.file = existing_file(e);
            project_.masks.push_back(std::move(mask));
        }
    }

    void load_scripts(const IniSection& section) {
        check_unique(section);
        for (const auto& e : section.entries) {
            // A name holding a NUL or longer than 0xFFFF bytes is refused.
            if (e.key.find('\0') != std::string::npos || e.key.size() > 0xFFFF) {
                fail(e.line, "unsuitable script name");
            }
            fs::path file = existing_file(e);
            std::string ext = file.extension().string();
            std::vector<uint8_t> image;
            // A .kps extension, in any case, is compiled now; any other file must already be a
            // compiled image.
            if (equals_ignore_case(ext, ".kps")) {
                std::string diagnostics;
                auto compiled = compile_script_source(file, diagnostics);
                if (!compiled) fail(e.line, file.string() + " does not compile:\n" + diagnostics);
                image = std::move(*compiled);
            } else {
                image = pack::read_file(file);
                if (!is_script_image(image)) {
                    fail(e.line, file.string() + " is not a compiled script image (KP1b)");
                }
            }
            project_.scripts.push_back({e.key, file, std::move(image)});
        }
    }

    void load_resources(const IniSection& section) {
        check_unique(section);
        for (const auto& e : section.entries) {
            size_t slash = e.key.find('/');
            // The key is split at its first slash, so "BMP/logo/x" gives type "BMP" and name
            // "logo/x". Keys such as "x", "/x" or "x/" fail.
            if (slash == std::string::npos || slash == 0 || slash + 1 == e.key.size()) {
                fail(e.line, "a resource is given as TYPE/NAME = file");
            }
            std::string type = e.key.substr(0, slash);
            // These types are written by the packager itself from other keys and sections, so the
            // comparison ignores case.
            for (const char* reserved :
                 {pack::resource_names::kVantor, pack::resource_names::kSupport,
                  pack::resource_names::kScript}) {
                if (equals_ignore_case(type, reserved)) {
                    fail(e.line, "resources of type " + std::string(reserved) +
                                     " come from their own keys and sections");
                }
            }
            project_.resources.push_back({type, e.key.substr(slash + 1), existing_file(e)});
        }
    }

    // Held by reference, so a Loader must not outlive the IniFile and Project it was given, as
    // here within load_project.
    const IniFile& ini_;
    Project& project_;
    fs::path base_dir_;
};

} // namespace

Project load_project(const fs::path& description) {
    std::vector<uint8_t> bytes;
    // A read failure is turned into a DescriptionError, so main prints it like any other
    // description fault.
    try {
        bytes = pack::read_file(description);
    } catch (const pack::PackError& e) {
        throw DescriptionError(e.what());
    }
    IniFile ini =
        parse_ini(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  description.string());
    Project project;
    project.description = description;
    project.settings = default_settings();
    // For a bare file name the parent path is empty, and values then resolve against the current
    // directory.
    Loader(ini, project, description.parent_path()).run();
    return project;
}

} // namespace kelpo::packager
