/*
 * Implements the bucket hash, cache lookup with loading on a miss, and copying an image's
 * preparation fields into and out of an entry. find_or_load looks in the name's bucket first and
 * calls the loader only when the name is not there.
 */
#include "projector/script_cache.h"

#include "projector/pack/ascii_case.h"
#include "runtime/image.h"

namespace kelpo::projector {

uint32_t script_cache_hash(std::string_view name) {
    uint32_t h = 0;
    // Example: "ab" gives 97 after the first byte, then (97 << 5) ^ 98 = 3138, which is bucket
    // 3138 % 17 = 10.
    for (char ch : name) h = (h << 5) ^ (h >> 7) ^ (h >> 16) ^ uint32_t(uint8_t(ch));
    return h;
}

void ImagePreparation::store_from(const Image& image) {
    loaded_in = image.loaded_in;
    const_base = image.const_base;
    anon_base = image.anon_base;
}

void ImagePreparation::restore_into(Image& image) const {
    image.loaded_in = loaded_in;
    image.const_base = const_base;
    image.anon_base = anon_base;
}

ScriptCache::Entry* ScriptCache::find(std::string_view name) {
    for (Entry& e : buckets_[bucket_of(name)])
        if (pack::equals_ignore_case(e.name, name)) return &e;
    return nullptr;
}

ScriptCache::Entry* ScriptCache::find_or_load(std::string_view name, const Loader& loader) {
    if (Entry* e = find(name)) return e;
    std::optional<std::vector<uint8_t>> bytes = loader ? loader(name) : std::nullopt;
    if (!bytes) return nullptr;
    auto& bucket = buckets_[bucket_of(name)];
    // forward_list nodes never move, so pointers handed out earlier stay valid as new entries join
    // at the front.
    bucket.push_front(Entry{std::string(name), std::move(*bytes), {}});
    return &bucket.front();
}

void ScriptCache::forget_preparations() {
    for (auto& bucket : buckets_)
        for (Entry& e : bucket) e.state = ImagePreparation{};
}

size_t ScriptCache::size() const {
    size_t n = 0;
    // forward_list keeps no count, so each bucket is walked.
    for (const auto& bucket : buckets_) n += size_t(std::distance(bucket.begin(), bucket.end()));
    return n;
}

} // namespace kelpo::projector
