// Serialises an assembled instruction list into a "KP1b" image: a 56-byte header (magic,
// four directory entries, terminator) followed by the code, constant, function and line
// sections in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/instruction_list.h"

namespace kelpo {

class Diagnostics;

struct ImageOptions {
    bool line_table = false; // write the line section
    std::string source_name; // its file name record
};

// The list must have its offsets assigned. Name operands longer than an image allows are
// reported as errors through the diagnostics.
std::vector<uint8_t> write_image(const InstructionList& list, const ImageOptions& options,
                                 Diagnostics& diagnostics);

} // namespace kelpo
