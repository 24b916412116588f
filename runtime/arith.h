// The arithmetic and bitwise operators on values: fast integer paths inline, conversions out
// of line.
#pragma once

#include "runtime/opcodes.h"
#include "runtime/value.h"

namespace kelpo {

struct Interp;

// Each takes its operands in the slots `a` and `b` (which may be overwritten by converted
// values, keeping them reachable) and writes the result to *a.
void op_add(Interp* interp, Value* a, Value* b);
void op_sub(Interp* interp, Value* a, Value* b);
void op_mul(Interp* interp, Value* a, Value* b);
void op_div(Interp* interp, Value* a, Value* b);
void op_mod(Interp* interp, Value* a, Value* b);
void op_neg(Interp* interp, Value* a);
void op_bitwise(Interp* interp, int op, Value* a, Value* b); // op: OP_BITAND, OP_BITOR, OP_BITXOR
void op_shift(Interp* interp, int op, Value* a, Value* b);   // op: OP_SHL, OP_SHR, OP_USHR
// String concatenation of two values, at least one a string; true when it concatenated.
bool op_concat(Interp* interp, Value* a, Value* b);

// Inline paths of the execution loop for two numbers, each an integer or a float: the same
// results the full operations give, or false (nothing changed) for every other case,
// including any result that would be NaN (those take the full rules).
inline bool number_pair(const Value* a, const Value* b, double* x, double* y) {
    if (a->tag == TAG_FLOAT)
        *x = a->d;
    else if (a->tag == TAG_INTEGER)
        *x = static_cast<double>(a->i);
    else
        return false;
    if (b->tag == TAG_FLOAT)
        *y = b->d;
    else if (b->tag == TAG_INTEGER)
        *y = static_cast<double>(b->i);
    else
        return false;
    return true;
}

inline bool fast_float_result(Value* a, double r) {
    if (r != r) return false;
    *a = make_float(r);
    return true;
}

// a + b, a - b, a * b with at least one float operand (integer pairs have their own path).
inline bool fast_float_arith(int op, Value* a, const Value* b) {
    double x, y;
    if (!number_pair(a, b, &x, &y)) return false;
    switch (op) {
    case OP_ADD: return fast_float_result(a, x + y);
    case OP_SUB: return fast_float_result(a, x - y);
    case OP_MUL: return fast_float_result(a, x * y);
    case OP_DIV: return y != 0 && fast_float_result(a, x / y);
    default: return false;
    }
}

} // namespace kelpo
