/*
 * Helpers behind the RegExp class state: a linear name lookup, deferred freeing of instance data
 * that a running method still holds, and turning a slot of the last match table into a substring
 * of the kept input.
 */
#include "compiler/builtins/regexp_state.h"

#include <memory>

#include "runtime/string_rec.h"

namespace kelpo {

int RegExpClassState::name_index(uint32_t sym) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == sym) return static_cast<int>(i);
    return -1;
}

RegExpUse::~RegExpUse() {
    // The unique_ptr frees the data at the end of this statement, only when this was the last user
    // and a release arrived meanwhile; with busy 2 and disposed set, the second destructor frees
    // it.
    if (--data_->busy == 0 && data_->disposed) std::unique_ptr<RegExpData> owner(data_);
}

void release_regexp_data(RegExpData* data) {
    if (!data) return;
    if (data->busy > 0)
        data->disposed = true;
    else
        std::unique_ptr<RegExpData> owner(data);
}

size_t last_paren_slot(const MatchTable& table) {
    size_t slot = 0;
    while (slot + 1 < table.size() && table[slot + 1].matched()) ++slot;
    return slot;
}

void substring_or_null(Interp* interp, const Value& text, int64_t start, int64_t end, Value* out) {
    if (text.tag != TAG_STRING || start < 0 || end < start || end > text.s->length) {
        *out = make_null();
        return;
    }
    make_string_copy(interp, out, text.s->chars + start, static_cast<uint64_t>(end - start));
}

void slot_text(Interp* interp, const RegExpClassState& state, size_t slot, Value* out) {
    const MatchSlot& m = state.table.at(slot);
    if (!m.matched()) {
        *out = make_null();
        return;
    }
    substring_or_null(interp, state.input, m.start, m.end, out);
}

} // namespace kelpo
