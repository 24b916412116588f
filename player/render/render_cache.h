// What the renderer derives from definitions once and reuses every frame: shapes with their
// paths, decoded bitmaps and fonts. It lives with the dictionary it was built from.
#pragma once

#include <QImage>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "player/render/font.h"
#include "player/render/shape_painter.h"
#include "player/render/shape_raster_cache.h"
#include "player/render_list.h"

namespace kelpo::player::render {

class RenderCache {
  public:
    // Each returns null when the id has no such character or it cannot be read.
    const PreparedShape* shape(const Dictionary& dictionary, uint16_t id);
    const PreparedShape* morph(const Dictionary& dictionary, uint16_t id, uint16_t ratio);
    const QImage* bitmap(const Dictionary& dictionary, uint16_t id);
    const Font* font(const Dictionary& dictionary, uint16_t id);
    ShapeRasterCache& rasters() { return rasters_; }

  private:
    // Keyed by definition; the entry holds the definition so that its address is not reused.
    template <typename T> struct Entry {
        std::shared_ptr<const Definition> definition;
        std::optional<T> value;
    };
    template <typename T> using Table = std::unordered_map<const Definition*, Entry<T>>;

    Table<PreparedShape> shapes_;
    Table<QImage> bitmaps_;
    Table<Font> fonts_;
    // Morph shapes by definition and ratio.
    std::map<std::pair<const Definition*, uint16_t>, Entry<PreparedShape>> morphs_;
    ShapeRasterCache rasters_;
};

// The dictionary's cache, made on first use.
RenderCache& render_cache(const Dictionary& dictionary);

} // namespace kelpo::player::render
