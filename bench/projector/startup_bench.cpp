// Cold start of a packed projector, offscreen: from exec to the Initialize script's first trace
// line, to the movie's first frame (its frame actions trace), and to the exit when that frame
// asks to quit (the window has been shown and painted by then). The projector is packed once
// with kelpo-pack from a small movie and script.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A movie of one frame that traces "frame" and asks to quit: header, background, DoAction
// (push "frame", trace, getURL "FSCommand:quit"), ShowFrame, End.
std::vector<uint8_t> quitting_movie() {
    std::vector<uint8_t> body = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, // RECT
                                 0x00, 0x0C, 0x01, 0x00}; // rate, frames
    auto tag = [&](unsigned code, const std::vector<uint8_t>& data) {
        body.push_back(uint8_t((code << 6 | data.size()) & 0xFF));
        body.push_back(uint8_t((code << 6 | data.size()) >> 8));
        body.insert(body.end(), data.begin(), data.end());
    };
    tag(9, {0x10, 0x60, 0x30});
    std::vector<uint8_t> actions = {0x96, 0x07, 0x00, 0x00, 'f', 'r', 'a', 'm', 'e', 0x00, 0x26};
    std::string url = "FSCommand:quit";
    actions.push_back(0x83);
    actions.push_back(uint8_t(url.size() + 2));
    actions.push_back(0);
    actions.insert(actions.end(), url.begin(), url.end());
    actions.push_back(0);
    actions.push_back(0);
    actions.push_back(0);
    tag(12, actions);
    tag(1, {});
    body.push_back(0), body.push_back(0);
    std::vector<uint8_t> movie = {'F', 'W', 'S', 6};
    uint32_t length = uint32_t(body.size() + 8);
    for (int i = 0; i < 4; ++i) movie.push_back(uint8_t(length >> (8 * i)));
    movie.insert(movie.end(), body.begin(), body.end());
    return movie;
}

struct Projector {
    fs::path dir;
    fs::path exe;
    Projector() {
        dir = fs::temp_directory_path() / ("kelpo-startup-bench-" + std::to_string(getpid()));
        fs::create_directories(dir / "tmp");
        auto movie = quitting_movie();
        std::ofstream(dir / "movie.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
        std::ofstream(dir / "init.kps") << "trace('init');\n";
        std::ofstream(dir / "bench.ini") << "[project]\nid = KelpoBench/Startup\n"
                                            "[movies]\nmovie = movie.swf\n"
                                            "[scripts]\nINITIALIZE = init.kps\n";
        exe = dir / "projector";
        std::string command = std::string(KELPO_PACK_TOOL) + " --base " + KELPO_PROJECTOR + " -o " +
                              exe.string() + " " + (dir / "bench.ini").string();
        if (std::system(command.c_str()) != 0) std::abort();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        setenv("KELPO_REGISTRY", (dir / "registry.sqlite3").c_str(), 1);
    }
    ~Projector() { fs::remove_all(dir); }
};

// Times (seconds after exec) at which "init" and "frame" were read, and the exit.
struct Marks {
    double init = 0, frame = 0, exit = 0;
};

Marks run_once(const Projector& p) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = p.exe.string();
    char* argv[] = {path.data(), nullptr};
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Marks m;
    std::string seen;
    char buffer[256];
    ssize_t n;
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, size_t(n));
        if (!m.init && seen.find("init\n") != std::string::npos) m.init = since();
        if (!m.frame && seen.find("frame\n") != std::string::npos) m.frame = since();
    }
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    m.exit = since();
    return m;
}

void Startup(benchmark::State& state, double Marks::*mark) {
    static Projector projector;
    for (auto _ : state) state.SetIterationTime(run_once(projector).*mark);
}

BENCHMARK_CAPTURE(Startup, to_initialize_trace, &Marks::init)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, to_first_frame_actions, &Marks::frame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Startup, to_exit_after_first_frame_shown, &Marks::exit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
