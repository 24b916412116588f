// The value forms of a project description, and their printed forms for --dump.
//
//   integer   decimal or 0x hexadecimal, optionally negative, or a script constant such as
//             $BSSINGLE; several joined by '|' are ORed
//   boolean   true/false, yes/no, on/off, 1/0
//   colour    #RRGGBB, stored as the COLORREF 0x00BBGGRR, or an integer taken as a COLORREF
//   bytes     hexadecimal digits, blanks allowed between byte pairs
//   time      "now", or YYYY-MM-DD HH:MM:SS[.mmm] (UTC)
#pragma once

#include "projector/pack/packager_block.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::packager {

// Each returns nothing when the text is not of the form.
std::optional<int64_t> parse_integer(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);
std::optional<int64_t> parse_colour(std::string_view text);
std::optional<std::vector<uint8_t>> parse_bytes(std::string_view text);
std::optional<pack::SystemTime> parse_time(std::string_view text);

// The current time (or $SOURCE_DATE_EPOCH when set, for reproducible builds), in UTC.
pack::SystemTime current_time();

std::string quote(std::string_view text);
std::string hex_word(int64_t value);
std::string hex_bytes(std::span<const uint8_t> bytes);
std::string format_time(const pack::SystemTime& t);

} // namespace kelpo::packager
