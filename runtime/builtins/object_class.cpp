// The Object class: the per-tag class of plain objects and the global "Object".
#include "runtime/builtins/builtin_classes.h"

#include "runtime/builtins/class_support.h"
#include "runtime/convert.h"
#include "runtime/object.h"

namespace kelpo {

namespace {

bool nullish(const Value* v) {
    return v->tag == TAG_UNDEFINED || v->tag == TAG_NULL;
}

void object_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    int64_t n = arg_count(args);
    // With no argument, or a single undefined or null one, a fresh empty object is made; any other
    // call converts the first argument, read at args[1], through to_object.
    if (n == 0 || (n == 1 && nullish(&args[1]))) {
        *out = make_object(obj_new(interp));
        return;
    }
    to_object(interp, &args[1], out);
}

void object_construct(Interp* interp, NativeClass*, Value* args, Value* out) {
    const Value* first = arg_at(args, 1);
    if (!first || nullish(first)) {
        *out = make_object(obj_new(interp));
        return;
    }
    // An object argument is returned as the same object rather than converted or copied.
    if (first->tag == TAG_OBJECT) {
        *out = *first;
        return;
    }
    to_object(interp, first, out);
}

int object_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value*) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    switch (sym) {
    case SYM_TOSTRING:
        // With no receiver the class's own text is returned instead of the instance text.
        return_text(interp, out, receiver ? "[object Object]" : kClassObjectText);
        return 1;
    case SYM_VALUEOF: *out = receiver ? *receiver : global_value(interp, "Object"); return 1;
    case SYM_TOSOURCE:
        if (receiver)
            *out = make_undefined();
        else
            return_text(interp, out, "new Object()");
        return 1;
    // Returning 0 tells the caller the method is not handled; method_work in call.cpp then reports
    // it as an unknown method.
    default: return 0;
    }
}

} // namespace

void register_object_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = object_call;
    cls->construct = object_construct;
    cls->invoke = object_invoke;
    register_global_class(interp, "Object", cls);
    // One class serves both as the global "Object" and as the class of every TAG_OBJECT value;
    // method_work falls back to it for methods an object lacks.
    register_tag_class(interp, TAG_OBJECT, cls);
}

} // namespace kelpo
