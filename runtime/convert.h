// Conversions between value kinds.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

constexpr int HINT_NONE = 0;
constexpr int HINT_NUMBER = 3;
constexpr int HINT_STRING = 4;

bool to_boolean(Interp* interp, const Value* v);
void to_number(Interp* interp, const Value* v, Value* out);
int64_t to_int64(Interp* interp, const Value* v);
int32_t to_int32(Interp* interp, const Value* v);
void to_string(Interp* interp, const Value* v, Value* out);
void to_primitive(Interp* interp, const Value* v, Value* out, int hint);
void to_object(Interp* interp, const Value* v, Value* out);

// Numeric value of an integer, float or NaN value as a double.
inline double number_as_double(const Value& v) {
    if (v.tag == TAG_INTEGER) return static_cast<double>(v.i);
    if (v.tag == TAG_FLOAT) return v.d;
    return __builtin_nan("");
}

// The typeof text of a value.
const char* typeof_text(const Value* v);

} // namespace kelpo
