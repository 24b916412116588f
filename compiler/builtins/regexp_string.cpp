/*
 * Runs String match, search, split and replace against a RegExp by searching one widened copy of
 * the text repeatedly from advancing positions. Operation resolves the RegExp argument to its
 * instance data and its class's shared state; any other argument leaves it invalid. match, search
 * and replace record the input and the last successful match table in that state, and clear the
 * table when nothing matched; split never touches it. Global match and replace reset lastIndex to
 * 0 when done, while global search leaves it after the match.
 */
#include "compiler/builtins/regexp_string.h"

#include <string>
#include <string_view>

#include "compiler/builtins/regexp_class.h"
#include "compiler/builtins/regexp_state.h"
#include "runtime/array.h"
#include "runtime/memory.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

std::u16string_view text_of(const Value* v) {
    // A null or non-string value reads as the empty view, so a missing replacement deletes each
    // match.
    return v && v->tag == TAG_STRING ? string_view_of(v->s) : std::u16string_view();
}

// What a RegExp form works on, once its arguments are known to be usable.
struct Operation {
    RegExpData* re = nullptr;
    RegExpClassState* state = nullptr;
    std::u16string_view text;

    Operation(const Value* text_value, const Value* re_value)
        : re(regexp_data(re_value)), text(text_of(text_value)) {
        // The class state is fetched only for a RegExp instance; otherwise state stays null and
        // valid() is false.
        if (re) state = regexp_state(re_value->nat->cls);
    }
    bool valid() const { return re && state; }
};

void append_piece(Interp* interp, const Value* array, std::u16string_view text, size_t start,
                  size_t end) {
    Value piece;
    make_string_copy(interp, &piece, text.data() + start, end - start);
    array_append(interp, array, piece);
}

// A result may not outgrow the longest string the engine makes.
void check_length(Interp* interp, const std::u16string& out) {
    if (out.size() > kMaxStringLength) raise_out_of_memory(interp);
}

// Appends `replacement` with its $ codes expanded for the match in `table`; `from` is where
// this step's search began.
void expand(std::u16string& out, std::u16string_view replacement, std::u16string_view text,
            size_t from, const MatchTable& table) {
    // Reads slots against `text`, not the class's kept input; an unmatched slot gives empty text,
    // so $2 for a group that took no part vanishes.
    auto slot_text = [&](size_t slot) {
        const MatchSlot& m = table[slot];
        return m.matched() ? text.substr(m.start, m.end - m.start) : std::u16string_view();
    };
    // $` runs from `from`, not from the start of the text: globally replacing /b/ with "[$`]" in
    // "abab" gives "a[a]a[a]".
    const MatchSlot& whole = table[0];
    for (size_t i = 0; i < replacement.size(); ++i) {
        char16_t c = replacement[i];
        // A lone $ as the last unit is copied as it is.
        if (c != u'$' || i + 1 == replacement.size()) {
            out += c;
            continue;
        }
        char16_t code = replacement[++i];
        if (code == u'$')
            out += u'$';
        else if (code == u'&')
            out += slot_text(0);
        else if (code == u'`')
            out += text.substr(from, whole.start - from);
        else if (code == u'\'')
            out += text.substr(whole.end);
        else if (code == u'+')
            out += slot_text(last_paren_slot(table));
        else if (code >= u'1' && code <= u'9')
            out += slot_text(code - u'0');
        else {
            // Any other code, such as $0 or $x, is kept literally together with its dollar.
            out += u'$';
            out += code;
        }
    }
}

} // namespace

void regexp_string_match(Interp* interp, const Value* text, const Value* re_value, Value* out) {
    Operation op(text, re_value);
    // An invalid RegExp or a non-string text gives an empty array and leaves the class state
    // untouched.
    if (!op.valid() || text->tag != TAG_STRING) {
        array_new(interp, out, 0);
        return;
    }
    RegExpData* re = op.re;
    if (!re->expression.usable()) {
        array_new(interp, out, 0); // a RegExp whose pattern did not compile
        return;
    }
    // regexp_exec expects the string to already be the class's input, so this assignment must come
    // before it.
    op.state->input = *text;
    if (!re->global()) {
        regexp_exec(interp, op.state, re, *text, out);
        return;
    }
    array_new(interp, out, 0);
    MatchSubject subject(op.text);
    const size_t length = op.text.size();
    MatchTable table;
    bool any = false;
    re->last_index = 0;
    for (;;) {
        size_t start = re->start_in(length);
        // Each found match overwrites the class table, so afterwards it holds the last match.
        if (!re->expression.search(subject, start, table.data(), table.size())) break;
        any = true;
        op.state->table = table;
        append_piece(interp, out, op.text, table[0].start, table[0].end);
        int32_t before = re->last_index;
        re->last_index = table[0].end;
        // An empty match moves on by one, and one at the very end finishes the scan.
        if (re->last_index == before) ++re->last_index;
        if (static_cast<size_t>(re->last_index) > length) break;
    }
    re->last_index = 0;
    if (!any) op.state->clear_table();
}

