// The execution loop: runs linked code on the context's value stack.
#pragma once

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// Runs the function value `fn` with `self` as this and `values` (normally an ArgBlock) as
// its argument slots, until its outermost frame returns or halts; the final value is copied
// to interp->result. Runtime errors leave through the catch chain.
void execute(Interp* interp, const Value* self, const Value* fn, int nvalues, const Value* values);

} // namespace kelpo
