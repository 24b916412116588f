// Linking one function's image bytes into word code, after checking them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/image.h"

namespace kelpo {

struct Interp;
struct FunctionCode;

// What the checker learned about one function's bytes.
struct FunctionShape {
    uint32_t stack_need = 0; // slots beyond the frame header
};

// Checks the bytes of one function: every operand complete, symbol operands naming symbol
// constants of this image, constant numbers inside the image, branch targets on
// instructions of the function, slot operands inside the frame, and a consistent operand
// stack depth on every path. Returns false with the reason in `error`.
bool check_function(const uint8_t* bytes, size_t length, const ConstTable& constants,
                    FunctionShape& shape, std::string& error);

// Links checked bytes: symbol operands become symbol ids (`symbol_ids[k]` for constant k),
// constant operands absolute pool indices, branch offsets word offsets. Lines come from the
// image's line records for this function's range.
FunctionCode* link_function(Interp* interp, const uint8_t* bytes, size_t length,
                            uint32_t const_base, const std::vector<uint32_t>& symbol_ids,
                            const DecodedImage& decoded, uint32_t code_offset,
                            const FunctionShape& shape);

} // namespace kelpo
