// DefineMorphShape/2: a shape between its start and end forms at a placement's ratio.
#pragma once

#include <cstdint>
#include <optional>

#include "player/render/shape_parser.h"
#include "player/render_list.h"

namespace kelpo::player::render {

bool is_morph_tag(uint16_t tag_code);

// The shape at `ratio` (0 = start, 65535 = end); nothing when the body cannot be read.
std::optional<ParsedShape> parse_morph_shape(const Definition& definition, uint16_t ratio);

} // namespace kelpo::player::render
