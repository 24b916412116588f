// Running images in a context, and mapping code addresses back to functions and lines.
#pragma once

#include <cstdint>

namespace kelpo {

struct Interp;
struct Image;

// Checks, loads and links the image into the context and runs its top-level code. Returns
// 1 on success (the value of the top-level code is in interp->result), 0 on failure (the
// text is in interp->message).
int run_image(Interp* interp, Image* image);

// The name of the function whose code contains `address`, or ".main".
const char* name_at_pc(Interp* interp, const uint32_t* address);
// The file name and line of the instruction at the saved pc, or null without line data.
const char* line_at_pc(Interp* interp, uint32_t* line);

} // namespace kelpo
