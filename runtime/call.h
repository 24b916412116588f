// Calling script and native code from native code, under protective unwinding records.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// Each returns 1 on success (the value is in interp->result) or 0 on failure (the text is
// in interp->message). `values` are `nvalues` consecutive values, normally an ArgBlock.
int call_value(Interp* interp, const char* name, const Value* fn, int nvalues, const Value* values);
int call_this(Interp* interp, const Value* self, const Value* fn, int nvalues, const Value* values);
int call_method(Interp* interp, const Value* obj, const char* name, int nvalues,
                const Value* values);
int call_method_sym(Interp* interp, const Value* obj, uint32_t sym, int nvalues,
                    const Value* values);

// `new C(args)` for a native class value or a value whose per-tag class constructs: 1 with the
// new object in *out, 0 when C has no construct hook (the caller warns "invalid constructor").
int construct_native(Interp* interp, const Value* ctor, Value* args, Value* out);

} // namespace kelpo
