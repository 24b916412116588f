// The load-time pass that rewrites common instruction sequences of linked code into the
// internal instructions of fused_ops.h.
#pragma once

namespace kelpo {

struct Interp;
struct FunctionCode;

// Rewrites the linked (and checked) code of `fc` in place; may append jump tables after it.
void fuse_function(Interp* interp, FunctionCode* fc);

} // namespace kelpo
