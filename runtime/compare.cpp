/*
 * Implements ==, === and relational comparison over tagged values. Equal tags go to
 * same_tag_equal. Mixed numeric tags compare exactly when both are integers and as doubles
 * otherwise. loose_equals also converts strings and booleans to numbers, and reduces an object to
 * its primitive, looping until one rule answers. compare_values orders strings by UTF-16 code unit
 * and integers exactly, converts everything else with to_number, and answers undefined when either
 * side is NaN.
 */
#include "runtime/compare.h"

#include <algorithm>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

bool strings_equal(const StringRec* a, const StringRec* b) {
    if (a->length != b->length) return false;
    // An empty string compares equal without touching chars; every unit is two bytes.
    return a->length == 0 || std::memcmp(a->chars, b->chars, size_t(a->length) * 2) == 0;
}

// Same-tag equality (rule 1); NaNs are unequal.
bool same_tag_equal(const Value* a, const Value* b) {
    switch (a->tag) {
    case TAG_UNDEFINED:
    case TAG_NULL: return true;
    case TAG_BOOLEAN: return a->u == b->u;
    case TAG_INTEGER: return a->i == b->i;
    case TAG_STRING: return strings_equal(a->s, b->s);
    case TAG_FLOAT: return a->d == b->d;
    // Two native values are equal when both the class and the data pointer match.
    case TAG_NATIVE: return a->nat->cls == b->nat->cls && a->nat->data == b->nat->data;
    // A NaN value is never equal, not even to itself.
    case TAG_NAN: return false;
    case TAG_SYMBOL: return a->u == b->u;
    // All remaining tags compare by pointer identity.
    default: return a->p == b->p;
    }
}

bool numbers_equal(const Value& x, const Value& y) {
    if (x.tag == TAG_NAN || y.tag == TAG_NAN) return false;
    // Two integers are compared exactly, without a trip through double.
    if (x.tag == TAG_INTEGER && y.tag == TAG_INTEGER) return x.i == y.i;
    // Mixed kinds compare as doubles, so integer 1 against float 1.0 is 1.0 == 1.0, which is true.
    return number_as_double(x) == number_as_double(y);
}

bool convertible(uint32_t tag) {
    return tag == TAG_STRING || tag == TAG_BOOLEAN || is_numeric_tag(tag);
}

bool is_nullish(uint32_t tag) {
    return tag == TAG_UNDEFINED || tag == TAG_NULL;
}

int compare_strings(const StringRec* a, const StringRec* b) {
    uint32_t n = std::min(a->length, b->length);
    for (uint32_t i = 0; i < n; ++i)
        if (a->chars[i] != b->chars[i]) return a->chars[i] < b->chars[i] ? -1 : 1;
    // When one string is a prefix of the other, the shorter sorts first: "ab" < "abc".
    return a->length < b->length ? -1 : (a->length > b->length ? 1 : 0);
}

template <typename T> bool relate(T x, T y, Relation rel) {
    switch (rel) {
    case Relation::Less: return x < y;
    case Relation::LessEqual: return x <= y;
    case Relation::Greater: return x > y;
    case Relation::GreaterEqual: return x >= y;
    }
    return false;
}

} // namespace

bool loose_equals(Interp* interp, const Value* a, const Value* b) {
    Value left = *a, right = *b;
    for (;;) {
        if (left.tag == right.tag) return same_tag_equal(&left, &right);
        if (is_nullish(left.tag) || is_nullish(right.tag))
            return is_nullish(left.tag) && is_nullish(right.tag);
        if (is_numeric_tag(left.tag) && is_numeric_tag(right.tag))
            return numbers_equal(left, right);
        if (convertible(left.tag) && convertible(right.tag)) {
            Value x, y;
            to_number(interp, &left, &x);
            to_number(interp, &right, &y);
            // "1" == true converts both sides to 1 and is true; "abc" converts to NaN, so it is
            // false.
            return numbers_equal(x, y);
        }
        // An object against a convertible value compares by its primitive value.
        if (left.tag == TAG_OBJECT && convertible(right.tag)) {
            Value p;
            to_primitive(interp, &left, &p, HINT_NONE);
            // A primitive that is still an object would make no progress, so the loop answers
            // false. Otherwise it reruns with the primitive in place.
            if (p.tag == TAG_OBJECT) return false;
            left = p;
            continue;
        }
        if (right.tag == TAG_OBJECT && convertible(left.tag)) {
            Value p;
            to_primitive(interp, &right, &p, HINT_NONE);
            if (p.tag == TAG_OBJECT) return false;
            right = p;
            continue;
        }
        return false;
    }
}

bool strict_equals(const Value* a, const Value* b) {
    // The NaN check comes first, so NaN === NaN is false even though the tags match.
    if (a->tag == TAG_NAN || b->tag == TAG_NAN) return false;
    if (a->tag == b->tag) return same_tag_equal(a, b);
    if (is_numeric_tag(a->tag) && is_numeric_tag(b->tag))
        return number_as_double(*a) == number_as_double(*b);
    return false;
}

void compare_values(Interp* interp, const Value* a, const Value* b, Relation rel, Value* out) {
    if (a->tag == TAG_STRING && b->tag == TAG_STRING) {
        *out = make_bool(relate(compare_strings(a->s, b->s), 0, rel));
        return;
    }
    if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
        *out = make_bool(relate(a->i, b->i, rel));
        return;
    }
    Value x = *a, y = *b;
    if (!is_numeric_tag(x.tag)) to_number(interp, a, &x);
    if (!is_numeric_tag(y.tag)) to_number(interp, b, &y);
    // NaN on either side yields undefined rather than false, so the derived relations can keep the
    // undefined result.
    if (x.tag == TAG_NAN || y.tag == TAG_NAN) {
        *out = make_undefined();
        return;
    }
    // Conversion can produce two integers, and those are still compared exactly.
    if (x.tag == TAG_INTEGER && y.tag == TAG_INTEGER) {
        *out = make_bool(relate(x.i, y.i, rel));
        return;
    }
    *out = make_bool(relate(number_as_double(x), number_as_double(y), rel));
}

} // namespace kelpo
