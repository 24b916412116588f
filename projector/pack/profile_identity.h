// The profile identity (resource VANTOR/ID, raw): a NUL-terminated UTF-16LE text of the form
// company/product (more path segments may follow), then a 32-byte trailer reserved for the
// packager (ours writes zeros). The text before the first '/' is the registry key name, the
// rest the profile name; without a '/' the whole text is the key name and the application
// name is the profile name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::pack {

inline constexpr size_t kIdentityTrailerSize = 32;

struct ProfileIdentity {
    std::string text;
    std::string registry_key;
    std::string profile_name;
};

// Nothing when the resource is 32 bytes or shorter ("Invalid application data"). The text ends
// at its NUL or where the trailer begins.
std::optional<ProfileIdentity> read_profile_identity(std::span<const uint8_t> resource,
                                                     std::string_view app_name);

// The resource for `text`. Throws PackError for an empty text or one holding a NUL.
std::vector<uint8_t> write_profile_identity(std::string_view text);

// The key the profile values of `section` live under: "Software", the registry key name, the
// profile name and the section, joined by backslashes.
std::string profile_key_path(const ProfileIdentity& identity, std::string_view section);

} // namespace kelpo::pack
