/*
 * Implements RegExp objects as native instances that carry a RegExpData: the pattern text, flag
 * bits, compiled expression and lastIndex. Each class has one RegExpClassState, reached through
 * user_data and shared by all its instances; it holds the interned member names, the last match
 * table and the last input. The constructor, a call on the class and the literal factory all
 * create instances through regexp_create, which compiles the pattern and raises on error. exec,
 * test and compile arrive through regexp_invoke, while flags, source, lastIndex and the static
 * match results are read through regexp_property. Because exec and test overwrite the shared
 * table, statics such as $1 describe the last match by any instance.
 */
#include "compiler/builtins/regexp_class.h"

#include <memory>
#include <string>

#include "compiler/builtins/regexp_state.h"
#include "compiler/builtins/regexp_string.h"
#include "compiler/builtins/string_class.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/member.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// `new RegExp`, `RegExp(...)` and literals: REG_EXTENDED | REG_NOCOLLATE | REG_ESCAPE_IN_LISTS.
constexpr int kCreationFlags = kRegExtended | kRegNoCollate | kRegEscapeInLists;
// The `compile` method: REG_EXTENDED alone.
constexpr int kCompileMethodFlags = kRegExtended;

// Indexed by the RN_ constants, so the order must match them. Registration interns each name into
// state->names, and name_index maps a symbol back to its index. Names before RN_COMPILE are
// properties; the last three are methods.
constexpr const char* kNames[RN_COUNT] = {
    "$1",        "$2",          "$3",        "$4",           "$5",     "$6",
    "$7",        "$8",          "$9",        "$_",           "input",  "lastMatch",
    "lastParen", "leftContext", "multiline", "rightContext", "global", "ignoreCase",
    "lastIndex", "source",      "compile",   "exec",         "test"};

void free_state(void* p) {
    delete static_cast<RegExpClassState*>(p);
}

[[noreturn]] void raise_library_error(Interp* interp, const std::string& text) {
    raise_errorf(interp, "RegExp runtime error: %s", text.c_str());
}

// The i flag adds kRegIcase and m adds kRegNewline; g has no library flag and works through
// lastIndex.
int library_flags(uint32_t flags, int base) {
    return base | ((flags & RE_IGNORE_CASE) ? kRegIcase : 0) |
           ((flags & RE_MULTILINE) ? kRegNewline : 0);
}

// The flag bits named by the characters g, i and m of a string; other characters are ignored.
uint32_t flags_from_text(std::u16string_view text) {
    uint32_t flags = 0;
    for (char16_t c : text) {
        if (c == u'g') flags |= RE_GLOBAL;
        if (c == u'i') flags |= RE_IGNORE_CASE;
        if (c == u'm') flags |= RE_MULTILINE;
    }
    return flags;
}

std::u16string_view text_of(const Value& v) {
    return v.tag == TAG_STRING ? string_view_of(v.s) : std::u16string_view();
}

void make_text(Interp* interp, Value* out, std::u16string_view text) {
    make_string_copy(interp, out, text.data(), text.size());
}

void regexp_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    *out = make_null();
    const Value* pattern = arg_at(args, 1);
    const Value* flags = arg_at(args, 2);
    // A pattern or flags argument that is missing or not a string is read as empty text, and
    // regexp_create turns an empty pattern into "^".
    regexp_create(interp, pattern ? text_of(*pattern) : std::u16string_view(),
                  flags ? flags_from_text(text_of(*flags)) : 0, cls, out);
}

// The subject of exec and test: the argument converted to a string, which becomes the class's
// input; without one, the class's input converted to a string.
Value match_input(Interp* interp, RegExpClassState* state, const Value* args) {
    Value text;
    if (const Value* a = arg_at(args, 1)) {
        to_string(interp, a, &text);
        // The argument becomes the shared input, so $_ and input report it afterwards.
        state->input = text;
    } else {
        to_string(interp, &state->input, &text);
    }
    return text;
}

