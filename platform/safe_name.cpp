/*
 * Turns any text into a short name made of letters, digits, '.', '_' and '-', adding an FNV-1a
 * hash whenever the text had to change.
 */
#include "platform/safe_name.h"

#include <cstdio>

namespace kelpo::platform {

namespace {

bool safe_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool already_safe(std::string_view text, size_t max_length) {
    // An empty text, a leading '.', or a text longer than max_length forces the hashed form.
    if (text.empty() || text.size() > max_length || text.front() == '.') return false;
    for (char c : text) {
        if (!safe_char(c)) return false;
    }
    return true;
}

} // namespace

uint64_t stable_hash(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string safe_name(std::string_view text, size_t max_length) {
    if (already_safe(text, max_length)) return std::string(text);
    constexpr size_t suffix_length = 17; // '-' and 16 hex digits
    // Leaves room for the suffix: max_length 40 keeps 23 characters, and a max_length of 17 or
    // less keeps none, giving just the 17-byte suffix.
    size_t keep = max_length > suffix_length ? max_length - suffix_length : 0;
    std::string name;
    for (char c : text.substr(0, keep)) name += safe_char(c) ? c : '_';
    if (!name.empty() && name.front() == '.') name.front() = '_';
    char suffix[suffix_length + 1];
    std::snprintf(suffix, sizeof suffix, "-%016llx",
                  static_cast<unsigned long long>(stable_hash(text)));
    return name + suffix;
}

} // namespace kelpo::platform
