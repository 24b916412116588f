// The Function class: builds functions from text; the per-tag class of function values.
#pragma once

namespace kelpo {

struct Interp;

void register_function_class(Interp* interp); // "Function"

} // namespace kelpo
