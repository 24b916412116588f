// Case-insensitive comparison of resource, archive and section names. Only ASCII letters fold;
// other bytes compare exactly.
#pragma once

#include <string_view>

namespace kelpo::pack {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

} // namespace kelpo::pack
