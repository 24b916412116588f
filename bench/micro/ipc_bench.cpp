// Starting programs, shared mappings and local calls. The calls go to a server on the main
// thread's event loop while the benchmarks run on another thread.
#include "platform/event_loop.h"
#include "platform/local_call.h"
#include "platform/process_launch.h"
#include "platform/shared_memory.h"

#include <benchmark/benchmark.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelpo::platform;

// The process id makes the name differ between concurrently running copies of this benchmark;
// main's server listens on it and every local_call addresses it.
const std::string identity = "kelpo-ipc-bench-" + std::to_string(getpid());

void BM_LocalCallRoundTrip(benchmark::State& state) {
    // The payload is range(0) bytes of 'x', so Arg(65536) sends 64 KiB per round trip.
    std::vector<uint8_t> block(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        auto answer = local_call(identity, block, std::chrono::seconds(5));
        if (!answer) state.SkipWithError("no answer");
    }
    // Only request bytes are counted: 1000 iterations at Arg(100) report 100,000 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LocalCallRoundTrip)->Arg(100)->Arg(65536)->Arg(1 << 20);

void BM_SharedMappingCreateAndOpen(benchmark::State& state) {
    std::string name = "kelpo-ipc-bench-map-" + std::to_string(getpid());
    for (auto _ : state) {
        auto created = SharedMapping::create(name, 65536);
        // Both handles are locals of the loop body, so they are destroyed before the next
        // iteration creates the same name again.
        auto opened = SharedMapping::open(name);
        if (!created || !opened) state.SkipWithError("no mapping");
        benchmark::DoNotOptimize(opened->bytes().data());
    }
}
BENCHMARK(BM_SharedMappingCreateAndOpen);

void BM_LaunchTrue(benchmark::State& state) {
    for (auto _ : state) {
        if (!launch({"true"})) state.SkipWithError("not started");
    }
}
BENCHMARK(BM_LaunchTrue);

void BM_SplitCommandLine(benchmark::State& state) {
    const std::string line = R"("C:\Program Files\app.exe" -x "a b\" c" d\\\"e "" f\\)";
    for (auto _ : state) benchmark::DoNotOptimize(split_command_line(line));
}
BENCHMARK(BM_SplitCommandLine);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    EventLoop loop;
    auto server = LocalCallServer::listen(
        identity, loop, [](std::span<const uint8_t> block) { return int64_t(block.size()); });
    if (!server) return 1;
    // loop.run() below blocks the main thread while it serves calls, so the benchmarks run here.
    // Posting quit makes it execute on the loop's own thread and lets run() return, after which
    // join completes.
    std::thread runner([&] {
        benchmark::RunSpecifiedBenchmarks();
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
