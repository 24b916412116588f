#include "runtime/error.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/interp.h"
#include "runtime/string_rec.h"

namespace kelpo {

void set_message_v(Interp* interp, const char* format, va_list args) {
    std::vsnprintf(interp->message, kMessageSize, format, args);
}

void set_message(Interp* interp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_message_v(interp, format, args);
    va_end(args);
}

[[noreturn]] void raise_error(Interp* interp) {
    // "Runtime error: " + text, truncated to the buffer.
    static constexpr char kPrefix[] = "Runtime error: ";
    constexpr size_t prefix_len = sizeof kPrefix - 1;
    size_t len = strnlen(interp->message, kMessageSize - 1);
    if (len > kMessageSize - 1 - prefix_len) len = kMessageSize - 1 - prefix_len;
    std::memmove(interp->message + prefix_len, interp->message, len);
    std::memcpy(interp->message, kPrefix, prefix_len);
    interp->message[prefix_len + len] = '\0';
    CatchRecord* rec = interp->catch_chain;
    if (rec && rec->saved_sp) {
        // The thrown value must not itself raise: a failure to build it leaves undefined.
        try {
            make_string_ansi(interp, &rec->thrown, interp->message);
        } catch (...) {
            rec->thrown = make_undefined();
        }
    }
    throw Unwind{};
}

[[noreturn]] void raise_errorf(Interp* interp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_message_v(interp, format, args);
    va_end(args);
    raise_error(interp);
}

void unwind_records_to(Interp* interp, CatchRecord* keep) {
    while (interp->catch_chain && interp->catch_chain != keep) {
        CatchRecord* rec = interp->catch_chain;
        interp->catch_chain = rec->next;
        delete rec;
    }
}

int protect(Interp* interp, ProtectedRoutine routine, void* arg) {
    Value* saved_sp = interp->saved_sp;
    CatchRecord* outer = interp->catch_chain;
    auto* rec = new (std::nothrow) CatchRecord{};
    if (!rec) {
        set_message(interp, "Runtime error: Out of memory");
        return 0;
    }
    rec->next = outer;
    interp->catch_chain = rec;
    int ok = 0;
    try {
        interp->message[0] = '\0';
        interp->result = make_undefined();
        routine(interp, arg);
        ok = 1;
    } catch (const Unwind&) {
        ok = 0;
    } catch (const std::bad_alloc&) {
        set_message(interp, "Runtime error: Out of memory");
        ok = 0;
    }
    unwind_records_to(interp, outer);
    interp->saved_sp = saved_sp;
    return ok;
}

} // namespace kelpo
