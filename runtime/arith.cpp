/*
 * Carries out the interpreter's arithmetic, string joining, bitwise and shift operators on tagged
 * values, each writing its result over the first operand. Two integers stay integers and wrap on
 * overflow, the NaN tag spreads through arithmetic, and other mixes give floats; operands that are
 * not numbers are converted in place first.
 */
#include "runtime/arith.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/convert.h"
#include "runtime/memory.h"
#include "runtime/opcodes.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

// Converts a non-numeric operand in place.
void numeric_in_place(Interp* interp, Value* v) {
    // The conversion goes into a temporary that is then copied over the operand, so the caller's
    // slot holds the numeric value afterwards.
    if (!is_numeric_tag(v->tag)) {
        Value n;
        to_number(interp, v, &n);
        *v = n;
    }
}

// Only integer and float tags can be zero; the NaN tag never is.
bool is_zero(const Value& v) {
    return (v.tag == TAG_INTEGER && v.i == 0) || (v.tag == TAG_FLOAT && v.d == 0.0);
}
bool is_inf(const Value& v) {
    return v.tag == TAG_FLOAT && std::isinf(v.d);
}

int64_t as_int64(Interp* interp, const Value* v) {
    return v->tag == TAG_INTEGER ? v->i : to_int64(interp, v);
}

} // namespace

namespace {

// An integer's decimal text as UTF-16 units in `buf`, the form to_string gives it.
std::u16string_view integer_units(int64_t value, char16_t (&buf)[24]) {
    // 24 characters hold any int64, the longest being the 20 of -9223372036854775808, so to_chars
    // cannot run out and its error code is not needed.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    size_t n = static_cast<size_t>(end - digits);
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char16_t>(digits[i]);
    return std::u16string_view(buf, n);
}

} // namespace

bool op_concat(Interp* interp, Value* a, Value* b) {
    // With neither operand a string this returns false and op_add adds numerically; with either
    // one a string, + always joins, so "a" + 1 gives "a1".
    if (a->tag != TAG_STRING && b->tag != TAG_STRING) return false;
    // Integers, the common case ("key" + i), join without a string of their own.
    char16_t buf[24];
    Value out;
    if (b->tag == TAG_INTEGER) {
        string_concat(interp, &out, a->s, string_view_of(a->s), integer_units(b->i, buf));
        *a = out;
        return true;
    }
    if (a->tag == TAG_INTEGER) {
        string_concat(interp, &out, nullptr, integer_units(a->i, buf), string_view_of(b->s));
        *a = out;
        return true;
    }
    // Convert the other operand in place so that a collection in a nested run keeps it.
    if (a->tag != TAG_STRING) {
        Value s;
        to_string(interp, a, &s);
        *a = s;
    }
    if (b->tag != TAG_STRING) {
        Value s;
        to_string(interp, b, &s);
        *b = s;
    }
    // a and b stay on the stack (rooted) until the new record is complete.
    string_concat(interp, &out, a->s, string_view_of(a->s), string_view_of(b->s));
    *a = out;
    return true;
}

void op_add(Interp* interp, Value* a, Value* b) {
    if (op_concat(interp, a, b)) return;
    numeric_in_place(interp, a);
    numeric_in_place(interp, b);
    // A NaN tag on either side wins; otherwise any float makes the sum a float, e.g. 1 + 0.5 gives
    // 1.5.
    if (a->tag == TAG_NAN || b->tag == TAG_NAN)
        *a = make_nan();
    else if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER)
        *a = make_int(wrap_add(a->i, b->i));
    else
        *a = make_float(number_as_double(*a) + number_as_double(*b));
}

void op_sub(Interp* interp, Value* a, Value* b) {
    numeric_in_place(interp, a);
    numeric_in_place(interp, b);
    if (a->tag == TAG_NAN || b->tag == TAG_NAN)
        *a = make_nan();
    else if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER)
        *a = make_int(wrap_sub(a->i, b->i));
    else
        *a = make_float(number_as_double(*a) - number_as_double(*b));
}

