// An engine with a compiled script whose global function `run(n)` does n rounds of the
// operation being measured. Calling it from the benchmark loop keeps each nested run long,
// so the per-call costs (frame set-up, the collection that ends every run) stay small beside
// the work unless a benchmark measures exactly them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "compiler/engine.h"

namespace kelpo::bench {

class ScriptFixture {
  public:
    // Runs `source` (which defines `run`); on failure the benchmark is skipped with the text.
    ScriptFixture(benchmark::State& state, const std::string& source);

    // Calls run(n); false (and the benchmark skipped) when the call fails.
    bool run(int64_t n);
    // Calls the global function `name` without arguments.
    bool call(const char* name);

    Interp* interp() const { return engine_->interp(); }
    bool ok() const { return ok_; }

  private:
    benchmark::State& state_;
    std::unique_ptr<Engine> engine_;
    bool ok_ = false;
};

// Runs `run(per_call)` once per benchmark iteration and reports items per second.
void run_rounds(benchmark::State& state, const std::string& source, int64_t per_call);

} // namespace kelpo::bench
