/*
 * Appends one UTF-16 unit as printable ASCII or as a hex escape.
 */
#include "compiler/unit_escape.h"

#include <cstdio>

namespace kelpo {

void append_escaped_unit(std::string& out, char16_t unit) {
    if (unit >= 0x20 && unit < 0x7f) {
        out += static_cast<char>(unit);
        return;
    }
    char hex[8];
    if (unit < 0x100)
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(unit));
    else
        std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
    out += hex;
}

} // namespace kelpo
