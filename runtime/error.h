// Runtime errors and the unwinding records that catch them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <vector>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// One unwinding record. Native-level records (saved_sp null) belong to the protected entry
// points; script-level records are made by OP_TRY.
struct CatchRecord {
    Value thrown{};
    Value* saved_sp = nullptr;
    Value* saved_fp = nullptr;
    const uint32_t* saved_pc = nullptr;
    int32_t catch_offset = 0;
    const void* owner = nullptr; // the loop run that made a script-level record
    size_t frame_functions = 0;  // Interp::frame_functions entries at the try
};

// The unwinding records of a context, innermost last. Their memory counts toward the heap
// limit: code that enters `try` over and over without leaving runs out of memory like any other
// runaway growth instead of taking the C heap.
class CatchStack {
  public:
    bool empty() const { return records_.empty(); }
    size_t depth() const { return records_.size(); }
    // The innermost record, or null.
    CatchRecord* innermost() { return records_.empty() ? nullptr : &records_.back(); }
    // A new innermost record (zeroed); raises "Out of memory" when there is no room.
    CatchRecord& push(Interp* interp);
    // The same without raising: null when there is no room.
    CatchRecord* try_push(Interp* interp);
    void pop() { records_.pop_back(); }
    // Frees every record above `depth`.
    void truncate(size_t depth) {
        records_.resize(depth < records_.size() ? depth : records_.size());
    }
    // Gives the memory of a long stack back once no record is left.
    void release(Interp* interp);

  private:
    bool grow(Interp* interp);

    std::vector<CatchRecord> records_;
    uint64_t charged_ = 0; // bytes counted toward the heap limit
};

// The C++ exception that carries an unwind to the innermost catch record. Native frames in
// between are unwound with their destructors run.
struct Unwind {};

// Raises the runtime error whose text is in interp->message: the message becomes
// "Runtime error: <text>" and control unwinds to the innermost record.
[[noreturn]] void raise_error(Interp* interp);
// raise_error up to the unwinding: the prefix, and the thrown value of a script-level innermost
// record. For code that can continue at that record's catch without unwinding.
void prepare_runtime_error(Interp* interp);
// Stops the running script code: the runtime error "Script stopped: <reason>", which no script
// try catches; it ends every run of the context up to the outermost protected entry.
[[noreturn]] void raise_stop(Interp* interp, const char* reason);
// What the execution loop does when its budget has run out (see Interp::budget): asks the
// host whether to stop, then starts a new count. Raises the stop.
[[gnu::cold]] void budget_expired(Interp* interp);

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

} // namespace kelpo
