// The interpreter context: one complete, independent script engine.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/symbol.h"
#include "runtime/value.h"

namespace kelpo {

struct NativeClass;
struct HeapChunk;
struct FreeBlock;
struct StringRegExpOps;

constexpr uint32_t IF_CREATION = 1; // passed through to the compiler
constexpr uint32_t IF_WARNINGS = 4; // print "Warning: using undefined variable"

constexpr int kDefaultStackSlots = 4096;
constexpr int kSizeClasses = 20;
constexpr size_t kMessageSize = 1024;
constexpr uint64_t kDefaultGcThreshold = 2097152;
// The least allocation between two collections of the adaptive schedule (see gc_safepoint):
// below it a small heap would be collected for every few objects a loop makes.
constexpr uint64_t kMinGcTrigger = 262144;
constexpr uint64_t kDefaultHeapLimit = uint64_t(1) << 30; // 1 GiB of heap chunks

// Fixed symbol ids interned first by every context.
enum FixedSymbol : uint32_t {
    SYM_PROTO = 0,     // "__proto__"
    SYM_PROTOTYPE = 1, // "prototype"
    SYM_TOSOURCE = 2,  // "toSource"
    SYM_TOSTRING = 3,  // "toString"
    SYM_VALUEOF = 4,   // "valueOf"
};

// Registration of the built-in and host classes happens in one fixed order of steps
// (1-based); each step defines one or more globals. A step whose class is not built is null.
using RegisterFn = void (*)(Interp*);
constexpr int kRegistrationSteps = 52;
struct ClassRegistry {
    std::array<RegisterFn, kRegistrationSteps + 1> steps{}; // index 0 unused
    void set(int step, RegisterFn fn) { steps.at(static_cast<size_t>(step)) = fn; }
};
// The globals each step defines, for documentation and diagnostics.
extern const char* const kRegistrationStepNames[kRegistrationSteps + 1];

namespace platform {
class LoopService;
}

// What the embedding host supplies: its trace output, and the event loop that host classes
// wait on (sockets, timers).
struct HostServices {
    void* context = nullptr;
    // One line of trace output, without a line terminator. Null discards the text.
    void (*trace_line)(void* context, std::string_view line) = nullptr;
    // The host's loop service; null when the host runs no event loop (classes that need one
    // then fail as a machine without the service would).
    platform::LoopService* loop = nullptr;
};

using DebugHook = int (*)(int event, void* data);
// Asked now and then while script code runs (see Interp::budget): null lets it go on, a text
// stops every run of the context with "Script stopped: <text>".
using InterruptHook = const char* (*)(Interp* interp, void* data);
// Backward jumps and calls between two questions to the interrupt hook.
constexpr int32_t kDefaultBudgetInterval = 10000;
// Makes a regular-expression object from an image constant; installed by the RegExp class
// together with its data (Interp::regexp_data), which the factory receives.
using RegExpFactory = void (*)(Interp* interp, void* data, Value* out, const char16_t* pattern,
                               uint32_t length, uint32_t flags);
// Runs a script function value with `self` as this; raises on runtime errors.
using Executor = void (*)(Interp* interp, const Value* self, const Value* fn, int nvalues,
                          const Value* values);

struct Interp {
    void* user = nullptr;
    uint32_t flags = 0;
    uint32_t compiler_options = 0;
    uint32_t compile_flags = 0; // what the engine compiles eval text and script files with
    HostServices host;
    Executor executor = nullptr; // the execution loop
    RegExpFactory make_regexp = nullptr;
    void* regexp_data = nullptr; // the factory's data, owned by whoever installed it
    // The regular-expression forms of the String methods (defined by the compiler's String
    // class), installed by the RegExp class; null: no value counts as a RegExp.
    const StringRegExpOps* string_regexp_ops = nullptr;
    uint64_t serial = 0; // unique per context of the process, never reused

    // Constant pool of all loaded images.
    Value* consts = nullptr;
    uint32_t const_count = 0;
    uint32_t const_cap = 0;
    // Text of string constants: outside the collector, released with the context.
    std::vector<std::unique_ptr<char16_t[]>> const_texts;

    SymbolTable symbols;
    // Global slots by symbol id: every id below globals_cap has one (see ensure_global); ids
    // that code or natives name as globals are always among them.
    Value* globals = nullptr;
    uint32_t globals_cap = 0;

    // The compiler's keyword table, owned through this pointer and freed with the context.
    void* keywords = nullptr;
    void (*keywords_free)(void*) = nullptr;

    int32_t anon_fn_count = 0;

    // Value stack: grows toward lower addresses.
    Value* stack_base = nullptr;
    int32_t stack_slots = 0;
    Value* saved_sp = nullptr;
    const uint32_t* saved_pc = nullptr;

    std::array<NativeClass*, kTagCount> classes{};
    // The symbol "length" once the Array class is registered: its property hook answers it
    // for every array before anything else, which lets the execution loop read it directly.
    uint32_t array_length_sym = UINT32_MAX;

