/*
 * Parses the text forms of description values and prints values back in forms those parsers
 * accept. Every parser returns nullopt on malformed text rather than throwing. Integers are split
 * on '|' into terms, and each term is either a $constant looked up without regard to case or a
 * signed decimal or 0x number; the terms are ORed. Times are checked by passing them through
 * timegm and comparing the fields that come back.
 */
#include "tools/kelpo-pack/value_syntax.h"

#include "projector/pack/ascii_case.h"
#include "projector/pack/settings_constants.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kelpo::packager {

namespace {

// Trims only spaces and tabs. An all-blank text gives an empty view, which callers treat as
// invalid.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Parses one '|'-separated term. An unknown $name fails, and a leading '+' fails because
// from_chars rejects it. "-0x10" gives -16.
std::optional<int64_t> parse_term(std::string_view t) {
    t = trim(t);
    if (t.empty()) return std::nullopt;
    if (t[0] == '$') {
        for (const auto& c : pack::kSettingsConstants) {
            if (pack::equals_ignore_case(t, c.name)) return c.value;
        }
        return std::nullopt;
    }
    bool negative = t[0] == '-';
    if (negative) t.remove_prefix(1);
    int base = 10;
    // A bare "0x" has size 2, so it stays in base 10, parses as 0 with leftover text, and is
    // rejected.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    // The 2^40 cap keeps the negation well inside int64_t and rejects runaway digits before
    // set_integer's narrower range check.
    if (ec != std::errc() || end != t.data() + t.size() || v > (1ull << 40)) return std::nullopt;
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

} // namespace

// "0x10|0x1" gives 0x11. An empty text or a trailing '|' produces an empty term, which fails. A
// negative term ORs in its sign-extended bits, so "-1|5" stays -1.
std::optional<int64_t> parse_integer(std::string_view text) {
    int64_t value = 0;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        auto term =
            parse_term(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (!term) return std::nullopt;
        value |= *term;
        if (bar == std::string_view::npos) return value;
        start = bar + 1;
    }
}

std::optional<bool> parse_bool(std::string_view text) {
    text = trim(text);
    for (const char* t : {"true", "yes", "on", "1"}) {
        if (pack::equals_ignore_case(text, t)) return true;
    }
    for (const char* f : {"false", "no", "off", "0"}) {
        if (pack::equals_ignore_case(text, f)) return false;
    }
    return std::nullopt;
}

// "#0000FF" reads as rgb 0x0000FF; splitting it gives r=0, g=0, b=0xFF, and reassembling gives
// 0xFF0000. Text without '#' goes through parse_integer and is taken as already in that order.
std::optional<int64_t> parse_colour(std::string_view text) {
    text = trim(text);
    if (text.empty() || text[0] != '#') return parse_integer(text);
    if (text.size() != 7) return std::nullopt;
    uint32_t rgb = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
    if (ec != std::errc() || end != text.data() + 7) return std::nullopt;
    uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return static_cast<int64_t>(b << 16 | g << 8 | r);
}

// Each byte needs two adjacent hex digits, with blanks allowed only between pairs. "a b" and an
// odd final digit both fail, while an empty text gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> parse_bytes(std::string_view text) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return std::nullopt;
        uint8_t byte = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
        out.push_back(byte);
        i += 2;
    }
    return out;
}

// Reads the fractional part as a whole number of milliseconds, so ".5" gives 5 ms, not 500. Any
// text after the seconds other than ".digits" fails.
std::optional<pack::SystemTime> parse_time(std::string_view text) {
    text = trim(text);
    if (pack::equals_ignore_case(text, "now")) return current_time();
    std::string s(text);
    int y, mo, d, h, mi, sec, ms = 0, used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) !=
        6) {
        return std::nullopt;
    }
    if (static_cast<size_t>(used) < s.size()) {
        int more = 0;
        if (std::sscanf(s.c_str() + used, ".%3d%n", &ms, &more) != 1 ||
            static_cast<size_t>(used + more) != s.size()) {
            return std::nullopt;
        }
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    std::tm check = tm;
    // timegm normalises overflowing fields in the copy. Feb 30 comes back as March 2, so comparing
    // day and month catches it; the weekday is taken from the same normalised copy.
    time_t t = timegm(&check);
    if (t == -1 || check.tm_mday != d || check.tm_mon != mo - 1 || h > 23 || mi > 59 || sec > 59 ||
        ms < 0 || ms > 999) {
        return std::nullopt;
    }
    return pack::SystemTime{
        static_cast<uint16_t>(y),   static_cast<uint16_t>(mo), static_cast<uint16_t>(check.tm_wday),
        static_cast<uint16_t>(d),   static_cast<uint16_t>(h),  static_cast<uint16_t>(mi),
        static_cast<uint16_t>(sec), static_cast<uint16_t>(ms)};
}

// When SOURCE_DATE_EPOCH is set, it replaces the seconds and the milliseconds become 0. strtoll
// yields 0 for text without digits.
pack::SystemTime current_time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        now.tv_sec = static_cast<time_t>(std::strtoll(epoch, nullptr, 10));
        now.tv_nsec = 0;
    }
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_wday),        static_cast<uint16_t>(tm.tm_mday),
            static_cast<uint16_t>(tm.tm_hour),        static_cast<uint16_t>(tm.tm_min),
            static_cast<uint16_t>(tm.tm_sec),         static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

// Escapes quotes, backslashes and control characters. Bytes 0x80 and above pass through unchanged.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", b);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Prints only the low 32 bits as unsigned, so -1 prints 0xFFFFFFFF, which set_integer accepts back
// for 32-bit fields.
std::string hex_word(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX",
                  static_cast<unsigned long long>(static_cast<uint32_t>(value)));
    return text;
}

// Lowercase pairs separated by one space, the form parse_bytes reads back.
std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", bytes[i]);
        if (i > 0) out += ' ';
        out += text;
    }
    return out;
}

// Always writes the milliseconds, which parse_time accepts as the optional fraction.
std::string format_time(const pack::SystemTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.milliseconds);
    return text;
}

} // namespace kelpo::packager
