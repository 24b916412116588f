#include "runtime/string_symbol.h"

#include <string>

#include "runtime/ansi.h"
#include "runtime/interp.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// Calls `use(name, length)` with the host encoding of the record's text.
template <class Use> auto with_encoded_text(const StringRec* s, Use use) {
    std::u16string_view units = string_view_of(s);
    char small[256];
    if (units.size() <= sizeof small) {
        // Names are mostly ASCII, whose units are their bytes.
        size_t n = 0;
        while (n < units.size() && units[n] < 0x80) {
            small[n] = static_cast<char>(units[n]);
            ++n;
        }
        if (n == units.size()) return use(small, n);
    }
    if (ansi_encoded_bound(units.size()) <= sizeof small)
        return use(small, ansi_encode(units.data(), units.size(), small));
    std::string large = utf16_to_ansi(units);
    return use(large.data(), large.size());
}

} // namespace

int64_t string_symbol_find(Interp* interp, StringRec* s) {
    if (s->symbol) return int64_t(s->symbol) - 1;
    // Symbols are never removed: a text that was absent stays absent until the table grows.
    if (s->absent_at == interp->symbols.count + 1) return -1;
    int64_t sym = with_encoded_text(
        s, [interp](const char* name, size_t length) { return symbol_find(interp, name, length); });
    if (sym >= 0)
        s->symbol = static_cast<uint32_t>(sym) + 1;
    else
        s->absent_at = interp->symbols.count + 1;
    return sym;
}

uint32_t string_symbol_intern(Interp* interp, StringRec* s) {
    if (s->symbol) return s->symbol - 1;
    uint32_t sym = with_encoded_text(
        s, [interp](const char* name, size_t length) { return intern_key(interp, name, length); });
    s->symbol = sym + 1;
    return sym;
}

void string_symbol_forget(StringRec* s) {
    s->symbol = 0;
    s->absent_at = 0;
}

} // namespace kelpo
