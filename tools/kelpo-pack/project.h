// A project description read and checked: everything the packager puts into a projector,
// with every file it names found and every name it gives validated.
#pragma once

#include "projector/pack/settings_record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelpo::packager {

struct MovieSource {
    int32_t kind;
    std::string name;           // the name the projector sees
    std::filesystem::path file; // extract mode: the file carried
};

struct MaskSource {
    std::string name;
    std::optional<std::filesystem::path> file; // none: a mask without bytes
};

struct NamedFile {
    std::string name;
    std::filesystem::path file;
};

// A named script and its compiled image (a carried .kpc, or a .kps compiled when loaded).
struct ScriptEntry {
    std::string name;
    std::filesystem::path file;
    std::vector<uint8_t> image;
};

struct ExtraResource {
    std::string type;
    std::string name;
    std::filesystem::path file;
};

struct Project {
    std::filesystem::path description;
    std::optional<std::filesystem::path> base;
    std::optional<std::filesystem::path> output;
    std::string identity;
    std::optional<std::filesystem::path> about_bitmap;
    std::optional<std::filesystem::path> player_plugin;
    std::optional<std::filesystem::path> additional_files;
    // The embedded files (help file, About picture) hold the absolute paths of their sources.
    pack::SettingsRecord settings;
    int32_t movie_flags = 0;
    std::vector<MovieSource> movies;
    std::vector<MaskSource> masks;
    std::vector<ScriptEntry> scripts;
    std::vector<ExtraResource> resources;
};

// Reads and checks a description. Throws DescriptionError with the file and line of the first
// fault: an unknown section or key, a bad value, a missing file, an unsafe or repeated name, a
// script source that cannot be compiled yet.
Project load_project(const std::filesystem::path& description);

} // namespace kelpo::packager
