// The per-user profile values that override the packed settings: section "Settings", value
// "crc" (the 16-byte settings stamp of the settings last stored) and value "Options" (a
// settings record in its serialised form, not packed), and the start-up procedure that picks
// the settings in effect.
#pragma once

#include "projector/pack/pack_error.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/settings_record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpo::pack {

inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kStampValue[] = "crc";
inline constexpr char kOptionsValue[] = "Options";

// Binary values of the projector's profile; the projector provides the persistent store.
class ProfileStore {
  public:
    virtual ~ProfileStore() = default;
    virtual std::optional<std::vector<uint8_t>> read_binary(std::string_view section,
                                                            std::string_view entry) = 0;
    // False when the value could not be stored.
    virtual bool write_binary(std::string_view section, std::string_view entry,
                              std::span<const uint8_t> data) = 0;
};

// A profile kept in memory; section and entry names ignore ASCII case.
class MemoryProfileStore : public ProfileStore {
  public:
    std::optional<std::vector<uint8_t>> read_binary(std::string_view section,
                                                    std::string_view entry) override;
    bool write_binary(std::string_view section, std::string_view entry,
                      std::span<const uint8_t> data) override;

  private:
    std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> values_;
};

enum class SettingsSource {
    Defaults, // neither the profile nor ST could be read: the zero-filled record
    Resource, // the packed settings ST
    Profile,  // the stored "Options"
};

struct LoadedSettings {
    SettingsRecord record;
    SettingsSource source = SettingsSource::Defaults;
};

// Picks and reads the settings in effect:
//  1. When the stored "crc" equals the CS stamp, the stored "Options" are the source, if
//     present; otherwise the stamp is stored as "crc" and ST is the source.
//  2. Settings read from ST are serialised again and stored as "Options".
// Stored options that cannot be read are reported and ST is used instead. Embedded files are
// extracted into `temp_dir` either way. Problems are reported; the result is always usable.
LoadedSettings load_settings(const ProjectorPayloads& payloads, ProfileStore& profile,
                             const std::filesystem::path& temp_dir, const Reporter& reporter);

} // namespace kelpo::pack
