/*
 * Keeps bound movie variable names in a hash table of name and value pairs, plus a second table
 * that counts how many bound names share each dotted path prefix. Both tables use the same
 * case-folding hash and comparison, so a name always maps to one bucket whatever its case. bind
 * and unbind keep the two tables in step through count_prefixes. The file also turns a movie
 * variable's text into a script value, trying booleans, undefined, C-form integers and decimal
 * floats before falling back to a string.
 */
#include "hostobj/app/movie_bindings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <QChar>

#include "runtime/string_rec.h"

namespace kelpo::app {

namespace {

// Folds a single UTF-16 unit on its own, so hash and same_name fold case identically and names
// that compare equal also hash equally.
char16_t upper(char16_t u) {
    return static_cast<char16_t>(QChar(u).toUpper().unicode());
}

} // namespace

uint32_t MovieBindings::hash(std::u16string_view name) {
    uint32_t h = 0;
    // Example: for "a" the unit folds to 'A' (65), all shifted terms of h = 0 are 0, so h = 65 and
    // bucket_of gives 65 % 17 = 14; "A" lands there too.
    for (char16_t u : name) h = (h >> 7) ^ (h >> 16) ^ uint32_t(upper(u)) ^ (h << 5);
    return h;
}

// Sizes are compared first, so the unit-by-unit comparison never reads past either view.
bool MovieBindings::same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

void MovieBindings::bind(std::u16string_view name) {
    // Rebinding keeps the existing value and does not count the prefixes a second time.
    if (find(name)) return;
    bound_[bucket_of(name)].push_back({std::u16string(name), make_undefined()});
    // Each path prefix of the new name gains one.
    count_prefixes(name, 1);
}

void MovieBindings::unbind(std::u16string_view name) {
    auto& bucket = bound_[bucket_of(name)];
    auto it = std::find_if(bucket.begin(), bucket.end(),
                           [&](const Binding& b) { return same_name(b.name, name); });
    // An unknown name leaves the prefix counts untouched, so they stay in step with bound_.
    if (it == bucket.end()) return;
    bucket.erase(it);
    count_prefixes(name, -1);
}

void MovieBindings::clear() {
    // Both tables are emptied together, so no per-name decrement is needed.
    for (auto& bucket : bound_) bucket.clear();
    for (auto& bucket : prefixes_) bucket.clear();
}

Value* MovieBindings::find(std::u16string_view name) {
    // The result points into the bucket's vector, so a later bind or unbind in the same bucket may
    // invalidate it.
    for (Binding& b : bound_[bucket_of(name)])
        if (same_name(b.name, name)) return &b.value;
    return nullptr;
}

int MovieBindings::prefix_count(std::u16string_view prefix) const {
    for (const Prefix& p : prefixes_[bucket_of(prefix)])
        if (same_name(p.prefix, prefix)) return p.count;
    return 0;
}

size_t MovieBindings::size() const {
    size_t n = 0;
    for (const auto& bucket : bound_) n += bucket.size();
    return n;
}

// Every non-empty part of the name that ends just before a dot.
void MovieBindings::count_prefixes(std::u16string_view name, int delta) {
    // Example: "game.player.name" has dots at 4 and 11, giving the prefixes "game" and
    // "game.player".
    for (size_t dot = name.find(u'.'); dot != std::u16string_view::npos;
         dot = name.find(u'.', dot + 1)) {
        if (dot == 0) continue;
        std::u16string_view prefix = name.substr(0, dot);
        auto& bucket = prefixes_[bucket_of(prefix)];
        auto it = std::find_if(bucket.begin(), bucket.end(),
                               [&](const Prefix& p) { return same_name(p.prefix, prefix); });
        if (it == bucket.end()) {
            // A decrement for a prefix that has no entry is dropped rather than stored as a
            // negative count.
            if (delta > 0) bucket.push_back({std::u16string(prefix), delta});
            continue;
        }
        it->count += delta;
        // Dropping the entry at zero lets prefix_count report 0 through its not-found path.
        if (it->count <= 0) bucket.erase(it);
    }
}

std::optional<int64_t> c_integer(const std::string& text) {
    // Leading whitespace is rejected here because strtoll would skip it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    // Resetting errno makes the ERANGE check reflect this call only.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the form from the text: "0x1F" gives 31, "017" gives 15, "17" gives 17.
    long long n = std::strtoll(text.c_str(), &end, 0);
    if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
    return n;
}

namespace {

// A decimal floating-point text and nothing else (no "inf", "nan" or hex forms).
std::optional<double> float_text(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // Example: "1.5e" passes the character filter, but strtod stops at the 'e', so it is rejected.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return d;
}

} // namespace

// The order matters: "1" becomes an integer, "1.0" fails c_integer at the '.' and becomes a float,
// and "True" matches nothing exactly and stays a string.
Value movie_text_value(Interp* interp, const std::string& text) {
    if (text == "true") return make_bool(true);
    if (text == "false") return make_bool(false);
    if (text == "undefined") return make_undefined();
    if (auto n = c_integer(text)) return make_int(*n);
    if (auto d = float_text(text)) return make_float(*d);
    Value v;
    make_string_ansi(interp, &v, text);
    return v;
}

} // namespace kelpo::app
