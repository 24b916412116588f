// The exit hot key as text, in the form scripts use ("CTRL+ALT+F12"): tokens joined by '+';
// CTRL, SHIFT and ALT (any case) add the modifier bits 2, 1 and 4; "ins", "home" and "end"
// select Insert, Home and End as extended keys (bit 8); "num 0" ... "num 9" the numeric-pad
// keys 0x60-0x69; "f1" ... "f12" 0x70-0x7B; any other token the key whose code is its first
// character in upper case. The last key token wins. "None" or an empty text is no hot key.
// The packager's description syntax and the script property Interaction.hotKey share it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelpo::pack {

struct HotKey {
    int16_t code = 0;
    int16_t modifiers = 0;
};

HotKey parse_hot_key(std::string_view text);

// Names a virtual key (the extended flag given); empty when it has no name.
using KeyNamer = std::function<std::string(int vk, bool extended)>;

// The text form: "None", or the modifiers ("CTRL", "SHIFT", "ALT", in that order) and the
// key's name joined by "+". The name is `namer`'s when it gives one; else function, pad,
// Ins/Home/End, letter and digit keys have their own and other keys are written as their code
// ("0x2A").
std::string format_hot_key(const HotKey& key, const KeyNamer& namer = {});

} // namespace kelpo::pack
