// Allocation and collection: short-lived objects made by scripts, full collections of a heap
// of a given size, and calls from native code into script (a host's call ends with a full
// collection, so its cost grows with the live heap; a comparator's nested call should not).
#include <string>

#include <benchmark/benchmark.h>

#include "bench/micro/script_fixture.h"
#include "runtime/call.h"
#include "runtime/heap.h"
#include "runtime/interp.h"

namespace kelpo::bench {
namespace {

constexpr int64_t kRounds = 100000;

// A script that keeps `objects` small objects alive in the global `live`.
std::string live_heap(int64_t objects) {
    return "live = new Array(" + std::to_string(objects) +
           ");"
           "for (i = 0; i < live.length; i++) live[i] = {value: i, next: null};";
}

void AllocateObjects(benchmark::State& state) {
    run_rounds(
        state,
        "function Node(v, next) { this.value = v; this.next = next; }"
        "function run(n) { var i, keep = null;"
        "  for (i = 0; i < n; i++) { keep = new Node(i, null); if ((i & 63) == 0) keep = null; }"
        "  return i; }",
        kRounds);
}
BENCHMARK(AllocateObjects);

void AllocateArrays(benchmark::State& state) {
    run_rounds(state,
               "function run(n) { var i, a; for (i = 0; i < n; i++) a = [i, i + 1, i + 2]; return "
               "a.length; }",
               kRounds);
}
BENCHMARK(AllocateArrays);

// One full collection with `objects` live objects (plus the engine's own heap).
void FullCollection(benchmark::State& state) {
    ScriptFixture script(state, live_heap(state.range(0)));
    if (!script.ok()) return;
    Interp* interp = script.interp();
    for (auto _ : state) gc_collect(interp, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FullCollection)->Arg(0)->Arg(1000)->Arg(100000);

// call_value of a tiny script function from the host, with `objects` live objects: an
// outermost run, which ends with a full collection (event handlers and timers pay it).
void HostCallsScript(benchmark::State& state) {
    ScriptFixture script(state, live_heap(state.range(0)) + "function tiny() { return 1; }");
    if (!script.ok()) return;
    for (auto _ : state)
        if (!script.call("tiny")) return;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HostCallsScript)->Arg(0)->Arg(1000)->Arg(100000);

// Array.sort with a script comparator over `length` numbers, beside `objects` live objects:
// every comparison is a nested run, so its cost shows whether nested runs collect.
void SortWithComparator(benchmark::State& state) {
    int64_t length = state.range(0);
    ScriptFixture script(
        state, live_heap(state.range(1)) +
                   "function cmp(a, b) { return a - b; }"
                   "function run(n) { var a = new Array(n), i, seed = 7;"
                   "  for (i = 0; i < n; i++) { seed = (seed * 16807) % 2147483647; a[i] = seed; }"
                   "  a.sort(cmp); return a[0]; }");
    if (!script.ok()) return;
    for (auto _ : state)
        if (!script.run(length)) return;
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(SortWithComparator)->Args({100, 0})->Args({1000, 0})->Args({1000, 100000});

} // namespace
} // namespace kelpo::bench
