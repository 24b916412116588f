/*
 * Implements the global String class for string values: a call converts its argument to text, new
 * makes a string with its own property table, length is read through the property hook and every
 * other method goes through string_invoke. Methods resolve their name through the class's name
 * table, whose order must match StringName. Arguments are converted to copies of text before the
 * receiver is read, since conversion may run script, and the receiver is rooted meanwhile. match,
 * replace, search and split hand a RegExp argument to the operations set by set_string_regexp_ops;
 * the markup methods wrap the receiver in fixed HTML tags.
 */
#include "compiler/builtins/string_class.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/array.h"
#include "runtime/builtins/class_support.h"
#include "runtime/convert.h"
#include "runtime/member.h"
#include "runtime/string_rec.h"
#include "runtime/temp_roots.h"

namespace kelpo {

namespace {

// Positions must follow the names given to set_name_table in register_string_class, since
// name_table_index returns the position; adding a name to one list alone shifts every method after
// it.
enum StringName {
    LENGTH,
    CHAR_AT,
    CHAR_CODE_AT,
    CONCAT,
    FROM_CHAR_CODE,
    INDEX_OF,
    LAST_INDEX_OF,
    MATCH,
    REPLACE,
    SEARCH,
    SLICE,
    SPLIT,
    SUBSTR,
    SUBSTRING,
    TO_LOWER_CASE,
    TO_UPPER_CASE,
    ANCHOR,
    BIG,
    BLINK,
    BOLD,
    FIXED,
    FONT_COLOR,
    FONT_SIZE,
    ITALICS,
    LINK,
    SMALL,
    STRIKE,
    SUB,
    SUP,
};

using Text = std::u16string;
using TextView = std::u16string_view;

// ---- arguments -----------------------------------------------------------------------------

// An integer argument: a TAG_INTEGER (a float does not count).
std::optional<int64_t> int_arg(const Value* args, int64_t n) {
    const Value* v = arg_at(args, n);
    // Only an integer tag counts, so charAt(1.0) or charAt("1") acts as if the index were missing.
    if (!v || v->tag != TAG_INTEGER) return std::nullopt;
    return v->i;
}

// The text of a value as a copy: converting may run script, which may collect or change
// strings in place, so no collector pointer is kept across it.
Text text_of(Interp* interp, const Value* v) {
    Value s;
    to_string(interp, v, &s);
    return Text(string_view_of(s.s));
}

// Argument n as text; a missing argument converts like undefined.
Text text_arg(Interp* interp, const Value* args, int64_t n) {
    Value undefined = make_undefined();
    const Value* v = arg_at(args, n);
    return text_of(interp, v ? v : &undefined);
}

bool is_regexp(Interp* interp, const Value* v) {
    const StringRegExpOps* ops = interp->string_regexp_ops;
    // False until RegExp operations are installed, so before that every RegExp argument takes the
    // non-RegExp path.
    return v && ops && ops->is_regexp(interp, v);
}

// ---- results -------------------------------------------------------------------------------

void return_units(Interp* interp, Value* out, TextView text) {
    make_string_copy(interp, out, text.data(), text.size());
}

int64_t find_from(TextView s, TextView what, size_t from) {
    // A start past the end finds nothing, even for an empty needle: from 3 in "ab" gives -1, from
    // 2 gives 2.
    if (from > s.size()) return -1;
    size_t p = s.find(what, from);
    return p == TextView::npos ? -1 : static_cast<int64_t>(p);
}

// A new array holding `pieces` in order.
template <typename Pieces> void return_array(Interp* interp, Value* out, const Pieces& pieces) {
    array_new(interp, out, 0);
    for (TextView piece : pieces) {
        Value s;
        make_string_copy(interp, &s, piece.data(), piece.size());
        array_append(interp, out, s);
    }
}

// ---- the methods ---------------------------------------------------------------------------

// fromCharCode: one unit per argument.
void from_char_code(Interp* interp, const Value* args, Value* out) {
    Text text;
    // Arguments are read from args[1] up to args[arg_count(args)].
    for (int64_t i = 1, n = arg_count(args); i <= n; ++i) {
        const Value& a = args[i];
        int64_t code = 0;
        if (a.tag == TAG_INTEGER) {
            code = a.i;
        } else if (a.tag == TAG_STRING) {
            // A decimal integer as the C library's wide conversion reads one into a 32-bit
            // long: white space, a sign, digits; out-of-range values saturate.
            TextView s = string_view_of(a.s);
            size_t k = 0;
            while (k < s.size() && std::iswspace(s[k])) ++k;
            bool negative = false;
            if (k < s.size() && (s[k] == u'+' || s[k] == u'-')) negative = s[k++] == u'-';
            for (; k < s.size() && s[k] >= u'0' && s[k] <= u'9'; ++k)
                code = std::min<int64_t>(code * 10 + (s[k] - u'0'), int64_t(INT32_MAX) + 1);
            code = negative ? -code : std::min<int64_t>(code, INT32_MAX);
        } else if (a.tag == TAG_FLOAT) {
            code = double_to_int64(a.d);
        }
        // Only the low 16 bits are kept: 65601 becomes 65 ("A"), -1 becomes 0xFFFF, and any other
        // tag gives unit 0.
        text += static_cast<char16_t>(static_cast<uint64_t>(code) & 0xFFFF);
    }
    return_units(interp, out, text);
}

void char_at(Interp* interp, TextView s, const Value* args, Value* out) {
    auto i = int_arg(args, 1);
    // The unsigned cast turns a negative index huge, so it takes the empty-string branch.
    if (i && static_cast<uint64_t>(*i) < s.size())
        return_units(interp, out, s.substr(static_cast<size_t>(*i), 1));
    else
        return_units(interp, out, u"");
}

void char_code_at(TextView s, const Value* args, Value* out) {
    // With no arguments the index is 0, but a non-integer argument gives NaN rather than 0.
    std::optional<int64_t> i = arg_count(args) == 0 ? 0 : int_arg(args, 1);
    if (i && static_cast<uint64_t>(*i) < s.size())
        *out = make_int(s[static_cast<size_t>(*i)]);
    else
        *out = make_nan();
}

void index_of(TextView s, TextView what, const Value* args, Value* out) {
    // A negative start returns -1 at once instead of being clamped to 0.
    int64_t from = int_arg(args, 2).value_or(0);
    *out = make_int(from < 0 ? -1 : find_from(s, what, static_cast<size_t>(from)));
}

void last_index_of(TextView s, TextView what, const Value* args, Value* out) {
    // top is the last position a match can start; when what is longer than s it is negative and
    // the result is -1. Larger starts are capped: "abcabc".lastIndexOf("bc", 10) searches from 4
    // and returns 4.
    int64_t top = static_cast<int64_t>(s.size()) - static_cast<int64_t>(what.size());
    int64_t start = std::min(int_arg(args, 2).value_or(top), top);
    if (start < 0) {
        *out = make_int(-1);
        return;
    }
    size_t p = s.rfind(what, static_cast<size_t>(start));
    *out = make_int(p == TextView::npos ? -1 : static_cast<int64_t>(p));
}

// slice: both ends count from the end when negative.
void slice(Interp* interp, TextView s, const Value* args, Value* out) {
    auto start = int_arg(args, 1);
    // end defaults to the length only when absent; a present non-integer end gives the empty
    // string, like a bad start.
    std::optional<int64_t> end = arg_count(args) >= 2 ? int_arg(args, 2) : int64_t(s.size());
    if (!start || !end) {
        return_units(interp, out, u"");
        return;
    }
    int64_t len = static_cast<int64_t>(s.size());
    auto place = [len](int64_t x) {
        // "hello".slice(-3, -1): -3 becomes 2 and -1 becomes 4, giving "ll".
        return std::min(x < 0 ? std::max<int64_t>(x + len, 0) : x, len);
    };
    int64_t a = place(*start), b = place(*end);
    return_units(interp, out, b < a ? TextView() : s.substr(size_t(a), size_t(b - a)));
}

void substr(Interp* interp, TextView s, const Value* args, Value* out) {
    auto start = int_arg(args, 1);
    if (!start) {
        return_units(interp, out, u"");
        return;
    }
    int64_t len = static_cast<int64_t>(s.size());
    int64_t count = std::max<int64_t>(int_arg(args, 2).value_or(len), 0);
    // "hello".substr(-3, 2) starts at 2 and gives "ll"; the count is then capped to what is left,
    // and a negative count gives the empty string.
    int64_t a = *start < 0 ? std::max<int64_t>(*start + len, 0) : std::min(*start, len);
    count = std::min(count, len - a);
    return_units(interp, out, s.substr(size_t(a), size_t(count)));
}

// substring: the arguments are never swapped; start after end gives the empty string.
void substring(Interp* interp, TextView s, const Value* args, Value* out) {
    auto start = int_arg(args, 1);
    if (!start) {
        return_units(interp, out, u"");
        return;
    }
    int64_t len = static_cast<int64_t>(s.size());
    // A negative start becomes 0 but a large start stays, so "hello".substring(4, 1) is empty
    // rather than "ell".
    int64_t a = std::max<int64_t>(*start, 0);
    int64_t b = std::min(int_arg(args, 2).value_or(len), len);
    return_units(interp, out, a <= b ? s.substr(size_t(a), size_t(b - a)) : TextView());
}

void split(Interp* interp, TextView s, TextView sep, int64_t limit, Value* out) {
    std::vector<TextView> pieces;
    if (sep.empty()) {
        // An empty separator splits into single units, at most limit of them.
        for (size_t i = 0; i < s.size() && int64_t(pieces.size()) < limit; ++i)
            pieces.push_back(s.substr(i, 1));
    } else {
        size_t from = 0;
        // Each find resumes just after the previous separator, so "a,,b" on "," gives "a", "" and
        // "b".
        for (size_t p; int64_t(pieces.size()) < limit && (p = s.find(sep, from)) != TextView::npos;
             from = p + sep.size())
            pieces.push_back(s.substr(from, p - from));
        // The tail is added only below the limit, so "a,b,c" with limit 2 gives "a" and "b".
        if (int64_t(pieces.size()) < limit) pieces.push_back(s.substr(from));
    }
    return_array(interp, out, pieces);
}

void change_case(Interp* interp, TextView s, bool upper, Value* out) {
    Text text(s);
    // Each unit is mapped alone by the C wide-character functions, so the result keeps the input's
    // unit count.
    for (char16_t& c : text) c = static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c));
    return_units(interp, out, text);
}

