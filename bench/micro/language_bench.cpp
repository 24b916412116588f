// Hot paths of the execution loop, each as a small compiled script: dispatch, arithmetic,
// variable access, property access, calls, string concatenation and array elements.
// Items per second are rounds of the loop body per second.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/micro/script_fixture.h"

namespace kelpo::bench {
namespace {

constexpr int64_t kRounds = 100000;

// An empty counting loop: compare, branch, increment, jump.
void Dispatch(benchmark::State& state) {
    run_rounds(state, "function run(n) { var i; for (i = 0; i < n; i++) {} return i; }", kRounds);
}
BENCHMARK(Dispatch);

void IntegerArithmetic(benchmark::State& state) {
    run_rounds(state,
               "function run(n) { var i, x = 1;"
               "  for (i = 0; i < n; i++) x = (x * 3 + i - (i & 7)) % 1000003;"
               "  return x; }",
               kRounds);
}
BENCHMARK(IntegerArithmetic);

void FloatArithmetic(benchmark::State& state) {
    run_rounds(state,
               "function run(n) { var i, x = 0.5;"
               "  for (i = 0; i < n; i++) x = x * 0.999 + i / 3.5 - x * x * 0.001;"
               "  return x; }",
               kRounds);
}
BENCHMARK(FloatArithmetic);

void GlobalVariables(benchmark::State& state) {
    run_rounds(state,
               "g1 = 0; g2 = 1;"
               "function run(n) { var i; for (i = 0; i < n; i++) { g1 = g1 + g2; g2 = g1 - g2; }"
               "  return g1; }",
               kRounds);
}
BENCHMARK(GlobalVariables);

void LocalVariables(benchmark::State& state) {
    run_rounds(state,
               "function run(n) { var i, a = 0, b = 1;"
               "  for (i = 0; i < n; i++) { a = a + b; b = a - b; }"
               "  return a; }",
               kRounds);
}
BENCHMARK(LocalVariables);

// An object with `props` named members p0 … p(n-1); the loop reads the last-made one, which
// a lookup by linear scan finds last.
std::string wide_object(int64_t props) {
    std::string s = "o = {};";
    for (int64_t i = 0; i < props; ++i)
        s += "o.p" + std::to_string(i) + " = " + std::to_string(i) + ";";
    return s;
}

void PropertyGet(benchmark::State& state) {
    int64_t props = state.range(0);
    std::string last = "p" + std::to_string(props - 1);
    run_rounds(state,
               wide_object(props) +
                   "function run(n) { var i, s = 0, x = o;"
                   "  for (i = 0; i < n; i++) s = s + x." +
                   last +
                   ";"
                   "  return s; }",
               kRounds);
}
BENCHMARK(PropertyGet)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

void PropertyPut(benchmark::State& state) {
    int64_t props = state.range(0);
    std::string last = "p" + std::to_string(props - 1);
    run_rounds(state,
               wide_object(props) +
                   "function run(n) { var i, x = o;"
                   "  for (i = 0; i < n; i++) x." +
                   last +
                   " = i;"
                   "  return x; }",
               kRounds);
}
BENCHMARK(PropertyPut)->Arg(1)->Arg(8)->Arg(64)->Arg(512);

// Reads through a string key, as dictionaries do (the name index).
void PropertyByKey(benchmark::State& state) {
    int64_t keys = state.range(0);
    run_rounds(state,
               "d = {}; names = new Array(" + std::to_string(keys) +
                   ");"
                   "for (i = 0; i < names.length; i++) { names[i] = \"key\" + i; d[names[i]] = i; }"
                   "k = names[names.length >> 1];"
                   "function run(n) { var i, s = 0, x = d, key = k;"
                   "  for (i = 0; i < n; i++) s = s + x[key];"
                   "  return s; }",
               kRounds);
}
BENCHMARK(PropertyByKey)->Arg(16)->Arg(1024)->Arg(16384);

void FunctionCalls(benchmark::State& state) {
    run_rounds(state,
               "function add(a, b) { return a + b; }"
               "function run(n) { var i, s = 0; for (i = 0; i < n; i++) s = add(s, i); return s; }",
               kRounds);
}
BENCHMARK(FunctionCalls);

void MethodCalls(benchmark::State& state) {
    run_rounds(
        state,
        "function Counter() { this.count = 0; this.step = 1; this.add = Counter_add; }"
        "function Counter_add(k) { this.count = this.count + k * this.step; return this; }"
        "c = new Counter();"
        "function run(n) { var i, x = c; for (i = 0; i < n; i++) x.add(i); return x.count; }",
        kRounds);
}
BENCHMARK(MethodCalls);

// Native methods of the built-in classes (String here).
void NativeMethodCalls(benchmark::State& state) {
    run_rounds(state,
               "function run(n) { var i, s = 0, t = \"abcdefgh\";"
               "  for (i = 0; i < n; i++) s = s + t.charCodeAt(i & 7);"
               "  return s; }",
               kRounds);
}
BENCHMARK(NativeMethodCalls);

// Builds a string of `pieces` parts with +=; its cost per piece grows with the length when
// every += copies the whole string.
void StringAppend(benchmark::State& state) {
    int64_t pieces = state.range(0);
    run_rounds(state,
               "function run(n) { var i, s = \"\"; for (i = 0; i < n; i++) s += \"ab\"; return "
               "s.length; }",
               pieces);
}
BENCHMARK(StringAppend)->Arg(100)->Arg(10000)->Arg(100000);

void StringConcatenation(benchmark::State& state) {
    run_rounds(
        state,
        "function run(n) { var i, s, t = 0;"
        "  for (i = 0; i < n; i++) { s = \"item\" + i + \":\" + (i & 15); t = t + s.length; }"
        "  return t; }",
        kRounds);
}
BENCHMARK(StringConcatenation);

// Reads and writes of elements of an array of `length` elements, spread over the array.
void ArrayElements(benchmark::State& state) {
    int64_t length = state.range(0);
    run_rounds(state,
               "a = new Array(" + std::to_string(length) +
                   ");"
                   "for (i = 0; i < a.length; i++) a[i] = i;"
                   "function run(n) { var i, s = 0, x = a, m = x.length, j = 0;"
                   "  for (i = 0; i < n; i++) { s = s + x[j]; x[j] = i; j = j + 7; if (j >= m) j = "
                   "j - m; }"
                   "  return s; }",
               kRounds);
}
BENCHMARK(ArrayElements)->Arg(16)->Arg(1000)->Arg(100000);

void ArrayPush(benchmark::State& state) {
    int64_t length = state.range(0);
    run_rounds(
        state,
        "function run(n) { var i, a = []; for (i = 0; i < n; i++) a.push(i); return a.length; }",
        length);
}
BENCHMARK(ArrayPush)->Arg(100)->Arg(10000);

} // namespace
} // namespace kelpo::bench