void exec_method(Interp* interp, NativeClass* cls, RegExpData* re, Value* args, Value* out) {
    RegExpUse use(re);
    RegExpClassState* state = regexp_state(cls);
    Value input = match_input(interp, state, args);
    regexp_exec(interp, state, re, input, out);
}

void test_method(Interp* interp, NativeClass* cls, RegExpData* re, Value* args, Value* out) {
    RegExpUse use(re);
    RegExpClassState* state = regexp_state(cls);
    Value input = match_input(interp, state, args);
    MatchSubject subject(text_of(input));
    MatchTable table;
    bool found =
        re->expression.search(subject, re->start_in(subject.length()), table.data(), table.size());
    // A success replaces the shared table; a failure clears it, so the statics then report no
    // match.
    if (found)
        state->table = table;
    else
        state->clear_table();
    // Only global expressions move lastIndex: to the end of the whole match, or back to 0 on
    // failure. Repeated calls therefore walk through the text.
    if (re->global()) re->last_index = found ? table[0].end : 0;
    *out = make_bool(found);
}

void compile_method(Interp* interp, RegExpData* re, Value* args, Value* out) {
    RegExpUse use(re);
    *out = make_bool(false);
    const Value* pattern_arg = arg_at(args, 1);
    if (!pattern_arg) return;
    Value pattern, flags_text;
    to_string(interp, pattern_arg, &pattern);
    const Value* flags_arg = arg_at(args, 2);
    if (flags_arg) to_string(interp, flags_arg, &flags_text);
    re->pattern = text_of(pattern);
    // Only the literal bit survives from the old flags, and without a flags argument g, i and m
    // are cleared.
    re->flags = (re->flags & RE_LITERAL) | (flags_arg ? flags_from_text(text_of(flags_text)) : 0);
    std::string error =
        re->expression.compile(re->pattern, library_flags(re->flags, kCompileMethodFlags));
    if (!error.empty()) raise_library_error(interp, error);
    *out = make_bool(true);
}

void to_string_method(Interp* interp, const RegExpData* re, Value* out) {
    // The class itself, with no instance, answers a fixed text.
    if (!re) {
        make_string_ansi(interp, out, "[Object RegExp]");
        return;
    }
    // The pattern "a+" with g and i gives "/a+/gi"; the literal bit is not written.
    std::u16string text = u"/" + re->pattern + u"/";
    if (re->flags & RE_GLOBAL) text += u'g';
    if (re->flags & RE_IGNORE_CASE) text += u'i';
    if (re->flags & RE_MULTILINE) text += u'm';
    make_text(interp, out, text);
}

int regexp_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                  Value* args) {
    auto* re = static_cast<RegExpData*>(self);
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        to_string_method(interp, re, out);
        return 1;
    }
    // The methods need an instance; asked of the class, they go unanswered.
    if (!re) return 0;
    switch (regexp_state(cls)->name_index(sym)) {
    case RN_COMPILE: compile_method(interp, re, args, out); return 1;
    case RN_EXEC: exec_method(interp, cls, re, args, out); return 1;
    case RN_TEST: test_method(interp, cls, re, args, out); return 1;
    default: return 0;
    }
}

void regexp_call(Interp* interp, NativeClass* cls, void* data, Value* out, Value* args) {
    // Called on an instance, it runs exec; called on the class, it constructs, as RegExp("a+")
    // does.
    if (data)
        exec_method(interp, cls, static_cast<RegExpData*>(data), args, out);
    else
        regexp_construct(interp, cls, args, out);
}

