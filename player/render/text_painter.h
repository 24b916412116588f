// Static text (DefineText/2 with embedded glyphs) and text fields (DefineEditText with device
// fonts).
#pragma once

#include <QPainter>
#include <string>

#include "player/render/color_transform.h"
#include "player/render/render_cache.h"

namespace kelpo::player::render {

bool is_static_text_tag(uint16_t tag_code);
bool is_edit_text_tag(uint16_t tag_code);

// Both paint through `painter`, whose transform maps the character's twips to the device.
void paint_static_text(QPainter& painter, const Definition& definition,
                       const Dictionary& dictionary, RenderCache& cache, const ColorXform& cx);
void paint_edit_text(QPainter& painter, const Definition& definition, const std::string& text,
                     const Dictionary& dictionary, RenderCache& cache, const ColorXform& cx);

// The glyph outlines of a static text in its own twips (what it lets through as a mask).
QPainterPath static_text_outline(const Definition& definition, const Dictionary& dictionary,
                                 RenderCache& cache);

} // namespace kelpo::player::render