struct Markup {
    StringName name;
    const char16_t* open; // for the attribute forms, up to the attribute
    const char16_t* close;
    // Attribute forms insert the first argument's text and a closing quote and bracket between
    // open and close.
    bool attribute;
};
constexpr Markup kMarkups[] = {
    {ANCHOR, u"<A NAME=\"", u"</A>", true},
    {FONT_COLOR, u"<FONT COLOR=\"", u"</FONT>", true},
    {FONT_SIZE, u"<FONT SIZE=\"", u"</FONT>", true},
    {LINK, u"<A HREF=\"", u"</A>", true},
    {BIG, u"<BIG>", u"</BIG>", false},
    {BLINK, u"<BLINK>", u"</BLINK>", false},
    {BOLD, u"<B>", u"</B>", false},
    {FIXED, u"<TT>", u"</TT>", false},
    {ITALICS, u"<I>", u"</I>", false},
    {SMALL, u"<SMALL>", u"</SMALL>", false},
    {STRIKE, u"<STRIKE>", u"</STRIKE>", false},
    {SUB, u"<SUB>", u"</SUB>", false},
    {SUP, u"<SUP>", u"</SUP>", false},
};

// A name without an entry gives null, which invoke_on_string turns into 0, not handled.
const Markup* markup_of(int name) {
    for (const Markup& m : kMarkups)
        if (m.name == name) return &m;
    return nullptr;
}

