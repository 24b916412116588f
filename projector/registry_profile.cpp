/*
 * Reads and writes the profile's values in the shared registry store, one key per section under
 * the current user, with the key path built from the profile identity and the section. The private
 * read_value and write_value do the store work. The binary and text accessors wrap them, checking
 * or setting the value type and, for text, the trailing NUL. Reads give nothing for a missing key,
 * missing entry or wrong type, and writes make the key when it is missing.
 */
#include "projector/registry_profile.h"

namespace kelpo::projector {

using platform::RegistryKey;
using platform::RegistryStore;

std::optional<platform::RegistryValue> RegistryProfile::read_value(std::string_view section,
                                                                   std::string_view entry) {
    RegistryStore& store = RegistryStore::shared();
    RegistryKey key;
    std::string path = pack::profile_key_path(identity_, section);
    // The key is opened read-only, so a profile that was never written is not created by a read;
    // the read ends here with nothing.
    if (!store.open_key(store.root(platform::RootKey::CurrentUser), path, platform::kKeyRead, key)
             .ok())
        return std::nullopt;
    platform::RegistryValue value;
    if (!store.get_value(key, entry, value).ok()) return std::nullopt;
    return value;
}

bool RegistryProfile::write_value(std::string_view section, platform::RegistryValue value) {
    RegistryStore& store = RegistryStore::shared();
    RegistryKey key;
    bool created = false;
    std::string path = pack::profile_key_path(identity_, section);
    // create_key also opens a key that already exists, so whether it was created does not matter
    // here.
    if (!store
             .create_key(store.root(platform::RootKey::CurrentUser), path, "",
                         platform::kKeyAllAccess, key, created)
             .ok())
        return false;
    return store.set_value(key, value).ok();
}

std::optional<std::vector<uint8_t>> RegistryProfile::read_binary(std::string_view section,
                                                                 std::string_view entry) {
    std::optional<platform::RegistryValue> value = read_value(section, entry);
    if (!value || value->type != platform::kRegBinary) return std::nullopt;
    return std::vector<uint8_t>(value->data.begin(), value->data.end());
}

bool RegistryProfile::write_binary(std::string_view section, std::string_view entry,
                                   std::span<const uint8_t> data) {
    return write_value(
        section, {std::string(entry), platform::kRegBinary, std::string(data.begin(), data.end())});
}

std::optional<std::string> RegistryProfile::read_text(std::string_view section,
                                                      std::string_view entry) {
    std::optional<platform::RegistryValue> value = read_value(section, entry);
    if (!value || value->type != platform::kRegString) return std::nullopt;
    std::string text = value->data;
    // Text ends at the first NUL: a stored "abc\0" reads as "abc", and anything after an embedded
    // NUL is dropped.
    if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

bool RegistryProfile::write_text(std::string_view section, std::string_view entry,
                                 std::string_view text) {
    std::string data(text);
    data.push_back('\0'); // a string value keeps its terminator, as the system stores it
    return write_value(section, {std::string(entry), platform::kRegString, std::move(data)});
}

} // namespace kelpo::projector
