/*
 * Converts a hot key between script text and a code plus modifier bits. Parsing splits the trimmed
 * text on '+', ORs each modifier into the bits and lets each key token overwrite the code and the
 * extended bit. Formatting writes the modifiers in a fixed order, then tries the optional namer
 * before the built-in names.
 */
#include "projector/pack/hot_key.h"

#include "projector/pack/ascii_case.h"

#include <cstdio>

namespace kelpo::pack {

namespace {

constexpr int16_t kShift = 0x1, kCtrl = 0x2, kAlt = 0x4, kExtended = 0x8;
constexpr int16_t kInsert = 0x2D, kHome = 0x24, kEnd = 0x23;

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// 1..12 for "f1" ... "f12" (any case), else 0.
int function_key(std::string_view token) {
    // Two or three characters only, so "f1" to "f99" reach the digit loop, and the range check
    // then rejects "f0" and "f13" onward.
    if (token.size() < 2 || token.size() > 3 || (token[0] != 'f' && token[0] != 'F')) return 0;
    int n = 0;
    for (char c : token.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? n : 0;
}

} // namespace

HotKey parse_hot_key(std::string_view text) {
    HotKey key;
    text = trim(text);
    if (text.empty() || equals_ignore_case(text, "None")) return key;
    size_t start = 0;
    // The <= lets the token after the last '+' be read: for "CTRL+A" the second pass takes "A" and
    // sets start to 7, ending the loop.
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) plus = text.size();
        std::string_view token = trim(text.substr(start, plus - start));
        start = plus + 1;
        if (token.empty()) continue;
        // Each key token sets or clears the extended bit, so a later plain key drops the flag that
        // a preceding "home" set.
        auto select = [&](int16_t code, bool extended) {
            key.code = code;
            key.modifiers = static_cast<int16_t>(extended ? key.modifiers | kExtended
                                                          : key.modifiers & ~kExtended);
        };
        if (equals_ignore_case(token, "CTRL"))
            key.modifiers |= kCtrl;
        else if (equals_ignore_case(token, "SHIFT"))
            key.modifiers |= kShift;
        else if (equals_ignore_case(token, "ALT"))
            key.modifiers |= kAlt;
        else if (equals_ignore_case(token, "ins"))
            select(kInsert, true);
        else if (equals_ignore_case(token, "home"))
            select(kHome, true);
        else if (equals_ignore_case(token, "end"))
            select(kEnd, true);
        else if (token.size() == 5 && equals_ignore_case(token.substr(0, 4), "num ") &&
                 token[4] >= '0' && token[4] <= '9') {
            // For "num 5": 0x60 + 5 = 0x65.
            select(static_cast<int16_t>(0x60 + token[4] - '0'), false);
        } else if (int f = function_key(token); f > 0) {
            // For "F12": 0x6F + 12 = 0x7B; with CTRL and ALT the modifiers are 2 | 4 = 6.
            select(static_cast<int16_t>(0x6F + f), false);
        } else {
            // Only the first character counts, so "abc" gives 'A' (0x41). Lower-case ASCII letters
            // are raised by 32, and other bytes are read unsigned.
            char c = token[0];
            select(static_cast<int16_t>(c >= 'a' && c <= 'z' ? c - 32 : static_cast<uint8_t>(c)),
                   false);
        }
    }
    return key;
}

std::string format_hot_key(const HotKey& key, const KeyNamer& namer) {
    if (key.code == 0) return "None";
    std::string out;
    if (key.modifiers & kCtrl) out += "CTRL+";
    if (key.modifiers & kShift) out += "SHIFT+";
    if (key.modifiers & kAlt) out += "ALT+";
    int code = key.code;
    if (namer) {
        // Only the low 16 bits reach the namer, so a negative int16 code arrives as a value in
        // 0..65535.
        std::string named = namer(code & 0xFFFF, (key.modifiers & kExtended) != 0);
        if (!named.empty()) return out + named;
    }
    char name[16];
    if (code >= 0x70 && code <= 0x7B)
        std::snprintf(name, sizeof name, "F%d", code - 0x6F);
    else if (code >= 0x60 && code <= 0x69)
        std::snprintf(name, sizeof name, "Num %d", code - 0x60);
    else if (code == kInsert && (key.modifiers & kExtended))
        std::snprintf(name, sizeof name, "Ins");
    else if (code == kHome && (key.modifiers & kExtended))
        std::snprintf(name, sizeof name, "Home");
    else if (code == kEnd && (key.modifiers & kExtended))
        std::snprintf(name, sizeof name, "End");
    else if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        std::snprintf(name, sizeof name, "%c", code);
    else
        std::snprintf(name, sizeof name, "0x%02X", code & 0xFFFF);
    return out + name;
}

} // namespace kelpo::pack