// The statics: what the last match operation found.
void read_static(Interp* interp, const RegExpClassState& state, int name, Value* out) {
    // Slot 0 is the whole match, and slot k is the k-th group.
    const MatchSlot& whole = state.table[0];
    switch (name) {
    case RN_DOLLAR_UNDERSCORE:
    case RN_INPUT: *out = state.input; return;
    case RN_LAST_MATCH: slot_text(interp, state, 0, out); return;
    case RN_LAST_PAREN: {
        // Slot 0 here means no group matched, which reads as null.
        size_t slot = last_paren_slot(state.table);
        if (slot == 0)
            *out = make_null();
        else
            slot_text(interp, state, slot, out);
        return;
    }
    case RN_LEFT_CONTEXT:
        // The text before the match; null when the last operation found nothing.
        if (!whole.matched()) break;
        substring_or_null(interp, state.input, 0, whole.start, out);
        return;
    case RN_RIGHT_CONTEXT:
        // Needs string input, whose length ends the right context.
        if (!whole.matched() || state.input.tag != TAG_STRING) break;
        substring_or_null(interp, state.input, whole.end, state.input.s->length, out);
        return;
    // $1 to $9 read slots 1 to 9, so $3 reads slot 3.
    default: slot_text(interp, state, static_cast<size_t>(name - RN_DOLLAR_1 + 1), out); return;
    }
    *out = make_null();
}

// Instance members; false for names the instance does not answer.
bool access_member(Interp* interp, RegExpData* re, int name, int put, Value* io) {
    if (!re) return false;
    switch (name) {
    case RN_GLOBAL:
    case RN_IGNORE_CASE:
    case RN_MULTILINE: {
        uint32_t bit = name == RN_GLOBAL        ? RE_GLOBAL
                       : name == RN_IGNORE_CASE ? RE_IGNORE_CASE
                                                : RE_MULTILINE;
        // Writes to the flags are ignored but still count as handled.
        if (!put) *io = make_bool(re->flags & bit);
        return true;
    }
    case RN_SOURCE:
        if (!put) make_text(interp, io, re->pattern);
        return true;
    case RN_LAST_INDEX:
        if (!put) {
            *io = make_int(re->last_index);
        } else if (io->tag == TAG_INTEGER) {
            // Clamped: a search never starts before the text, and the position is 32-bit.
            re->last_index = static_cast<int32_t>(std::clamp<int64_t>(io->i, 0, INT32_MAX));
        }
        return true;
    default: return false;
    }
}

int regexp_property(Interp* interp, NativeClass* cls, void* self, uint32_t sym, int put,
                    Value* io) {
    RegExpClassState* state = regexp_state(cls);
    int name = state->name_index(sym);
    // Method names, and symbols the class does not know, are not answered here.
    if (name < 0 || name >= RN_COMPILE) return 0;
    auto* re = static_cast<RegExpData*>(self);
    if (access_member(interp, re, name, put, io)) return 1;
    // "multiline" lies among the static names in kNames, before RN_GLOBAL. Asked of the class, it
    // answers false here instead of reaching read_static.
    if (name == RN_MULTILINE) {
        if (!put) *io = make_bool(false); // the class itself
        return 1;
    }
    if (name >= RN_GLOBAL) return 0;                 // instance members asked of the class
    if (!put) read_static(interp, *state, name, io); // writes to the statics are ignored
    return 1;
}

void regexp_dispose(Interp*, NativeClass*, void* data) {
    // Frees the RegExpData the instance has owned since regexp_create.
    release_regexp_data(static_cast<RegExpData*>(data));
}

void regexp_mark(Interp* interp, NativeClass* cls, void*) {
    // Marks the shared input, so the last subject survives collection while statics such as $_ and
    // leftContext can still read it.
    if (RegExpClassState* state = regexp_state(cls)) mark_value(interp, state->input);
}

// The literal factory; its data is the context's RegExp class.
void regexp_from_literal(Interp* interp, void* data, Value* out, const char16_t* pattern,
                         uint32_t length, uint32_t flags) {
    *out = make_null();
    auto* cls = static_cast<NativeClass*>(data);
    // Only g, i and m are kept from the literal's flags, plus the literal bit, which compile later
    // preserves.
    uint32_t bits = (flags & (RE_GLOBAL | RE_IGNORE_CASE | RE_MULTILINE)) | RE_LITERAL;
    regexp_create(interp, std::u16string_view(pattern, length), bits, cls, out);
}

bool accepts_regexp(Interp*, const Value* v) {
    // Non-RegExp values and disposed instances are refused.
    return regexp_data(v) != nullptr;
}

