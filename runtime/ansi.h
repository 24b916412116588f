// The host text encoding: UTF-8, made lossless for arbitrary bytes. A byte b that is not part
// of valid UTF-8 decodes to the escape unit U+DC00 + b (U+DC80..U+DCFF), and such a unit
// encodes back to that byte; other unpaired surrogates encode as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelpo {

// Upper bound of the bytes needed to encode `units` UTF-16 units (excluding a terminator).
constexpr size_t ansi_encoded_bound(size_t units) {
    return units * 3;
}

// Decodes bytes to UTF-16 units into `out` (which must hold `byte_length` units; decoding
// never produces more units than bytes). Returns the number of units written.
size_t ansi_decode(const char* bytes, size_t byte_length, char16_t* out);
// Encodes UTF-16 units into `out` (which must hold ansi_encoded_bound(length) bytes).
// Returns the number of bytes written.
size_t ansi_encode(const char16_t* units, size_t length, char* out);

std::u16string ansi_to_utf16(std::string_view bytes);
std::string utf16_to_ansi(std::u16string_view units);

} // namespace kelpo
