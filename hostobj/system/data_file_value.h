// The text of data-file values: strings in the encodeURI form, floats in decimal (integers are
// read as every INI value is, platform::leading_integer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo {

// The encodeURI form of the text's ANSI bytes: URI reserved and unreserved characters as they
// are, every other byte %-escaped. Text with bytes that are not UTF-8 (which the ANSI code
// page keeps) therefore survives. A value that would start and end with an apostrophe has the
// first one escaped too, since INI readers strip a pair of enclosing quotes.
std::string encode_data_string(std::u16string_view text);
// The reverse: %-escapes become bytes again (those of URI reserved characters stay as
// written), then the bytes are read as ANSI text. Nothing for a malformed escape.
std::optional<std::u16string> decode_data_string(std::string_view value);

// The shortest decimal form that reads back as the same double; infinities as "1.#INF" and
// "-1.#INF", NaN as "NaN".
std::string format_data_float(double value);
// A float value as written by format_data_float or by anything that writes decimal numbers
// (including "%g" with six digits); text that is no number reads as 0.
double parse_data_float(std::string_view text);

} // namespace kelpo
