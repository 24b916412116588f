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

struct StringRec {
    uint32_t flags;
    char16_t* chars; // not NUL-terminated; null when length is 0 and the record was copied
    uint32_t length;
    PropTable* props; // own property table, created on first store
};

// Longest string the engine builds; longer requests raise "Out of memory".
constexpr uint64_t kMaxStringLength = 0x3FFFFFFF;

void make_string_static(Interp* interp, Value* out, const char16_t* text, uint32_t length);
void make_string_copy(Interp* interp, Value* out, const char16_t* text, uint64_t length);
void make_string_ansi(Interp* interp, Value* out, const char* text, size_t byte_length);
// A fresh collector string of `length` units, contents unset; the caller fills them.
StringRec* make_string_uninit(Interp* interp, Value* out, uint64_t length);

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
