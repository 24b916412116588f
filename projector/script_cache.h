// The cache of compiled scripts carried in the executable (KELPO resources): 17 buckets of
// singly linked entries, new entries in front. An entry keeps the inflated image bytes and the
// image's preparation state in the engine it last ran in, so a cached script is loaded and
// linked once per engine.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo {
struct Image;
}

namespace kelpo::projector {

// The bucket hash over the bytes of the name as given: h = (h << 5) ^ (h >> 7) ^ (h >> 16) ^ c,
// unsigned 32-bit. Names that differ only in case may hash apart and be cached twice.
uint32_t script_cache_hash(std::string_view name);

// Where an image sits in the engine it was prepared in (see runtime/image.h).
struct ImagePreparation {
    uint64_t loaded_in = 0; // the engine context's serial; 0: not prepared anywhere
    uint32_t const_base = 0;
    int32_t anon_base = 0;

    void store_from(const Image& image);
    void restore_into(Image& image) const;
};

class ScriptCache {
  public:
    static constexpr size_t kBuckets = 17;

    struct Entry {
        std::string name;
        std::vector<uint8_t> image;
        ImagePreparation state;
    };
    // The inflated bytes of a carried script, or nothing when it is missing or damaged.
    using Loader = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;

    static size_t bucket_of(std::string_view name) { return script_cache_hash(name) % kBuckets; }

    // The entry of `name` (compared without regard to ASCII case within its bucket), loading
    // and adding it when it is not cached; null when the loader has nothing. Entries stay
    // where they are until the cache goes.
    Entry* find_or_load(std::string_view name, const Loader& loader);
    Entry* find(std::string_view name);
    // The engine the states belong to is gone: every entry is prepared again in the next one.
    void forget_preparations();
    size_t size() const;

  private:
    std::array<std::forward_list<Entry>, kBuckets> buckets_;
};

} // namespace kelpo::projector
