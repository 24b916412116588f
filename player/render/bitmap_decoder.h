// Decodes the bitmap characters: DefineBits (with the movie's JPEGTables), DefineBitsJPEG2/3/4
// (JPEG, PNG or GIF data; 3 and 4 with a zlib-compressed alpha plane) and DefineBitsLossless/2.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "player/render_list.h"

namespace kelpo::player::render {

bool is_bitmap_tag(uint16_t tag_code);

// The image, ARGB32 premultiplied; a null image when the data cannot be decoded or the bitmap
// is larger than the player accepts.
QImage decode_bitmap(const Definition& definition, const std::vector<uint8_t>& jpeg_tables);

// JPEG data as SWF stores it (stray end/start markers between tables and image, tables kept
// apart) rewritten as one plain JPEG stream.
std::vector<uint8_t> join_jpeg(const std::vector<uint8_t>& tables, const uint8_t* data,
                               size_t size);

} // namespace kelpo::player::render
