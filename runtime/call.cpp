/*
 * Lets native code call script functions, native callables and methods. Each public entry packs
 * its arguments into a CallRequest or MethodRequest and runs call_work or method_work under
 * protect. protect catches unwinds and restores the saved stack pointer; call_through instead runs
 * call_work directly, so errors pass on to the enclosing hook's caller. Results land in
 * interp->result and failures in interp->message. Method lookup tries an object's own function
 * member first, then the invoke hook of the value's per-tag class.
 */
#include "runtime/call.h"

#include "runtime/error.h"
#include "runtime/interp.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/symbol.h"

namespace kelpo {

namespace {

struct CallRequest {
    const Value* self;
    const Value* fn;
    int nvalues;
    const Value* values;
    bool ok;
};

void call_work(Interp* interp, void* arg) {
    auto* req = static_cast<CallRequest*>(arg);
    const Value* fn = req->fn;
    // A script function can only run when an executor is installed; without one, a TAG_FUNCTION
    // falls through to the warning.
    if (fn->tag == TAG_FUNCTION && interp->executor) {
        Value self = req->self ? *req->self : make_null();
        interp->executor(interp, &self, fn, req->nvalues, req->values);
        req->ok = true;
        return;
    }
    if (fn->tag == TAG_NATIVE && fn->nat->cls && fn->nat->cls->call) {
        // The native call hook receives no self; the values block is passed as its args array.
        fn->nat->cls->call(interp, fn->nat->cls, fn->nat->data, &interp->result,
                           const_cast<Value*>(req->values));
        req->ok = true;
        return;
    }
    set_message(interp, "Warning: call a undefined function");
    req->ok = false;
}

int run_call(Interp* interp, const Value* self, const Value* fn, int nvalues, const Value* values) {
    Value callee = *fn; // the global slot may move while the call runs
    CallRequest req{self, &callee, nvalues, values, false};
    return protect(interp, call_work, &req) && req.ok;
}

struct MethodRequest {
    const Value* obj;
    uint32_t sym;
    int nvalues;
    const Value* values;
    bool ok;
};

// Calls the invoke hook of `cls`; true when it handled the method.
bool invoke_hook(Interp* interp, NativeClass* cls, void* self, uint32_t sym, const Value* values) {
    if (!cls || !cls->invoke) return false;
    interp->result = make_undefined();
    // Only a return of 1 counts as handled. Resetting interp->result first means a hook that
    // handles the call without writing leaves undefined.
    return cls->invoke(interp, cls, self, sym, &interp->result, const_cast<Value*>(values)) == 1;
}

void method_work(Interp* interp, void* arg) {
    auto* req = static_cast<MethodRequest*>(arg);
    // The receiver is copied, so &obj handed to hooks and the executor points at this local value.
    Value obj = *req->obj;
    bool handled = false;
    switch (obj.tag) {
    case TAG_NATIVE:
        handled = invoke_hook(interp, obj.nat->cls, obj.nat->data, req->sym, req->values);
        break;
    case TAG_OBJECT: {
        Value member;
        if (obj_get(interp, obj.obj, req->sym, &member)) {
            if (member.tag == TAG_FUNCTION && interp->executor) {
                interp->executor(interp, &obj, &member, req->nvalues, req->values);
                req->ok = true;
                return;
            }
            break; // a member that is not a function: unknown method
        }
        // An object without the member falls back to the Object class's hook with the object as
        // receiver, so toString on a plain object reaches object_invoke.
        handled = invoke_hook(interp, interp->classes[TAG_OBJECT], &obj, req->sym, req->values);
        break;
    }
    default:
        // Tags outside the class table have no class and end as an unknown method.
        if (obj.tag < kTagCount)
            handled = invoke_hook(interp, interp->classes[obj.tag], &obj, req->sym, req->values);
        break;
    }
    if (!handled) {
        set_message(interp, "Warning: unknown method \"%s\"", symbol_name(interp, req->sym));
        req->ok = false;
        return;
    }
    req->ok = true;
}

} // namespace

int call_value(Interp* interp, const char* name, const Value* fn, int nvalues,
               const Value* values) {
    if (name) {
        uint32_t id;
        // Interning can raise, so it runs under protect_call; on failure 0 is returned before any
        // call is made.
        if (!protect_call(interp, [&] { id = intern(interp, name); })) return 0;
        // A named function is read from its global slot, which run_call copies before the call
        // starts.
        return run_call(interp, nullptr, &interp->globals[id], nvalues, values);
    }
    return run_call(interp, nullptr, fn, nvalues, values);
}

int call_this(Interp* interp, const Value* self, const Value* fn, int nvalues,
              const Value* values) {
    // A missing self becomes a null value, so run_call always receives a self pointer from this
    // path.
    Value s = self ? *self : make_null();
    return run_call(interp, &s, fn, nvalues, values);
}

int call_method_sym(Interp* interp, const Value* obj, uint32_t sym, int nvalues,
                    const Value* values) {
    MethodRequest req{obj, sym, nvalues, values, false};
    return protect(interp, method_work, &req) && req.ok;
}

int call_method(Interp* interp, const Value* obj, const char* name, int nvalues,
                const Value* values) {
    uint32_t sym;
    // Interning can run out of memory; that is a failure of the call, not an escape.
    if (!protect_call(interp, [&] { sym = intern(interp, name); })) return 0;
    return call_method_sym(interp, obj, sym, nvalues, values);
}

int call_through(Interp* interp, const Value* self, const Value* fn, int nvalues,
                 const Value* values) {
    // The nested run starts at the hook's saved stack pointer and moves it; the hook's own
    // run goes on from there once the call is over, however it ends.
    struct RestoreStack {
        Interp* interp;
        Value* saved_sp;
        ~RestoreStack() { interp->saved_sp = saved_sp; }
    } restore{interp, interp->saved_sp};
    Value callee = *fn; // the global slot may move while the call runs
    CallRequest req{self, &callee, nvalues, values, false};
    // call_work is run without protect here, so the result reset that protect would do is done by
    // hand.
    interp->result = make_undefined();
    call_work(interp, &req);
    return req.ok;
}

int construct_native(Interp* interp, const Value* ctor, Value* args, Value* out) {
    NativeClass* cls = nullptr;
    if (ctor->tag == TAG_NATIVE)
        cls = ctor->nat->cls;
    else if (ctor->tag < kTagCount)
        cls = interp->classes[ctor->tag];
    if (!cls || !cls->construct) return 0;
    // out is preset to undefined so that a construct hook which writes nothing yields undefined.
    out->tag = TAG_UNDEFINED;
    cls->construct(interp, cls, args, out);
    return 1;
}

} // namespace kelpo
