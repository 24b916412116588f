// Equality and relational comparison of values.
#pragma once

#include "runtime/value.h"

namespace kelpo {

struct Interp;

bool loose_equals(Interp* interp, const Value* a, const Value* b); // ==
bool strict_equals(const Value* a, const Value* b);                // ===
// a < b: a TAG_BOOLEAN, or TAG_UNDEFINED when either side converts to NaN.
// The other relations are derived from it by the caller (a > b is b < a; a <= b is !(b < a)
// except that an undefined result stays undefined).
enum class Relation { Less, LessEqual, Greater, GreaterEqual };
void compare_values(Interp* interp, const Value* a, const Value* b, Relation rel, Value* out);

} // namespace kelpo