// Handed to the string class, so match, replace, search and split can take a RegExp argument.
constexpr StringRegExpOps kStringOps = {accepts_regexp, regexp_string_match, regexp_string_replace,
                                        regexp_string_search, regexp_string_split};

} // namespace

RegExpClassState* regexp_state(NativeClass* cls) {
    return static_cast<RegExpClassState*>(cls->user_data);
}

bool is_regexp_class(const NativeClass* cls) {
    // A class counts as RegExp by its invoke hook, so every class registered here matches.
    return cls && cls->invoke == regexp_invoke;
}

RegExpData* regexp_data(const Value* v) {
    if (!v || v->tag != TAG_NATIVE || !is_regexp_class(v->nat->cls)) return nullptr;
    auto* re = static_cast<RegExpData*>(v->nat->data);
    // A disposed instance reads as no RegExp at all.
    return re && !re->disposed ? re : nullptr;
}

bool is_compiled_regexp(const Value* v) {
    RegExpData* re = regexp_data(v);
    return re && re->expression.usable();
}

void regexp_create(Interp* interp, std::u16string_view pattern, uint32_t flags, NativeClass* cls,
                   Value* out) {
    *out = make_null();
    auto re = std::make_unique<RegExpData>();
    // An empty pattern becomes "^", which matches at the start of any text.
    re->pattern = pattern.empty() ? std::u16string(u"^") : std::u16string(pattern);
    re->flags = flags;
    std::string error = re->expression.compile(re->pattern, library_flags(flags, kCreationFlags));
    if (!error.empty()) raise_library_error(interp, error);
    // Owned by the instance from here on (its dispose frees it).
    make_native(interp, out, cls, re.release());
}

void regexp_exec(Interp* interp, RegExpClassState* state, RegExpData* re, const Value& input,
                 Value* out) {
    MatchSubject subject(text_of(input));
    MatchTable table;
    if (!re->expression.search(subject, re->start_in(subject.length()), table.data(),
                               table.size())) {
        // The same rules as test apply for the shared table and lastIndex.
        state->clear_table();
        if (re->global()) re->last_index = 0;
        *out = make_null();
        return;
    }
    state->table = table;
    if (re->global()) re->last_index = table[0].end;
    array_new(interp, out, 0);
    // The array holds the whole match, then the groups up to the first unmatched one. /(a)|(b)/ on
    // "b" gives just ["b"], since group 1 did not take part.
    for (const MatchSlot& slot : table) {
        if (!slot.matched()) break;
        Value piece;
        substring_or_null(interp, input, slot.start, slot.end, &piece);
        array_append(interp, out, piece);
    }
    PropTable* props = ensure_props(interp, *out);
    // The match position and the shared input are added as "index" and "input" properties.
    obj_put(interp, props, state->index_name, make_int(table[0].start));
    obj_put(interp, props, state->names[RN_INPUT], state->input);
}

void register_regexp_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = regexp_call;
    cls->invoke = regexp_invoke;
    cls->property = regexp_property;
    cls->construct = regexp_construct;
    cls->dispose = regexp_dispose;
    cls->mark = regexp_mark;

    auto owned = std::make_unique<RegExpClassState>();
    // Names are interned once here, so each later lookup maps a symbol back to its RN_ index.
    for (int i = 0; i < RN_COUNT; ++i) owned->names[i] = intern(interp, kNames[i]);
    owned->index_name = intern(interp, "index");
    RegExpClassState* state = owned.release();
    cls->user_data = state;
    cls->free_user_data = free_state;

    // class_object keeps the value the global was bound to.
    state->class_object = *register_global_class(interp, "RegExp", cls);
    // Literals need the class even after a script has replaced the global "RegExp"; the root
    // lasts as long as the context.
    interp->temp_roots.push_back(&state->class_object);
    // regexp_from_literal reads its data as this class, which is stored in interp->regexp_data.
    interp->make_regexp = regexp_from_literal;
    interp->regexp_data = cls;
    set_string_regexp_ops(interp, &kStringOps);
}

} // namespace kelpo
