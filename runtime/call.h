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

// Calls a function value (a script function, or a native value with a `call` hook) from
// inside a native hook, under no record of its own: a throw or runtime error in it goes on to
// the hook's caller as if the hook had raised it, the thrown value unchanged (a script `catch`
// around the hook receives that value). Returns 1 with the value in interp->result, or 0 with
// the text in interp->message when `fn` cannot be called.
int call_through(Interp* interp, const Value* self, const Value* fn, int nvalues,
                 const Value* values);

// `new C(args)` for a native class value or a value whose per-tag class constructs: 1 with the
// new object in *out, 0 when C has no construct hook (the caller warns "invalid constructor").
int construct_native(Interp* interp, const Value* ctor, Value* args, Value* out);

} // namespace kelpo
