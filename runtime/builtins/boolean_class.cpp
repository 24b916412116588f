// The Boolean class: converts to booleans; the per-tag class of boolean values.
#include "runtime/builtins/builtin_classes.h"

#include "runtime/builtins/class_support.h"
#include "runtime/convert.h"

namespace kelpo {

namespace {

// A missing first argument gives false; otherwise the argument goes through to_boolean. Calling
// Boolean and constructing with new both end here, so both produce the same boolean value.
Value boolean_of(Interp* interp, const Value* args) {
    const Value* first = arg_at(args, 1);
    return make_bool(first && to_boolean(interp, first));
}

void boolean_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    *out = boolean_of(interp, args);
}

void boolean_construct(Interp* interp, NativeClass*, Value* args, Value* out) {
    *out = boolean_of(interp, args);
}

// A null self means the method was invoked on the Boolean class object itself. In that case
// toString gives the shared class-object text and valueOf gives the global Boolean class. Any
// other symbol returns 0 unhandled.
int boolean_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value*) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    switch (sym) {
    case SYM_TOSTRING:
        if (!receiver)
            return_text(interp, out, kClassObjectText);
        else
            return_text(interp, out, to_boolean(interp, receiver) ? "true" : "false");
        return 1;
    case SYM_VALUEOF: *out = receiver ? *receiver : global_value(interp, "Boolean"); return 1;
    default: return 0;
    }
}

} // namespace

void register_boolean_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = boolean_call;
    cls->construct = boolean_construct;
    cls->invoke = boolean_invoke;
    register_global_class(interp, "Boolean", cls);
    register_tag_class(interp, TAG_BOOLEAN, cls);
}

} // namespace kelpo
