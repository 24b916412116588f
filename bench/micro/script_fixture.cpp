/*
 * Wraps a fresh engine that has already run the given source, then calls its global functions
 * through call_value. Any failure stops the benchmark with the interpreter's message and clears
 * ok_. run_rounds drives it, calling run(per_call) once per benchmark iteration.
 */
#include "bench/micro/script_fixture.h"

#include "runtime/call.h"
#include "runtime/interp.h"

namespace kelpo::bench {

ScriptFixture::ScriptFixture(benchmark::State& state, const std::string& source) : state_(state) {
    EngineOptions options;
    options.flags &= ~ENGINE_WARNINGS;
    engine_ = Engine::create(options);
    if (!engine_) {
        state_.SkipWithError("the engine could not be created");
        return;
    }
    if (engine_->run_text(source) != RunStatus::Ok) {
        state_.SkipWithError(engine_->interp()->message);
        return;
    }
    ok_ = true;
}

bool ScriptFixture::run(int64_t n) {
    Value args[2] = {make_int(1), make_int(n)}; // ArgBlock: count, then the argument
    if (call_value(interp(), "run", nullptr, 2, args)) return true;
    state_.SkipWithError(interp()->message);
    ok_ = false;
    return false;
}

bool ScriptFixture::call(const char* name) {
    // The count slot is 0, so the function receives no arguments.
    Value args[1] = {make_int(0)};
    if (call_value(interp(), name, nullptr, 1, args)) return true;
    state_.SkipWithError(interp()->message);
    ok_ = false;
    return false;
}

void run_rounds(benchmark::State& state, const std::string& source, int64_t per_call) {
    ScriptFixture script(state, source);
    if (!script.ok()) return;
    for (auto _ : state)
        if (!script.run(per_call)) return;
    // For example, 50 iterations of run(100000) report 5,000,000 items; a failed call returns
    // before this line.
    state.SetItemsProcessed(state.iterations() * per_call);
}

} // namespace kelpo::bench