// The receiver's text, read only after every argument has been converted.
TextView receiver_text(const Value* receiver) {
    return string_view_of(receiver->s);
}

// Methods that convert arguments (and may so run script) read the receiver afterwards.
int invoke_on_string(Interp* interp, int name, const Value* receiver, Value* out, Value* args) {
    // Each case here returns 1; a name that is neither listed nor a markup returns 0.
    switch (name) {
    case CHAR_AT: char_at(interp, receiver_text(receiver), args, out); return 1;
    case CHAR_CODE_AT: char_code_at(receiver_text(receiver), args, out); return 1;
    case CONCAT: {
        Text text;
        // The result is the receiver followed by each argument's text in argument order.
        for (int64_t i = 1, n = arg_count(args); i <= n; ++i) text += text_of(interp, &args[i]);
        Text all(receiver_text(receiver));
        return_units(interp, out, all + text);
        return 1;
    }
    case INDEX_OF: {
        Text what = text_arg(interp, args, 1);
        index_of(receiver_text(receiver), what, args, out);
        return 1;
    }
    case LAST_INDEX_OF: {
        Text what = text_arg(interp, args, 1);
        last_index_of(receiver_text(receiver), what, args, out);
        return 1;
    }
    case MATCH: {
        const Value* re = arg_at(args, 1);
        // A non-RegExp argument, a string included, gives an empty array; match has no
        // plain-string search.
        if (is_regexp(interp, re))
            interp->string_regexp_ops->match(interp, receiver, re, out);
        else
            array_new(interp, out, 0);
        return 1;
    }
    case REPLACE: {
        const Value* p = arg_at(args, 1);
        const Value* r = arg_at(args, 2);
        // A missing argument or a non-string replacement gives the empty string, not the receiver.
        if (!p || !r || r->tag != TAG_STRING) {
            return_units(interp, out, u"");
        } else if (p->tag == TAG_STRING) {
            // A string pattern replaces only its first occurrence, literally; $ codes are not
            // expanded here, and an empty pattern inserts at the front.
            TextView s = receiver_text(receiver), what = string_view_of(p->s);
            size_t at = s.find(what);
            if (at == TextView::npos) {
                return_units(interp, out, s);
            } else {
                Text text(s.substr(0, at));
                text += string_view_of(r->s);
                text += s.substr(at + what.size());
                return_units(interp, out, text);
            }
        } else if (is_regexp(interp, p)) {
            interp->string_regexp_ops->replace(interp, receiver, p, r, out);
        } else {
            return_units(interp, out, u"");
        }
        return 1;
    }
    case SEARCH: {
        const Value* x = arg_at(args, 1);
        // A string is searched for literally from 0; anything that is neither a string nor a
        // RegExp gives -1.
        if (x && x->tag == TAG_STRING)
            *out = make_int(find_from(receiver_text(receiver), string_view_of(x->s), 0));
        else if (is_regexp(interp, x))
            interp->string_regexp_ops->search(interp, receiver, x, out);
        else
            *out = make_int(-1);
        return 1;
    }
    case SLICE: slice(interp, receiver_text(receiver), args, out); return 1;
    case SPLIT: {
        const Value* sep = arg_at(args, 1);
        // A missing or non-integer limit becomes INT32_MAX, which in practice removes the limit.
        int64_t limit = int_arg(args, 2).value_or(2147483647);
        if (sep && sep->tag == TAG_STRING) {
            split(interp, receiver_text(receiver), string_view_of(sep->s), limit, out);
        } else if (is_regexp(interp, sep)) {
            interp->string_regexp_ops->split(interp, receiver, sep, limit, out);
        } else {
            // Any other separator, a missing one included, gives a one-element array of the whole
            // receiver.
            TextView whole[1] = {receiver_text(receiver)};
            return_array(interp, out, whole);
        }
        return 1;
    }
    case SUBSTR: substr(interp, receiver_text(receiver), args, out); return 1;
    case SUBSTRING: substring(interp, receiver_text(receiver), args, out); return 1;
    case TO_LOWER_CASE: change_case(interp, receiver_text(receiver), false, out); return 1;
    case TO_UPPER_CASE: change_case(interp, receiver_text(receiver), true, out); return 1;
    default: break;
    }
    // bold on "x" gives "<B>x</B>"; link("u") on "x" gives <A HREF="u">x</A>.
    const Markup* m = markup_of(name);
    if (!m) return 0;
    Text text = m->open;
    if (m->attribute) {
        // Without an argument the attribute is empty; otherwise the argument is converted to text,
        // so a number works too.
        text += arg_count(args) ? text_of(interp, &args[1]) : Text();
        text += u"\">";
    }
    text += receiver_text(receiver);
    text += m->close;
    return_units(interp, out, text);
    return 1;
}

