// String records: UTF-16 text owned by the collector (or external static text), and the
// conversions between it and the host's byte text (UTF-8, byte-lossless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace kelpo {

constexpr uint32_t STR_EXTERNAL = 1; // chars are not owned by the collector
// Concatenation shares buffers so that repeated `s += t` is linear rather than quadratic:
// the result of a concatenation may extend its left operand's buffer in place when that
// operand is the record whose length ends the buffer's used part (STR_APPENDABLE; at most one
// record per buffer). Records whose buffer is shared carry STR_SHARED and copy their units
// before any in-place change (see string_make_private).
constexpr uint32_t STR_APPENDABLE = 2;
constexpr uint32_t STR_SHARED = 4;

struct StringRec {
    uint32_t flags;
    // What the symbol table said about this text (string_symbol.h), kept in what would be
    // padding: the symbol count + 1 when the text was last found not interned, else 0.
    uint32_t absent_at;
    char16_t* chars; // not NUL-terminated; null when length is 0 and the record was copied
    uint32_t length;
    uint32_t symbol;  // the id + 1 of the symbol naming this text, or 0 when not known
    PropTable* props; // own property table, created on first store
};
static_assert(sizeof(StringRec) == 32);

// Longest string the engine builds; longer requests raise "Out of memory".
constexpr uint64_t kMaxStringLength = 0x3FFFFFFF;

void make_string_static(Interp* interp, Value* out, const char16_t* text, uint32_t length);
void make_string_copy(Interp* interp, Value* out, const char16_t* text, uint64_t length);
void make_string_ansi(Interp* interp, Value* out, const char* text, size_t byte_length);
// A fresh collector string of `length` units, contents unset; the caller fills them.
StringRec* make_string_uninit(Interp* interp, Value* out, uint64_t length);

// *out = the units of `left` followed by those of `right`. `left_rec` is the record `left`
// views, or null when `left` is not a string record's text; it may be extended in place.
void string_concat(Interp* interp, Value* out, StringRec* left_rec, std::u16string_view left,
                   std::u16string_view right);
// Gives `s` a buffer of its own when it shares one, before its units are changed in place.
void string_make_private(Interp* interp, StringRec* s);

// Convenience for engine code: a literal or std::string in the host encoding.
inline void make_string_ansi(Interp* interp, Value* out, std::string_view text) {
    make_string_ansi(interp, out, text.data(), text.size());
}

// NUL-terminated host-encoded copy of a string value (empty text for other tags), allocated
// with malloc; the caller frees it. Returns null only when memory runs out without a context.
char* string_to_ansi(Interp* interp, const Value* value);
// The same text as a std::string, for host code that prefers RAII.
std::string string_to_std(const Value* value);

inline std::u16string_view string_view_of(const StringRec* s) {
    return s->length ? std::u16string_view(s->chars, s->length) : std::u16string_view();
}

} // namespace kelpo