void regexp_string_search(Interp* interp, const Value* text, const Value* re_value, Value* out) {
    (void)interp;
    Operation op(text, re_value);
    *out = make_int(-1);
    // lastIndex is used as the start even when not global, though only a global RegExp has it
    // moved afterwards.
    if (!op.valid() || text->tag != TAG_STRING) return;
    RegExpData* re = op.re;
    op.state->input = *text;
    MatchSubject subject(op.text);
    MatchTable table;
    bool found =
        re->expression.search(subject, re->start_in(subject.length()), table.data(), table.size());
    if (found) {
        op.state->table = table;
        *out = make_int(table[0].start);
    } else {
        op.state->clear_table();
    }
    // Repeated global searches thus walk through the text; a miss sends the next one back to 0.
    if (re->global()) re->last_index = found ? table[0].end : 0;
}

void regexp_string_split(Interp* interp, const Value* text, const Value* re_value, int64_t limit,
                         Value* out) {
    Operation op(text, re_value);
    array_new(interp, out, 0);
    // A limit of 0 or less gives an empty array even for an invalid RegExp.
    if (text->tag != TAG_STRING || limit <= 0) return;
    if (!op.valid()) {
        // A value that is not a live RegExp leaves the text whole, as one piece.
        array_append(interp, out, *text);
        return;
    }
    auto max_pieces = static_cast<uint64_t>(limit);
    MatchSubject subject(op.text);
    const size_t length = op.text.size();
    uint64_t pieces = 0;
    size_t last_end = 0;
    for (size_t d = 0; d <= length && pieces < max_pieces;) {
        MatchSlot whole;
        if (!op.re->expression.search(subject, d, &whole, 1)) break;
        append_piece(interp, out, op.text, last_end, static_cast<size_t>(whole.start));
        ++pieces;
        last_end = static_cast<size_t>(whole.end);
        d = last_end == d ? d + 1 : last_end;
    }
    // The tail is added only below the limit, so limit 1 with a match keeps only the text before
    // it.
    if (pieces < max_pieces) append_piece(interp, out, op.text, last_end, length);
}

void regexp_string_replace(Interp* interp, const Value* text, const Value* re_value,
                           const Value* replacement, Value* out) {
    Operation op(text, re_value);
    // A non-string text gives the empty string; an invalid RegExp returns the text unchanged.
    if (text->tag != TAG_STRING) {
        make_string_copy(interp, out, nullptr, 0);
        return;
    }
    if (!op.valid()) {
        *out = *text;
        return;
    }
    RegExpData* re = op.re;
    op.state->input = *text;
    std::u16string_view source = op.text;
    std::u16string_view with = text_of(replacement);
    const size_t length = source.size();
    MatchSubject subject(source);
    // Global replaces from 0; otherwise the single replacement starts at lastIndex and the text
    // before it is copied untouched.
    size_t pos = re->global() ? 0 : re->start_in(length);
    std::u16string result(source.substr(0, pos));
    MatchTable table;
    bool any = false;
    while (pos <= length) {
        if (!re->expression.search(subject, pos, table.data(), table.size())) break;
        any = true;
        op.state->table = table;
        const auto start = static_cast<size_t>(table[0].start);
        const auto end = static_cast<size_t>(table[0].end);
        result.append(source.substr(pos, start - pos));
        expand(result, with, source, pos, table);
        // Checked after every step as well as at the end, so an overlong result raises
        // out-of-memory inside the loop.
        check_length(interp, result);
        if (end == start) {
            // An empty match: the unit after it is kept and the scan moves past it.
            if (start < length) result += source[start];
            pos = start + 1;
        } else {
            pos = end;
        }
        if (!re->global()) break;
    }
    // After a final empty match pos is length + 1, so nothing more is copied.
    if (pos < length) result.append(source.substr(pos));
    check_length(interp, result);
    // A non-global replace leaves lastIndex where it was.
    if (re->global()) re->last_index = 0;
    if (!any) op.state->clear_table();
    make_string_copy(interp, out, result.data(), result.size());
}

} // namespace kelpo