int string_invoke(Interp* interp, NativeClass* cls, void* self, uint32_t sym, Value* out,
                  Value* args) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    // A null receiver stands for the String class itself: toString then gives "[Object String]"
    // and valueOf the global String.
    if (receiver && receiver->tag != TAG_STRING) return 0;
    if (sym == SYM_TOSTRING) {
        if (receiver)
            *out = *receiver;
        else
            return_text(interp, out, "[Object String]");
        return 1;
    }
    if (sym == SYM_VALUEOF) {
        *out = receiver ? *receiver : global_value(interp, "String");
        return 1;
    }
    int name = name_table_index(cls, sym);
    // fromCharCode is served with or without a receiver, so it is checked before the receiver test
    // below.
    if (name == FROM_CHAR_CODE) {
        from_char_code(interp, args, out);
        return 1;
    }
    // length is served only as a property; calling it as a method is declined.
    if (!receiver || name < 0 || name == LENGTH) return 0;
    // Converting arguments may run script and collect: the receiver stays rooted meanwhile.
    Value s = *receiver;
    // The root lasts until return, covering every conversion inside invoke_on_string.
    TempRoots roots(interp);
    roots.add(&s);
    return invoke_on_string(interp, name, &s, out, args);
}

int string_property(Interp*, NativeClass* cls, void* self, uint32_t sym, int put, Value* io) {
    auto* receiver = static_cast<Value*>(self);
    if (!receiver || receiver->tag != TAG_STRING || name_table_index(cls, sym) != LENGTH) return 0;
    if (!put) *io = make_int(receiver->s->length); // writes are accepted and ignored
    return 1;
}

