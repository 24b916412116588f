/*
 * Converts script strings between bytes and character codes. Before SWF 6 each byte is one
 * character; from 6 on the text is read as UTF-8. decode_text passes bad bytes through one at a
 * time, and encode_char writes the same form back. text_length counts decoded characters, so
 * string lengths agree with decode_text.
 */
#include "player/actions/text.h"

namespace kelpo::player::actions {

std::vector<uint32_t> decode_text(const std::string& text, int version) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    if (version < 6) {
        for (unsigned char c : text) out.push_back(c);
        return out;
    }
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // Lead bytes from 0xF0 start four-byte sequences, from 0xE0 three and from 0xC0 two. A
        // stray continuation byte (0x80–0xBF) gets extra 0 and passes through as its own value.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t value = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        // Every continuation byte must lie inside the string. For example, "\xC3" as the last byte
        // gives i + 1 == size, so it is pushed as 0xC3.
        bool valid = i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) valid = false;
        if (!valid) { // a broken sequence: its first byte stands for itself
            out.push_back(c);
            ++i;
            continue;
        }
        // Example: "\xC3\xA9" gives (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0x03 << 6 | 0x29 = 0xE9.
        for (int k = 1; k <= extra; ++k) value = value << 6 | (text[i + k] & 0x3F);
        out.push_back(value);
        i += extra + 1;
    }
    return out;
}

std::string encode_char(uint32_t c, int version) {
    std::string t;
    if (c == 0) return t; // script strings end at a NUL
    // Before version 6 only the low byte is kept, so 0x141 is written as the single byte 0x41.
    if (version < 6 || c < 0x80) {
        t += char(c & 0xFF);
    } else if (c < 0x800) {
        t += char(0xC0 | (c >> 6));
        t += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        t += char(0xE0 | (c >> 12));
        t += char(0x80 | ((c >> 6) & 0x3F));
        t += char(0x80 | (c & 0x3F));
    } else {
        t += char(0xF0 | (c >> 18));
        t += char(0x80 | ((c >> 12) & 0x3F));
        t += char(0x80 | ((c >> 6) & 0x3F));
        t += char(0x80 | (c & 0x3F));
    }
    return t;
}

std::string encode_text(const std::vector<uint32_t>& chars, int version) {
    std::string t;
    for (uint32_t c : chars) t += encode_char(c, version);
    return t;
}

size_t text_length(const std::string& text, int version) {
    return decode_text(text, version).size();
}

} // namespace kelpo::player::actions
