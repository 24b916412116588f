#include "compiler/builtins/function_class.h"

#include <string>

#include "compiler/engine.h"
#include "runtime/builtins/builtin_classes.h"
#include "runtime/builtins/class_support.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

// "function (p1, p2) {body}": string arguments before the last are the parameters (others
// are skipped); the last argument is the body when it is a string.
std::string function_text(const Value* args) {
    int64_t n = arg_count(args);
    std::string text = "function (";
    bool first = true;
    for (int64_t i = 1; i < n; ++i) {
        if (args[i].tag != TAG_STRING) continue;
        if (!first) text += ", ";
        text += string_to_std(&args[i]);
        first = false;
    }
    text += ") {";
    if (n >= 1 && args[n].tag == TAG_STRING) text += string_to_std(&args[n]);
    text += "}";
    return text;
}

void function_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    std::string text = function_text(args);
    int32_t counter = interp->anon_fn_count;
    // The text is compiled with all options off, as a program of its own.
    if (run_text_in(interp, text, 0) != RunStatus::Ok) {
        *out = make_null();
        return;
    }
    *out = global_slot(interp, "@F_" + std::to_string(uint32_t(counter)));
}

void function_construct(Interp* interp, NativeClass* cls, Value* args, Value* out) {
    function_call(interp, cls, nullptr, out, args);
}

int function_invoke(Interp* interp, NativeClass*, void* self, uint32_t sym, Value* out, Value*) {
    auto* receiver = static_cast<Value*>(self);
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        return_text(interp, out, "[object Function]");
        return 1;
    }
    if (sym == SYM_VALUEOF) {
        *out = receiver ? *receiver : global_value(interp, "Function");
        return 1;
    }
    return 0;
}

} // namespace

void register_function_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = function_call;
    cls->construct = function_construct;
    cls->invoke = function_invoke;
    register_global_class(interp, "Function", cls);
    register_tag_class(interp, TAG_FUNCTION, cls);
}

} // namespace kelpo
