// The URI functions encodeURI, decodeURI, encodeURIComponent and decodeURIComponent, and the
// Encode and Decode routines behind them (also used for the string values of data files).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelpo {

struct Interp;

void register_uri_functions(Interp* interp);

// Units that encodeURIComponent keeps.
inline constexpr std::u16string_view kUriUnreserved =
    u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.!~*'()";
// Units that encodeURI keeps as well, and whose escapes decodeURI leaves as written.
inline constexpr std::u16string_view kUriReserved = u";/?:@&=+$,#";

// Every unit outside `kept` becomes the %XX escapes of its UTF-8 bytes (surrogate pairs as
// one code point). Null when the text holds an unpaired surrogate.
std::optional<std::u16string> uri_encode(std::u16string_view text, std::u16string_view kept);
// %XX escapes (UTF-8 sequences) become units again, except those of units in `reserved`,
// which stay as written. Null for a malformed escape or sequence.
std::optional<std::u16string> uri_decode(std::u16string_view text, std::u16string_view reserved);

} // namespace kelpo
