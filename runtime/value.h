// The tagged script value and the small helpers every layer uses to make and read one.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace kelpo {

struct Interp;
struct StringRec;
struct PropTable;
struct ArrayRec;
struct NativeInstance;
struct FunctionRec;

enum ValueTag : uint32_t {
    TAG_UNDEFINED = 0,
    TAG_NULL = 1,
    TAG_BOOLEAN = 2,
    TAG_INTEGER = 3,
    TAG_STRING = 4,
    TAG_FLOAT = 5,
    TAG_ARRAY = 6,
    TAG_OBJECT = 7,
    TAG_SYMBOL = 10,
    TAG_NATIVE = 11,
    TAG_FUNCTION = 12,
    TAG_NAN = 13,
    TAG_FRAME = 14,   // stack only: frame header slot
    TAG_ARGINFO = 15, // stack only: argument adjustment slot
};

constexpr int kTagCount = 15; // per-tag class slots: index = tag, 0..14

// A 16-byte cell: the tag and a 64-bit payload whose meaning depends on the tag.
struct Value {
    uint32_t tag;
    union {
        int64_t i;           // TAG_INTEGER
        double d;            // TAG_FLOAT
        uint32_t u;          // TAG_BOOLEAN, TAG_SYMBOL (low word)
        void* p;             // generic pointer payload
        StringRec* s;        // TAG_STRING
        PropTable* obj;      // TAG_OBJECT
        ArrayRec* arr;       // TAG_ARRAY
        NativeInstance* nat; // TAG_NATIVE
        FunctionRec* fn;     // TAG_FUNCTION
        Value* frame;        // TAG_FRAME
        uint64_t raw;
    };
};
static_assert(sizeof(Value) == 16);

inline Value make_undefined() {
    Value v;
    v.tag = TAG_UNDEFINED;
    v.raw = 0;
    return v;
}
inline Value make_null() {
    Value v;
    v.tag = TAG_NULL;
    v.raw = 0;
    return v;
}
inline Value make_bool(bool b) {
    Value v;
    v.tag = TAG_BOOLEAN;
    v.raw = b ? 1 : 0;
    return v;
}
inline Value make_int(int64_t i) {
    Value v;
    v.tag = TAG_INTEGER;
    v.i = i;
    return v;
}
inline Value make_float(double d) {
    Value v;
    v.tag = TAG_FLOAT;
    v.d = d;
    return v;
}
inline Value make_nan() {
    Value v;
    v.tag = TAG_NAN;
    v.raw = 0;
    return v;
}
inline Value make_symbol(uint32_t id) {
    Value v;
    v.tag = TAG_SYMBOL;
    v.raw = id;
    return v;
}
inline Value make_object(PropTable* t) {
    Value v;
    v.tag = TAG_OBJECT;
    v.obj = t;
    return v;
}

inline bool is_numeric_tag(uint32_t tag) {
    return tag == TAG_INTEGER || tag == TAG_FLOAT || tag == TAG_NAN;
}
// Tags that to_primitive leaves as they are.
inline bool is_primitive_tag(uint32_t tag) {
    return tag <= TAG_FLOAT || tag == TAG_NAN;
}

// Float to signed 64-bit, truncating toward zero. NaN and infinities give 0; finite values
// outside the int64 range give INT64_MIN, the value the x86 truncating conversion produces.
inline int64_t double_to_int64(double d) {
    if (d != d) return 0;
    if (d == std::numeric_limits<double>::infinity() ||
        d == -std::numeric_limits<double>::infinity())
        return 0;
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return std::numeric_limits<int64_t>::min();
}

// Wrapping integer arithmetic without signed-overflow undefined behaviour.
inline int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t wrap_neg(int64_t a) {
    return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

} // namespace kelpo
