#include "platform/case_fold.h"

#include <cstdint>

namespace kelpo::platform {

namespace {

// The upper-case partner of a code point within the covered blocks, or the code point itself.
char32_t upper_of(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20; // Latin-1, except the division sign
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: capital at the even (or, in two runs, the odd) code point.
        bool odd_lower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (odd_lower && (c & 1)) return c - 1;
        if (even_lower && !(c & 1)) return c - 1;
        return c;
    }
    if (c == 0x3C2) return 0x3A3; // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x561 && c <= 0x586) return c - 0x30;
    return c;
}

// Decodes one well-formed UTF-8 sequence at `at` (two or three bytes suffice for the covered
// blocks); returns its length, or 0 when the bytes there are not one.
size_t decode(std::string_view s, size_t at, char32_t& c) {
    auto cont = [&](size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    unsigned char b = static_cast<unsigned char>(s[at]);
    if (b >= 0xC2 && b <= 0xDF && cont(at + 1)) {
        c = (char32_t(b & 0x1F) << 6) | (static_cast<unsigned char>(s[at + 1]) & 0x3F);
        return 2;
    }
    return 0;
}

void encode2(char32_t c, std::string& out) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

} // namespace

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
            ++i;
            continue;
        }
        char32_t c;
        size_t n = decode(text, i, c);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        // Every covered letter and its partner are two-byte sequences.
        encode2(upper_of(c), out);
        i += n;
    }
    return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
    return fold_case(a) == fold_case(b);
}

} // namespace kelpo::platform
