// The arithmetic and bitwise operators on values: fast integer paths inline, conversions out
// of line.
#pragma once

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

} // namespace kelpo
