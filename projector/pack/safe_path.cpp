/*
 * Vets payload names as relative paths built only from plain components, and escapes names for
 * messages. safe_relative_path splits on either separator and checks each piece with
 * is_plain_component.
 */
#include "projector/pack/safe_path.h"

#include <cstdio>

namespace kelpo::pack {

bool is_plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '\0' || c == '/' || c == '\\') return false;
    }
    return true;
}

std::optional<std::filesystem::path> safe_relative_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    std::filesystem::path out;
    size_t start = 0;
    // The <= lets a trailing separator yield a final empty piece, which is refused: "a/" fails,
    // and "a//b" fails at its empty middle piece.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view component = name.substr(start, end - start);
        if (!is_plain_component(component)) return std::nullopt;
        out /= std::string(component);
        start = end + 1;
    }
    return out;
}

std::string quoted_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped as well, so the quoted text stays unambiguous; a tab
        // becomes \x09.
        if (b < 0x20 || b == 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace kelpo::pack