// Only two integer operands multiply as integers; any operand that needs converting makes
// the product a float, whatever the conversion gives.
void op_mul(Interp* interp, Value* a, Value* b) {
    if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
        *a = make_int(wrap_mul(a->i, b->i));
        return;
    }
    numeric_in_place(interp, a);
    numeric_in_place(interp, b);
    // Infinity times zero is caught here so that it yields the NaN tag rather than a float holding
    // an IEEE NaN.
    if (a->tag == TAG_NAN || b->tag == TAG_NAN)
        *a = make_nan();
    else if ((is_inf(*a) && is_zero(*b)) || (is_zero(*a) && is_inf(*b)))
        *a = make_nan();
    else
        *a = make_float(number_as_double(*a) * number_as_double(*b));
}

void op_div(Interp* interp, Value* a, Value* b) {
    numeric_in_place(interp, a);
    numeric_in_place(interp, b);
    if (a->tag == TAG_NAN || b->tag == TAG_NAN) {
        *a = make_nan();
        return;
    }
    // Division always gives a float, even 7 / 2, which is 3.5. 0/0 and ∞/∞ give the NaN tag, ∞/0
    // keeps the dividend, and other division by zero follows IEEE, so 1/0 is +∞.
    double x = number_as_double(*a), y = number_as_double(*b);
    if ((std::isinf(x) && std::isinf(y)) || (x == 0 && y == 0))
        *a = make_nan();
    else if (std::isinf(x) && y == 0)
        *a = make_float(x);
    else
        *a = make_float(x / y);
}

void op_mod(Interp* interp, Value* a, Value* b) {
    if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
        // C++ % takes the dividend's sign: -7 % 3 gives -1. A zero divisor gives the NaN tag.
        if (b->i == 0)
            *a = make_nan();
        else if (b->i == -1)
            *a = make_int(0); // also INT64_MIN % -1, which would trap
        else
            *a = make_int(a->i % b->i);
        return;
    }
    numeric_in_place(interp, a);
    numeric_in_place(interp, b);
    if (a->tag == TAG_NAN || b->tag == TAG_NAN || is_inf(*a) || is_zero(*b)) {
        *a = make_nan();
        return;
    }
    // x mod infinity is x and zero mod a non-zero finite value is zero, so the dividend is left as
    // it is: 5 % infinity stays 5.
    if (is_inf(*b) || is_zero(*a)) return; // the dividend unchanged
    if (a->tag == TAG_INTEGER && b->tag == TAG_INTEGER) {
        *a = make_int(b->i == -1 ? 0 : a->i % b->i);
        return;
    }
    *a = make_float(std::fmod(number_as_double(*a), number_as_double(*b)));
}

void op_neg(Interp* interp, Value* a) {
    numeric_in_place(interp, a);
    if (a->tag == TAG_INTEGER)
        *a = make_int(wrap_neg(a->i));
    else if (a->tag == TAG_FLOAT)
        *a = make_float(-a->d);
    else
        *a = make_nan();
}

// Both sides are read as int64 without being converted in place; any op other than OP_BITAND and
// OP_BITOR gives XOR.
void op_bitwise(Interp* interp, int op, Value* a, Value* b) {
    int64_t x = as_int64(interp, a), y = as_int64(interp, b);
    int64_t r = op == OP_BITAND ? (x & y) : op == OP_BITOR ? (x | y) : (x ^ y);
    *a = make_int(r);
}

void op_shift(Interp* interp, int op, Value* a, Value* b) {
    if (op == OP_USHR) {
        int64_t x = to_int64(interp, a);
        int32_t count = to_int32(interp, b);
        if (count == 0) {
            *a = make_int(x);
            return;
        }
        // Only the low 8 bits of the count matter: 257 shifts by 1, and counts 64 to 255 give 0.
        // Example: -1 >>> 60 gives 15.
        unsigned c = static_cast<unsigned>(count) & 0xFF;
        *a = make_int(c >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(x) >> c));
        return;
    }
    int64_t x = as_int64(interp, a);
    uint32_t low = b->tag == TAG_INTEGER ? static_cast<uint32_t>(b->i)
                                         : static_cast<uint32_t>(to_int32(interp, b));
    // Left and signed right shifts mask the count the same way. Bits shifted out at the top are
    // dropped, so 1 << 63 gives INT64_MIN; a signed right shift keeps the sign, so -8 >> 1 is -4,
    // and 64 or more gives -1 for negatives and 0 otherwise.
    unsigned c = low & 0xFF;
    if (op == OP_SHL)
        *a = make_int(c >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(x) << c));
    else
        *a = make_int(c >= 64 ? (x < 0 ? -1 : 0) : (x >> c));
}

} // namespace kelpo
