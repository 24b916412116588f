// The keys of the settings sections of a project description, in the order of the settings
// record, each bound to the field it sets. --dump prints the same keys, so its [settings]
// sections read back as a description.
#pragma once

#include "projector/pack/log_font.h"
#include "projector/pack/packager_block.h"
#include "projector/pack/settings_record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelpo::packager {

// One bit of a flags word, read and written as a boolean; `inverted` when the bit means "not".
struct FlagField {
    int32_t* word;
    int32_t mask;
    bool inverted = false;
};
// A whole flags word; printed in hexadecimal.
struct WordField {
    int32_t* word;
};
struct BoolField {
    int32_t* value;
};
struct ColourField {
    int32_t* value;
};
struct FileField {
    std::string* path;
};
struct HotKeyField {
    int16_t* code;
    int16_t* modifiers;
};
struct TimeField {
    std::array<uint8_t, 16>* stamp;
};
struct BytesField {
    std::vector<uint8_t>* bytes;
};

using Field =
    std::variant<pack::OwnedText*, std::string*, int32_t*, int16_t*, uint8_t*, WordField, FlagField,
                 BoolField, ColourField, FileField, HotKeyField, TimeField, BytesField>;

template <typename Target> struct KeySpec {
    const char* name;
    Field (*field)(Target&);
    // An alias sets (part of) an item that another key prints: the boolean flags and hotKey.
    bool alias = false;
};

const std::vector<KeySpec<pack::SettingsRecord>>& settings_keys();
const std::vector<KeySpec<pack::LogFont>>& font_keys();
const std::vector<KeySpec<pack::PackagerBlock>>& packager_block_keys();
const std::vector<KeySpec<pack::PackagerData>>& packager_data_keys();

// Sets the field from a description value; file paths are taken relative to `base_dir`.
// Returns an error text, or an empty one.
std::string apply_field(const Field& field, std::string_view value,
                        const std::filesystem::path& base_dir);

// The value as --dump prints it. Files print their name only.
std::string format_field(const Field& field);

// The settings a description starts from before its keys are applied.
pack::SettingsRecord default_settings();

} // namespace kelpo::packager
