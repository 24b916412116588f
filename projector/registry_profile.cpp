#include "projector/registry_profile.h"

#include "platform/registry_store.h"

namespace kelpo::projector {

using platform::RegistryKey;
using platform::RegistryStore;

std::optional<std::vector<uint8_t>> RegistryProfile::read_binary(std::string_view section,
                                                                 std::string_view entry) {
    RegistryStore& store = RegistryStore::shared();
    RegistryKey key;
    std::string path = pack::profile_key_path(identity_, section);
    if (!store.open_key(store.root(platform::RootKey::CurrentUser), path, platform::kKeyRead, key)
             .ok())
        return std::nullopt;
    platform::RegistryValue value;
    if (!store.get_value(key, entry, value).ok() || value.type != platform::kRegBinary)
        return std::nullopt;
    return std::vector<uint8_t>(value.data.begin(), value.data.end());
}

bool RegistryProfile::write_binary(std::string_view section, std::string_view entry,
                                   std::span<const uint8_t> data) {
    RegistryStore& store = RegistryStore::shared();
    RegistryKey key;
    bool created = false;
    std::string path = pack::profile_key_path(identity_, section);
    if (!store
             .create_key(store.root(platform::RootKey::CurrentUser), path, "",
                         platform::kKeyAllAccess, key, created)
             .ok())
        return false;
    platform::RegistryValue value{std::string(entry), platform::kRegBinary,
                                  std::string(data.begin(), data.end())};
    return store.set_value(key, value).ok();
}

} // namespace kelpo::projector