    // Collected heap.
    HeapChunk* chunks = nullptr;
    HeapChunk* large_chunks = nullptr; // one large block each (heap.h)
    std::array<FreeBlock*, kSizeClasses> free_lists{};
    uint32_t free_classes = 0; // bit c: free_lists[c] is not empty
    uint64_t heap_total = 0;
    uint64_t heap_in_use = 0;
    uint64_t heap_free = 0;
    uint64_t gc_threshold = kDefaultGcThreshold;
    // Adaptive schedule: a safepoint collects once the allocation since the last sweep
    // reaches the payload the last sweep kept (heap_live), at least kMinGcTrigger and at
    // most gc_threshold. Off: gc_threshold alone decides (an explicit threshold for tests).
    bool gc_adaptive = true;
    uint64_t heap_live = 0; // payload bytes of the blocks the last sweep kept
    // Most bytes of heap chunks (heap_total) and lasting data (lasting_bytes) the context may
    // grow to; past it an allocation raises "Out of memory". 0: no limit but the C heap's.
    // After such an error the heap may use a reserve beyond the limit until the next sweep
    // (see heap.cpp).
    uint64_t heap_limit = kDefaultHeapLimit;
    // C-heap bytes kept until the context is freed, whatever the script drops: symbols (every
    // name a script makes) and the constants of every loaded image (every eval adds some).
    uint64_t lasting_bytes = 0;
    bool heap_limit_reached = false; // a growth was refused since the last sweep
    bool heap_limit_raising = false; // the limit's own error is being raised
    uint32_t gc_count = 0;
    bool collecting = false;
    int run_depth = 0; // execution-loop runs active on this context
    // When false, arrays never take the dense form (arrays already dense turn sparse at their
    // next change of shape): tests compare both forms' observable orders with it.
    bool dense_arrays = true;
    std::vector<Value> mark_stack; // pending work of the running collection
    // The function values of the frames the execution loop entered, innermost last: a running
    // function's code stays alive even when nothing else refers to it any more (a function that
    // overwrites its own global).
    std::vector<Value> frame_functions;
    // Values native code holds across calls back into script (see TempRoots).
    std::vector<const Value*> temp_roots;
    // C-heap data whose release a sweep defers until every finalizer of that sweep has run
    // (a class's user data outlives the disposal of its instances).
    std::vector<std::pair<void*, void (*)(void*)>> deferred_frees;

    CatchStack catches; // unwinding records, innermost last

    char message[kMessageSize] = {};
    std::string long_diagnostics;
    Value result{};

    DebugHook debug_hook = nullptr;
    void* debug_hook_data = nullptr;

    // Stopping runaway scripts. The execution loop counts backward jumps and calls down from
    // budget; when it runs out, the loop asks interrupt_hook and looks at interrupt_requested
    // (which another thread may set), then starts a new count of budget_interval.
    int32_t budget = kDefaultBudgetInterval;
    int32_t budget_interval = kDefaultBudgetInterval;
    InterruptHook interrupt_hook = nullptr;
    void* interrupt_data = nullptr;
    std::atomic<bool> interrupt_requested{false};
    // A stop is under way: script try blocks do not catch it, and every run of the context
    // ends until the outermost protected entry has returned.
    bool stopping = false;
    std::string stop_reason;
};

// Creates a context and registers the classes of `registry` in step order. Returns null
// when memory runs out or a registration step raised an error.
Interp* interp_new(int stack_slots, void* user, uint32_t flag,
                   const ClassRegistry* registry = nullptr, const HostServices* host = nullptr);
void interp_free(Interp* interp);

// Hands one line to the host's trace output; never raises.
void print_warning(Interp* interp, std::string_view text);
// printf-style convenience over print_warning with a bounded buffer.
void print_warningf(Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The global slot of a name, interned when needed. (Indexing interp->globals with an intern()
// in the same expression would read the array before intern can move it.)
inline Value& global_slot(Interp* interp, std::string_view name) {
    uint32_t id = intern(interp, name);
    return interp->globals[id];
}

// The allocation since the last sweep at which the next safepoint collects.
inline uint64_t gc_trigger(const Interp* interp) {
    if (!interp->gc_adaptive) return interp->gc_threshold;
    // Collecting after as much allocation as survived keeps the heap near twice its live
    // data, and costs a bounded amount of marking per byte allocated.
    return std::min(interp->gc_threshold, std::max(interp->heap_live, kMinGcTrigger));
}

// Whether a safepoint collects now. After a refused growth the next safepoint collects
// whatever the schedule says: the failed code's garbage must go before the reserve beyond the
// heap limit runs out.
inline bool gc_due(const Interp* interp) {
    return interp->heap_in_use >= gc_trigger(interp) || interp->heap_limit_reached;
}

// The highest slot of the value stack: where an empty stack's pointer stands.
inline Value* stack_top_slot(Interp* interp) {
    return interp->stack_base + interp->stack_slots - 1;
}

} // namespace kelpo
