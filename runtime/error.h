// Runtime errors and the unwinding records that catch them.
#pragma once

#include <cstdarg>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// One unwinding record. Native-level records (saved_sp null) belong to the protected entry
// points; script-level records are made by OP_TRY.
struct CatchRecord {
    CatchRecord* next = nullptr;
    Value thrown{};
    Value* saved_sp = nullptr;
    Value* saved_fp = nullptr;
    const uint32_t* saved_pc = nullptr;
    int32_t catch_offset = 0;
    const void* owner = nullptr; // the loop run that made a script-level record
};

// The C++ exception that carries an unwind to the innermost catch record. Native frames in
// between are unwound with their destructors run.
struct Unwind {};

// Raises the runtime error whose text is in interp->message: the message becomes
// "Runtime error: <text>" and control unwinds to the innermost record.
[[noreturn]] void raise_error(Interp* interp);
// Formats the text into the message (bounded) and raises it.
[[noreturn]] void raise_errorf(Interp* interp, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Bounded formatting into the message buffer (no prefix).
void set_message(Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_message_v(Interp* interp, const char* format, va_list args);

// Runs `routine(interp, arg)` under a native-level record: 1 on success, 0 when an error or
// a throw unwound to the record (the text is then in interp->message).
using ProtectedRoutine = void (*)(Interp* interp, void* arg);
int protect(Interp* interp, ProtectedRoutine routine, void* arg);

// The same for any callable, for C++ callers.
template <typename F> int protect_call(Interp* interp, F&& work) {
    return protect(
        interp, [](Interp*, void* p) { (*static_cast<F*>(p))(); }, &work);
}

// Frees every record above `keep` (exclusive) and makes `keep` the innermost.
void unwind_records_to(Interp* interp, CatchRecord* keep);

} // namespace kelpo
