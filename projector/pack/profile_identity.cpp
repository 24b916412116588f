/*
 * Reads and writes the profile identity resource and builds registry key paths from it. Reading
 * splits the text at its first '/' into key name and profile name, and writing produces the layout
 * that reading expects.
 */
#include "projector/pack/profile_identity.h"

#include "projector/pack/byte_order.h"
#include "projector/pack/pack_error.h"
#include "runtime/ansi.h"

namespace kelpo::pack {

std::optional<ProfileIdentity> read_profile_identity(std::span<const uint8_t> resource,
                                                     std::string_view app_name) {
    if (resource.size() <= kIdentityTrailerSize) return std::nullopt;
    // Only the bytes before the 32-byte trailer hold text. An odd last byte is skipped, and a text
    // with no NUL runs up to the trailer.
    const size_t text_bytes = resource.size() - kIdentityTrailerSize;
    std::u16string units;
    for (size_t i = 0; i + 2 <= text_bytes; i += 2) {
        char16_t u = static_cast<char16_t>(load_u16(resource.data() + i));
        if (u == u'\0') break;
        units.push_back(u);
    }
    ProfileIdentity id;
    id.text = utf16_to_ansi(units);
    size_t slash = id.text.find('/');
    if (slash == std::string::npos) {
        id.registry_key = id.text;
        id.profile_name = std::string(app_name);
    } else {
        id.registry_key = id.text.substr(0, slash);
        id.profile_name = id.text.substr(slash + 1);
    }
    return id;
}

std::vector<uint8_t> write_profile_identity(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        throw PackError("The profile identity must be a non-empty text without NUL");
    }
    std::u16string units = ansi_to_utf16(text);
    // The buffer is zero-filled, so the extra unit is the terminating NUL and the trailer stays
    // zero. For example, "a/b" gives 8 text bytes plus 32, 40 in all, and reads back as key "a"
    // and profile "b".
    std::vector<uint8_t> out((units.size() + 1) * 2 + kIdentityTrailerSize, 0);
    for (size_t i = 0; i < units.size(); ++i) store_u16(out.data() + 2 * i, units[i]);
    return out;
}

std::string profile_key_path(const ProfileIdentity& identity, std::string_view section) {
    std::string path = "Software\\" + identity.registry_key + "\\" + identity.profile_name;
    if (!section.empty()) path += "\\" + std::string(section);
    return path;
}

} // namespace kelpo::pack
