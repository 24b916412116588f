// The projector's per-user profile in the registry store: binary values under
// HKEY_CURRENT_USER\Software\<registry key>\<profile>\<section>.
#pragma once

#include "platform/registry_store.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/profile_values.h"

namespace kelpo::projector {

class RegistryProfile : public pack::ProfileStore {
  public:
    explicit RegistryProfile(pack::ProfileIdentity identity) : identity_(std::move(identity)) {}
    std::optional<std::vector<uint8_t>> read_binary(std::string_view section,
                                                    std::string_view entry) override;
    bool write_binary(std::string_view section, std::string_view entry,
                      std::span<const uint8_t> data) override;
    // Text values (the scripts' profile strings); nothing when missing or not text.
    std::optional<std::string> read_text(std::string_view section, std::string_view entry);
    bool write_text(std::string_view section, std::string_view entry, std::string_view text);

  private:
    std::optional<platform::RegistryValue> read_value(std::string_view section,
                                                      std::string_view entry);
    bool write_value(std::string_view section, platform::RegistryValue value);

    pack::ProfileIdentity identity_;
};

} // namespace kelpo::projector
