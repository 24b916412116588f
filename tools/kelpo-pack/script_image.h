// Recognises a compiled script image: "KP1b", after an optional first line starting with '#'.
#pragma once

#include <cstdint>
#include <span>

namespace kelpo::packager {

bool is_script_image(std::span<const uint8_t> bytes);

} // namespace kelpo::packager
