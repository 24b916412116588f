// The exit hot key as text: "None" for no key, else the modifiers held ("CTRL", "SHIFT",
// "ALT", in that order) and the key's name, joined by "+". Parsing splits a text at "+": the
// modifier words (any case) add Ctrl 2, Shift 1, Alt 4; "ins", "home", "end" are those keys of
// the extended block; "num 0".."num 9" the numeric pad's digits; "f1".."f12" the function
// keys; any other word the key whose code is its first letter in upper case. The last key
// word wins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelpo::app {

namespace hot_key_bits {
inline constexpr int kShift = 0x1, kCtrl = 0x2, kAlt = 0x4, kExtended = 0x8;
}

struct HotKey {
    int code = 0;      // virtual-key code, 0 for none
    int modifiers = 0; // hot_key_bits
    bool operator==(const HotKey&) const = default;
};

HotKey parse_hot_key(std::string_view text);

// `key_name` names a virtual key (the extended flag given); empty when it has no name.
std::string format_hot_key(const HotKey& key,
                           const std::function<std::string(int vk, bool extended)>& key_name);

} // namespace kelpo::app
