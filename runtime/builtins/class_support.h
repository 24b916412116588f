// Small helpers shared by the built-in classes.
#pragma once

#include <string_view>

#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

// The text every built-in class object gives for toString.
constexpr std::string_view kClassObjectText = "[type Function]";

inline void return_text(Interp* interp, Value* out, std::string_view text) {
    make_string_ansi(interp, out, text.data(), text.size());
}

// The global value of a class by name (its class object).
inline Value global_value(Interp* interp, const char* name) {
    return global_slot(interp, name);
}

} // namespace kelpo
