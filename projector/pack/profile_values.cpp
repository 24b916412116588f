/*
 * Keeps profile values in memory and decides at start-up whether the settings come from the
 * profile or from the packed ST resource. load_settings compares the packed CS stamp with the
 * stored "crc" to tell whether the stored "Options" belong to these settings. It then writes the
 * profile so that the next start can use it.
 */
#include "projector/pack/profile_values.h"

#include "projector/pack/ascii_case.h"

#include <algorithm>

namespace kelpo::pack {

namespace fs = std::filesystem;

namespace {

std::string folded(std::string_view s) {
    std::string out(s);
    // Lower-casing both names on every read and write is what makes lookups ignore ASCII case:
    // "SETTINGS"/"CRC" finds a value stored as "Settings"/"crc".
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

std::optional<std::vector<uint8_t>> MemoryProfileStore::read_binary(std::string_view section,
                                                                    std::string_view entry) {
    auto it = values_.find({folded(section), folded(entry)});
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool MemoryProfileStore::write_binary(std::string_view section, std::string_view entry,
                                      std::span<const uint8_t> data) {
    values_[{folded(section), folded(entry)}].assign(data.begin(), data.end());
    // The in-memory store cannot fail, so it always reports success.
    return true;
}

LoadedSettings load_settings(const ProjectorPayloads& payloads, ProfileStore& profile,
                             const fs::path& temp_dir, const Reporter& reporter) {
    LoadedSettings result;
    auto stamp = payloads.read_raw(resource_names::kVantor, resource_names::kStamp);
    auto stored = profile.read_binary(kSettingsSection, kStampValue);
    // Both values must be present and equal byte for byte; a missing CS resource never matches.
    if (stamp && stored && same_bytes(*stamp, *stored)) {
        if (auto options = profile.read_binary(kSettingsSection, kOptionsValue)) {
            try {
                result.record = read_settings(*options, temp_dir, reporter);
                result.source = SettingsSource::Profile;
                return result;
            } catch (const PackError& e) {
                report(reporter, std::string("The stored options cannot be read (") + e.what() +
                                     "); the packed settings are used");
            }
        }
    } else if (stamp) {
        if (!profile.write_binary(kSettingsSection, kStampValue, *stamp)) {
            report(reporter, "Cannot store the settings stamp in the profile");
        }
    }

    try {
        auto bytes = payloads.read_packed(resource_names::kVantor, resource_names::kSettings);
        // With no ST, the result stays the zero-filled Defaults and nothing is written as Options.
        if (!bytes) return result;
        result.record = read_settings(*bytes, temp_dir, reporter);
        result.source = SettingsSource::Resource;
    } catch (const PackError& e) {
        report(reporter, e.what());
        return result;
    }
    try {
        std::vector<uint8_t> options = write_settings(result.record);
        if (!profile.write_binary(kSettingsSection, kOptionsValue, options)) {
            report(reporter, "Cannot store the options in the profile");
        }
    } catch (const PackError& e) {
        report(reporter, e.what());
    }
    return result;
}

} // namespace kelpo::pack
