/*
 * Converts data-file values to and from text: strings become ANSI bytes with every byte encodeURI
 * would not keep %-escaped, and floats use the shortest decimal form that reads back the same,
 * with fixed spellings for NaN and infinities. Decoding turns escapes back into bytes, except
 * those of URI reserved characters, and float parsing accepts several spellings of the special
 * values before using the runtime's decimal scanner.
 */
#include "hostobj/system/data_file_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "compiler/builtins/uri_functions.h"
#include "runtime/ansi.h"
#include "runtime/number_scan.h"

namespace kelpo {

namespace {

bool kept_by_encode_uri(unsigned char byte) {
    // Bytes of 0x80 and above are always escaped, so each multibyte ANSI character becomes several
    // %XX escapes.
    return byte < 0x80 && (kUriUnreserved.find(char16_t(byte)) != std::u16string_view::npos ||
                           kUriReserved.find(char16_t(byte)) != std::u16string_view::npos);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

} // namespace

std::string encode_data_string(std::u16string_view text) {
    std::string bytes = utf16_to_ansi(text);
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (kept_by_encode_uri(byte))
            out += c;
        else
            append_escape(out, byte);
    }
    // Only the leading apostrophe is escaped: 'a' becomes %27a', which no reader strips as a
    // quoted pair.
    if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'') out.replace(0, 1, "%27");
    return out;
}

std::optional<std::u16string> decode_data_string(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // A '%' needs two more characters, so a value ending in "%4" fails.
        if (i + 2 >= value.size()) return std::nullopt;
        int high = hex_digit(value[i + 1]);
        // A bad first digit fails without reading the second.
        int low = high < 0 ? -1 : hex_digit(value[i + 2]);
        if (low < 0) return std::nullopt;
        auto byte = static_cast<unsigned char>(high << 4 | low);
        // Escapes of reserved characters are copied as their three characters, as decodeURI leaves
        // them.
        if (byte < 0x80 && kUriReserved.find(char16_t(byte)) != std::u16string_view::npos)
            bytes.append(value.substr(i, 3));
        else
            bytes += static_cast<char>(byte);
        i += 2;
    }
    return ansi_to_utf16(bytes);
}

std::string format_data_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "1.#INF" : "-1.#INF";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars fails only when the buffer is too small, giving "0".
    return error == std::errc() ? std::string(buffer, end) : "0";
}

double parse_data_float(std::string_view text) {
    std::u16string units = ansi_to_utf16(text);
    size_t first = units.find_first_not_of(u" \t");
    std::u16string_view body =
        first == std::u16string::npos ? u"" : std::u16string_view(units).substr(first);
    if (body.starts_with(u"NaN") || body.starts_with(u"nan"))
        return std::numeric_limits<double>::quiet_NaN();
    bool negative = body.starts_with(u'-');
    // The sign is taken off before the infinity spellings are tested, so "-1.#INF" gives minus
    // infinity.
    std::u16string_view magnitude = body.substr(negative || body.starts_with(u'+') ? 1 : 0);
    if (magnitude.starts_with(u"1.#INF") || magnitude.starts_with(u"inf") ||
        magnitude.starts_with(u"Infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    size_t consumed = 0;
    double d = parse_decimal_double(units.data(), units.size(), &consumed);
    // Nothing consumed means no number, read as 0: "abc" gives 0.0.
    return consumed ? d : 0.0;
}

} // namespace kelpo