void string_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // String() with no argument gives the empty string.
    if (const Value* x = arg_at(args, 1))
        to_string(interp, x, out);
    else
        return_units(interp, out, u"");
}

// new String(x): a string record of its own, with its own property table.
void string_construct(Interp* interp, NativeClass*, Value* args, Value* out) {
    Text text = arg_count(args) ? text_of(interp, &args[1]) : Text();
    return_units(interp, out, text);
    // Unlike string_call, the result is a fresh copy that ensure_props gives a property table.
    ensure_props(interp, *out);
}

} // namespace

void set_string_regexp_ops(Interp* interp, const StringRegExpOps* ops) {
    // Only the pointer is stored, so ops must outlive its use; null turns RegExp dispatch off
    // through is_regexp.
    interp->string_regexp_ops = ops;
}

void register_string_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = string_call;
    cls->construct = string_construct;
    cls->invoke = string_invoke;
    cls->property = string_property;
    set_name_table(interp, cls,
                   {"length",      "charAt",      "charCodeAt", "concat",    "fromCharCode",
                    "indexOf",     "lastIndexOf", "match",      "replace",   "search",
                    "slice",       "split",       "substr",     "substring", "toLowerCase",
                    "toUpperCase", "anchor",      "big",        "blink",     "bold",
                    "fixed",       "fontColor",   "fontSize",   "italics",   "link",
                    "small",       "strike",      "sub",        "sup"});
    register_global_class(interp, "String", cls);
    // Ties string values to this class; the hooks therefore read self as a Value holding a string.
    register_tag_class(interp, TAG_STRING, cls);
}

} // namespace kelpo
