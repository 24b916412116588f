/*
 * Holds the interpreter's error text and its unwinding. Messages are formatted into the fixed
 * interp->message buffer. raise_error prefixes "Runtime error: ", stores the text as the thrown
 * value of the innermost catch record and throws Unwind, which protect catches. protect pushes a
 * CatchRecord, runs the routine, then truncates back to the previous depth and restores saved_sp
 * however the routine ended. The CatchStack charges its capacity to the lasting memory budget and
 * returns it once empty; stop requests travel through budget_expired and raise_stop.
 */
#include "runtime/error.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/heap.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/string_rec.h"

namespace kelpo {

void set_message_v(Interp* interp, const char* format, va_list args) {
    // vsnprintf cuts the text at kMessageSize and terminates it.
    std::vsnprintf(interp->message, kMessageSize, format, args);
}

void set_message(Interp* interp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_message_v(interp, format, args);
    va_end(args);
}

void prepare_runtime_error(Interp* interp) {
    // "Runtime error: " + text, truncated to the buffer.
    static constexpr char kPrefix[] = "Runtime error: ";
    constexpr size_t prefix_len = sizeof kPrefix - 1;
    size_t len = strnlen(interp->message, kMessageSize - 1);
    // Text too long to fit after the prefix loses its tail, so prefix, text and terminator all fit
    // in the buffer.
    if (len > kMessageSize - 1 - prefix_len) len = kMessageSize - 1 - prefix_len;
    // memmove is needed because the text moves within the same buffer it is read from.
    std::memmove(interp->message + prefix_len, interp->message, len);
    std::memcpy(interp->message, kPrefix, prefix_len);
    interp->message[prefix_len + len] = '\0';
    CatchRecord* rec = interp->catches.innermost();
    // The text becomes a thrown value only when the innermost record has a saved stack pointer.
    if (rec && rec->saved_sp) {
        // The thrown value must not itself raise: a failure to build it leaves undefined.
        try {
            make_string_ansi(interp, &rec->thrown, interp->message);
        } catch (...) {
            rec->thrown = make_undefined();
        }
    }
}

[[noreturn]] void raise_error(Interp* interp) {
    prepare_runtime_error(interp);
    throw Unwind{};
}

[[noreturn]] void raise_errorf(Interp* interp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    set_message_v(interp, format, args);
    va_end(args);
    raise_error(interp);
}

bool CatchStack::grow(Interp* interp) {
    constexpr size_t kFirstCapacity = 16;
    // Capacity doubles each time, starting from 16 records.
    size_t capacity = records_.capacity() ? records_.capacity() * 2 : kFirstCapacity;
    // Only the added capacity is charged, on top of what is already charged.
    uint64_t bytes = (capacity - records_.capacity()) * sizeof(CatchRecord);
    if (!try_charge_lasting(interp, bytes)) return false;
    try {
        records_.reserve(capacity);
    } catch (const std::bad_alloc&) {
        // The charge is refunded when reserve fails, so the budget keeps matching the real
        // capacity.
        release_lasting(interp, bytes);
        return false;
    }
    charged_ += bytes;
    return true;
}

CatchRecord* CatchStack::try_push(Interp* interp) {
    // Growing before emplace_back means emplace_back never reallocates beyond the charged
    // capacity.
    if (records_.size() == records_.capacity() && !grow(interp)) return nullptr;
    return &records_.emplace_back();
}

CatchRecord& CatchStack::push(Interp* interp) {
    CatchRecord* rec = try_push(interp);
    // The raising variant, for callers that can unwind; protect uses try_push instead.
    if (!rec) raise_out_of_memory(interp);
    return *rec;
}

[[noreturn]] void raise_stop(Interp* interp, const char* reason) {
    // The comparison avoids assigning the string to itself when budget_expired passes
    // stop_reason's own buffer.
    if (reason != interp->stop_reason.c_str()) interp->stop_reason = reason;
    interp->stopping = true;
    interp->budget = 0; // every run still active stops at its next check
    raise_errorf(interp, "Script stopped: %s", reason);
}

void budget_expired(Interp* interp) {
    // The budget is refilled before anything can raise. A non-positive interval refills to 1, so
    // the next check comes at the next step.
    interp->budget = interp->budget_interval > 0 ? interp->budget_interval : 1;
    if (interp->stopping) raise_stop(interp, interp->stop_reason.c_str());
    // exchange clears the request, so each interrupt is reported only once.
    if (interp->interrupt_requested.exchange(false, std::memory_order_relaxed))
        raise_stop(interp, "interrupted");
    if (interp->interrupt_hook)
        if (const char* reason = interp->interrupt_hook(interp, interp->interrupt_data))
            raise_stop(interp, reason);
}

void CatchStack::release(Interp* interp) {
    constexpr uint64_t kKeptBytes = 64 * sizeof(CatchRecord);
    // Up to 64 records' worth of storage is kept; larger storage is freed only once the stack is
    // empty.
    if (!records_.empty() || charged_ <= kKeptBytes) return;
    // Swapping with an empty vector gives the capacity back, which clear would not.
    std::vector<CatchRecord>().swap(records_);
    release_lasting(interp, charged_);
    charged_ = 0;
}

int protect(Interp* interp, ProtectedRoutine routine, void* arg) {
    Value* saved_sp = interp->saved_sp;
    size_t outer = interp->catches.depth();
    // try_push is used so that running out of memory becomes a return of 0 instead of a throw
    // escaping protect.
    if (!interp->catches.try_push(interp)) {
        set_message(interp, "Runtime error: Out of memory");
        return 0;
    }
    int ok = 0;
    try {
        // The message and result are cleared, so a routine that succeeds without writing them
        // leaves empty text and undefined.
        interp->message[0] = '\0';
        interp->result = make_undefined();
        routine(interp, arg);
        ok = 1;
    } catch (const Unwind&) {
        // The message was already written by whoever threw Unwind.
        ok = 0;
    } catch (const std::bad_alloc&) {
        set_message(interp, "Runtime error: Out of memory");
        ok = 0;
    }
    // Also frees the records of script code an error cut short.
    interp->catches.truncate(outer);
    // Only the outermost protect ends a stop. Nested ones leave stopping set, so the budget of 0
    // keeps stopping the runs still active.
    if (interp->catches.empty()) {
        interp->catches.release(interp);
        interp->stopping = false; // the stop has reached the host
        interp->stop_reason.clear();
    }
    // saved_sp is restored on success and on error alike.
    interp->saved_sp = saved_sp;
    return ok;
}

} // namespace kelpo
