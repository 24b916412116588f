// The global values NaN and Infinity and the global functions parseInt, parseFloat, escape,
// unescape, isNaN, isFinite and trace.
#pragma once

#include <string>
#include <string_view>

#include "runtime/native.h"

namespace kelpo {

struct Interp;

void register_global_functions(Interp* interp);

// Binds a global function: a native class of its own whose call hook does the work.
void register_global_function(Interp* interp, const char* name, CallHook call);

// escape() and unescape() on UTF-16 text.
std::u16string escape_text(std::u16string_view text);
std::u16string unescape_text(std::u16string_view text);

} // namespace kelpo
