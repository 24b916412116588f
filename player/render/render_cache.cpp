/*
 * Memoises what is derived from each dictionary definition: a prepared shape, a morph shape at a
 * given ratio, a decoded bitmap or a parsed font. Each is built once per definition and then
 * handed out by pointer. Lookups go through the dictionary's id table. A failed build is stored as
 * an empty entry, so an unreadable character is not parsed again and yields null on every later
 * request. render_cache attaches one cache to a dictionary on first use and returns that same
 * cache afterwards.
 */
#include "player/render/render_cache.h"

#include "player/render/bitmap_decoder.h"
#include "player/render/morph_shape.h"

namespace kelpo::player::render {

namespace {

// Shared by shape, bitmap and font. It finds the definition for id, builds the value with make on
// first request and returns a pointer into the table entry. It returns null for an id past the
// table, an empty slot, or a cached failed build. The pointer stays valid across later inserts
// because unordered_map never moves its elements on rehash.
template <typename Entry, typename Make>
auto lookup(std::unordered_map<const Definition*, Entry>& table, const Dictionary& dictionary,
            uint16_t id, Make make) -> const typename decltype(Entry::value)::value_type* {
    if (id >= dictionary.by_id.size() || !dictionary.by_id[id]) return nullptr;
    const std::shared_ptr<const Definition>& definition = dictionary.by_id[id];
    auto found = table.find(definition.get());
    if (found == table.end()) {
        found = table.emplace(definition.get(), Entry{definition, make(*definition)}).first;
    }
    return found->second.value ? &*found->second.value : nullptr;
}

} // namespace

const PreparedShape* RenderCache::shape(const Dictionary& dictionary, uint16_t id) {
    return lookup(shapes_, dictionary, id, [](const Definition& d) -> std::optional<PreparedShape> {
        std::optional<ParsedShape> parsed = parse_shape_definition(d);
        if (!parsed) return std::nullopt;
        return prepare_shape(std::move(*parsed));
    });
}

// This does not use lookup because the key also holds the ratio, so one morph definition at two
// ratios gives two entries. std::map elements do not move either, so the returned pointer survives
// later inserts.
const PreparedShape* RenderCache::morph(const Dictionary& dictionary, uint16_t id, uint16_t ratio) {
    if (id >= dictionary.by_id.size() || !dictionary.by_id[id]) return nullptr;
    const std::shared_ptr<const Definition>& definition = dictionary.by_id[id];
    auto key = std::make_pair(definition.get(), ratio);
    auto found = morphs_.find(key);
    if (found == morphs_.end()) {
        std::optional<PreparedShape> prepared;
        if (std::optional<ParsedShape> parsed = parse_morph_shape(*definition, ratio))
            prepared = prepare_shape(std::move(*parsed));
        found = morphs_.emplace(key, Entry<PreparedShape>{definition, std::move(prepared)}).first;
    }
    return found->second.value ? &*found->second.value : nullptr;
}

const QImage* RenderCache::bitmap(const Dictionary& dictionary, uint16_t id) {
    return lookup(bitmaps_, dictionary, id, [&](const Definition& d) -> std::optional<QImage> {
        QImage image = decode_bitmap(d, dictionary.jpeg_tables);
        if (image.isNull()) return std::nullopt;
        return image;
    });
}

const Font* RenderCache::font(const Dictionary& dictionary, uint16_t id) {
    return lookup(fonts_, dictionary, id,
                  [&](const Definition& d) { return parse_font(d, dictionary.swf_version); });
}

RenderCache& render_cache(const Dictionary& dictionary) {
    // The field is assigned through a const dictionary. static_pointer_cast relies on that field
    // only ever holding a RenderCache.
    if (!dictionary.render_cache) dictionary.render_cache = std::make_shared<RenderCache>();
    return *std::static_pointer_cast<RenderCache>(dictionary.render_cache);
}

} // namespace kelpo::player::render
