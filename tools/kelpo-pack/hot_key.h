// The exit hot key as text, in the form scripts use ("CTRL+ALT+F12"): tokens joined by '+';
// CTRL, SHIFT and ALT (any case) add the modifier bits 2, 1 and 4; "ins", "home" and "end"
// select Insert, Home and End as extended keys (bit 8); "num 0" ... "num 9" the numeric-pad
// keys 0x60-0x69; "f1" ... "f12" 0x70-0x7B; any other token the key whose code is its first
// character in upper case. The last key token wins. "None" or an empty text is no hot key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpo::packager {

struct HotKey {
    int16_t code = 0;
    int16_t modifiers = 0;
};

HotKey parse_hot_key(std::string_view text);

// The text form; keys without a name of their own are written as their code ("0x2A").
std::string format_hot_key(const HotKey& key);

} // namespace kelpo::packager
