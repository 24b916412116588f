// The registry store and the INI engine: writing and then reading 100,000 registry values
// and 10,000 INI keys, one call per value or key, as scripts do. The files go to the temporary
// folder ($TMPDIR): every INI write replaces its file and flushes it to disk, so the INI
// figures depend on that folder's file system (compare TMPDIR=/dev/shm). Rates are of
// wall-clock time, which includes the waits for the disk.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "platform/temp_files.h"

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

// A fresh folder for one benchmark, removed afterwards.
class Scratch {
  public:
    explicit Scratch(const char* name)
        : folder_(temp_folder() + "/kelpo-bench-" + name + "-" + std::to_string(getpid())) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~Scratch() { fs::remove_all(folder_); }
    std::string file(const char* name) const { return folder_ + "/" + name; }

  private:
    std::string folder_;
};

std::string name_of(int64_t i) {
    return "Value " + std::to_string(i);
}

RegistryKey bench_key(RegistryStore& store) {
    RegistryKey key;
    bool created;
    store.create_key(store.root(RootKey::CurrentUser), "Software\\Kelpo Bench", "", kKeyAllAccess,
                     key, created);
    return key;
}

void RegistryWriteThenRead(benchmark::State& state) {
    const int64_t count = state.range(0);
    bool write = state.range(1) == 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch("registry");
        RegistryStore store(scratch.file("registry.sqlite3"));
        RegistryKey key = bench_key(store);
        if (!write)
            for (int64_t i = 0; i < count; ++i)
                store.set_value(key, {name_of(i), kRegDword, "abcd"});
        state.ResumeTiming();
        RegistryValue v;
        for (int64_t i = 0; i < count; ++i) {
            bool ok = write ? store.set_value(key, {name_of(i), kRegDword, "abcd"}).ok()
                            : store.get_value(key, name_of(i), v).ok();
            if (!ok) state.SkipWithError("registry operation failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(write ? "write" : "read");
}
BENCHMARK(RegistryWriteThenRead)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void IniWriteThenRead(benchmark::State& state) {
    const int64_t count = state.range(0);
    bool write = state.range(1) == 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch("ini");
        IniFile ini(scratch.file("bench.ini"));
        if (!write) {
            std::vector<std::string> lines;
            for (int64_t i = 0; i < count; ++i)
                lines.push_back(name_of(i) + "=" + std::to_string(i));
            ini.write_section("Bench", lines);
        }
        state.ResumeTiming();
        for (int64_t i = 0; i < count; ++i) {
            bool ok = write ? ini.write_string("Bench", name_of(i), std::to_string(i))
                            : ini.read_string("Bench", name_of(i)).has_value();
            if (!ok) state.SkipWithError("INI operation failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(write ? "write" : "read");
}
BENCHMARK(IniWriteThenRead)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
