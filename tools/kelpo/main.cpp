// kelpo: the command-line script tool — run scripts, compile them, look inside images.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/engine.h"
#include "compiler/script_stream.h"
#include "dump.h"
#include "hostobj/net/net_classes.h"
#include "hostobj/system/system_classes.h"
#include "platform/event_loop.h"
#include "platform/loop_service.h"
#include "runtime/error.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace {

using namespace kelpo;

// Exit statuses of the tool. The values 0 to 3 are the run results named at the end of kUsage, and
// 64 covers any malformed command line.
constexpr int kExitOk = 0, kExitCompile = 1, kExitRuntime = 2, kExitFile = 3, kExitUsage = 64;

// Printed to stdout for --help, and to stderr after an error line when an option or the command is
// wrong. Its wording must stay in step with parse_options and command_compile.
const char kUsage[] =
    "usage: kelpo [OPTIONS] run FILE [ARGS...]   run a script file (.kpc image, .kps source, else "
    "probed)\n"
    "       kelpo [OPTIONS] -e TEXT [ARGS...]    run source text\n"
    "       kelpo [OPTIONS] compile FILE.kps [-o FILE.kpc] [--lines] [--listing FILE]\n"
    "       kelpo dump FILE                      disassemble a compiled image\n"
    "\n"
    "options:\n"
    "  --no-warnings        do not warn about undefined variables\n"
    "  --warn-semicolons    warn about inserted semicolons (\"missing ;\")\n"
    "  --warn-newlines      warn about line terminators in string constants\n"
    "  --lines              put a line table into compiled images\n"
    "  --stack N            value stack slots (default 4096)\n"
    "  --gc-threshold N     collect after every N bytes of allocation instead of the adaptive\n"
    "                       schedule (0: collect at every safepoint)\n"
    "  --heap-limit BYTES   most bytes the script heap, names and loaded constants may grow\n"
    "                       to; beyond it a run ends with \"Out of memory\" (default\n"
    "                       1073741824, 1 GiB; 0: no limit)\n"
    "  --time-limit SECONDS stop a script still running after SECONDS (a decimal number);\n"
    "                       the run then ends with \"Script stopped: time limit ...\"\n"
    "\n"
    "run exits with 0 on success, 1 when the source does not compile, 2 on a runtime error or\n"
    "an uncaught throw, 3 when the file cannot be read. Trace output goes to standard output,\n"
    "failures to standard error.\n";

// Filled by parse_options from the words before the command word and applied by make_engine. The
// optionals stay empty unless their option was given, so the engine keeps its own defaults for
// them.
struct Options {
    EngineOptions engine;
    // Bits OR-ed into the engine's compile flags. --warn-semicolons, --warn-newlines and --lines
    // each add their own bit.
    uint32_t extra_compile_flags = 0;
    std::optional<uint64_t> gc_threshold;
    std::optional<uint64_t> heap_limit;
    std::optional<double> time_limit; // seconds
    // Cleared by --no-warnings; make_engine then removes ENGINE_WARNINGS from the engine flags.
    bool warnings = true;
};

// The deadline of --time-limit, asked by the engine's interrupt hook.
struct TimeLimit {
    std::chrono::steady_clock::time_point deadline;
    std::string reason;
};
// One global, so the interrupt hook and RunLoop::run read the same deadline and reason.
// set_time_limit fills it in.
TimeLimit g_time_limit;

// Returns the reason text once the deadline has passed, otherwise nullptr. The pointer points into
// limit->reason, so that string must not change while the interpreter can still call this hook.
const char* check_time_limit(Interp*, void* data) {
    auto* limit = static_cast<TimeLimit*>(data);
    return std::chrono::steady_clock::now() >= limit->deadline ? limit->reason.c_str() : nullptr;
}

// The decimal seconds are converted to the steady clock's own duration. For example, 2.5 gives a
// deadline 2.5 s from now and the reason "time limit of 2.5 seconds reached".
void set_time_limit(Interp* interp, double seconds) {
    g_time_limit.deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
    char text[96];
    std::snprintf(text, sizeof text, "time limit of %g second%s reached", seconds,
                  seconds == 1 ? "" : "s");
    g_time_limit.reason = text;
    // From here on the interpreter can poll check_time_limit, with &g_time_limit as its data.
    interp->interrupt_hook = check_time_limit;
    interp->interrupt_data = &g_time_limit;
}

// Each trace line goes to stdout with a newline added, which keeps trace output apart from
// failures on stderr.
void trace_to_stdout(void*, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Succeeds only when strtod consumes the whole text and the result is finite and above zero. "",
// "3x", "inf", "0" and "-1" all fail, while "1.5" gives 1.5.
bool parse_seconds(const char* text, double& out) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(v) || v <= 0) return false;
    out = v;
    return true;
}

// Base 10, and strtoull must consume the whole text, so "" and "12k" fail.
bool parse_number(const char* text, uint64_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (!*text || *end) return false;
    out = v;
    return true;
}

// Leading options shared by every command; returns the index of the command word, or -1.
int parse_options(int argc, char** argv, Options& o) {
    int i = 1;
    // Scanning stops at the first word not starting with '-'. "-e" also stops it, because "-e" is
    // the command word for source text rather than an option.
    for (; i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "-e") != 0; ++i) {
        std::string a = argv[i];
        uint64_t n;
        double seconds;
        // An option with a value takes the next word (++i) only when that word parses. --stack
        // also needs 64 to 2^26 slots, so "--stack 10" or a missing value falls through to the
        // error branch.
        if (a == "--no-warnings")
            o.warnings = false;
        else if (a == "--warn-semicolons")
            o.extra_compile_flags |= 0x100000;
        else if (a == "--warn-newlines")
            o.extra_compile_flags |= 0x200000;
        else if (a == "--lines")
            o.extra_compile_flags |= 0x4;
        else if (a == "--stack" && i + 1 < argc && parse_number(argv[i + 1], n) && n >= 64 &&
                 n <= (1u << 26))
            o.engine.stack_slots = int32_t(n), ++i;
        else if (a == "--gc-threshold" && i + 1 < argc && parse_number(argv[i + 1], n))
            o.gc_threshold = n, ++i;
        else if (a == "--heap-limit" && i + 1 < argc && parse_number(argv[i + 1], n))
            o.heap_limit = n, ++i;
        else if (a == "--time-limit" && i + 1 < argc && parse_seconds(argv[i + 1], seconds))
            o.time_limit = seconds, ++i;
        else if (a == "--help" || a == "-h") {
            // --help prints the usage and ends the process at once, even when no command follows.
            std::fputs(kUsage, stdout);
            std::exit(kExitOk);
        } else {
            // Reached by any unknown word starting with '-', and by a known option whose value is
            // missing or fails its check.
            std::fprintf(stderr, "kelpo: unknown or incomplete option \"%s\"\n\n%s", a.c_str(),
                         kUsage);
            return -1;
        }
    }
    // Equals argc when no command word follows; main reports that case as a usage error.
    return i;
}

// A script run's event loop: the main script runs first, then the loop runs while a socket
// (or timer) the script left open holds it. It is made before the engine, which closes the
// sockets as it goes.
struct RunLoop {
    // Declared before service, which takes it by reference, so the loop is built first and
    // destroyed last.
    platform::EventLoop loop;
    platform::LoopService service{loop};
    // Set by the error sink when an event handler fails. finish turns it into status 2 once the
    // loop ends.
    bool handler_failed = false;
    const TimeLimit* limit = nullptr; // --time-limit ends the loop too

    // Runs the loop while something holds it; false when the time limit ended it first.
    bool run() {
        // Without a time limit, the loop runs for as long as something holds it.
        if (!limit) {
            service.run_while_held();
            return true;
        }
        // Time left until the deadline, clamped at zero. A deadline that already passed makes the
        // timer fire at once instead of getting a negative delay.
        auto left = std::max(limit->deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
        bool expired = false;
        // The delay is rounded up to whole milliseconds so the timer does not fire before the
        // deadline. Its callback records the expiry and quits the loop.
        auto timer =
            loop.start_timer(std::chrono::ceil<std::chrono::milliseconds>(left), false, [&] {
                expired = true;
                loop.quit();
            });
        service.run_while_held();
        // The timer is stopped whether it fired or not, because its callback captures locals of
        // this call by reference.
        loop.stop_timer(timer);
        return !expired;
    }

    RunLoop() {
        // Handler failures go to stderr after stdout is flushed, so trace lines written earlier
        // appear first.
        service.set_error_sink([this](std::string_view text) {
            std::fflush(stdout);
            std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
            handler_failed = true;
        });
    }
};

// loop is null for compile, which runs no script. The parsed options are laid over the engine's
// defaults.
std::unique_ptr<Engine> make_engine(const Options& o, platform::LoopService* loop = nullptr) {
    HostServices host;
    host.trace_line = trace_to_stdout;
    host.loop = loop;
    EngineOptions eo = o.engine;
    if (!o.warnings) eo.flags &= ~ENGINE_WARNINGS;
    ClassRegistry classes;
    register_system_classes(classes);
    register_net_classes(classes);
    auto engine = Engine::create(eo, &classes, &host);
    if (!engine) {
        std::fprintf(stderr, "kelpo: the script engine could not be created\n");
        return nullptr;
    }
    // The extra flags are added to the engine's compile flags rather than replacing them.
    engine->set_compile_flags(engine->compile_flags() | o.extra_compile_flags);
    if (o.gc_threshold) {
        engine->interp()->gc_threshold = *o.gc_threshold;
        engine->interp()->gc_adaptive = false; // an explicit threshold is used as given
    }
    if (o.heap_limit) engine->interp()->heap_limit = *o.heap_limit;
    // The time limit is armed when the engine is made, so its deadline also counts compiling or
    // loading the script.
    if (o.time_limit) set_time_limit(engine->interp(), *o.time_limit);
    return engine;
}

// The script's arguments as the global ARGV: ARGV[0]..ARGV[n-1] and ARGV.length.
void define_argv(Engine& engine, int argc, char** argv) {
    Interp* interp = engine.interp();
    protect_call(interp, [&] {
        PropTable* t = obj_new(interp);
        Value keep = make_object(t);
        // The table goes into the global slot before any element string is made, so it is
        // reachable from the globals while the loop allocates.
        global_slot(interp, "ARGV") = keep;
        for (int i = 0; i < argc; ++i) {
            Value s;
            make_string_ansi(interp, &s, argv[i], std::strlen(argv[i]));
            // Index keys are interned decimal strings. For example, "kelpo run a.kps x y" gives
            // ARGV[0] "x", ARGV[1] "y" and ARGV.length 2.
            obj_put(interp, t, intern(interp, std::to_string(i)), s);
        }
        obj_put(interp, t, intern(interp, "length"), make_int(argc));
    });
}

// Prefers long_diagnostics when it is non-empty, otherwise the short message. Nothing is printed
// when both are empty, and a newline is added when the text lacks one.
void print_diagnostics(Interp* interp) {
    const std::string& text =
        interp->long_diagnostics.empty() ? std::string(interp->message) : interp->long_diagnostics;
    if (text.empty()) return;
    std::fputs(text.c_str(), stderr);
    if (text.back() != '\n') std::fputc('\n', stderr);
}

int finish(Engine& engine, RunStatus status, RunLoop* run_loop = nullptr) {
    // After a main script that succeeded, its open sockets and timers keep it going; a
    // failing event handler is reported where it fails and makes the run fail at the end.
    if (run_loop && status == RunStatus::Ok) {
        // A false return means the deadline ended the loop. It is reported like a runtime error,
        // using the reason from g_time_limit.
        if (!run_loop->run()) {
            std::fflush(stdout);
            std::fprintf(stderr, "Runtime error: Script stopped: %s\n",
                         run_loop->limit->reason.c_str());
            return kExitRuntime;
        }
        // The error sink already printed each handler failure, so only the status is decided here.
        if (run_loop->handler_failed) {
            std::fflush(stdout);
            return kExitRuntime;
        }
    }
    // stdout is flushed so the script's trace output comes before any failure text on stderr.
    std::fflush(stdout);
    switch (status) {
    case RunStatus::Ok: return kExitOk;
    case RunStatus::CompileError: print_diagnostics(engine.interp()); return kExitCompile;
    case RunStatus::FileError:
        // The message is printed as it stands, with no newline added.
        std::fprintf(stderr, "%s", engine.interp()->message);
        return kExitFile;
    case RunStatus::RuntimeError:
        std::fprintf(stderr, "%s\n", engine.interp()->message);
        return kExitRuntime;
    }
    // Reached only by a status outside the cases above.
    return kExitRuntime;
}

// Compiles source (showing its warnings) and runs the image.
int run_source(Engine& engine, const std::optional<std::vector<uint8_t>>& image,
               RunLoop& run_loop) {
    Interp* interp = engine.interp();
    // An empty image means the compile failed; run_loop is not passed, so no event loop runs.
    if (!image) return finish(engine, RunStatus::CompileError);
    // Prints any compile warnings before the script runs.
    print_diagnostics(interp); // warnings of a successful compilation
    return finish(engine, engine.run_image_bytes(image->data(), image->size()), &run_loop);
}

// argv[0] is the script file, and the remaining words become ARGV.
int command_run(const Options& o, int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "kelpo: run needs a file\n");
        return kExitUsage;
    }
    RunLoop run_loop;
    // Only the pointer is taken here; make_engine fills g_time_limit next, and RunLoop::run reads
    // it later.
    if (o.time_limit) run_loop.limit = &g_time_limit;
    auto engine = make_engine(o, &run_loop.service);
    if (!engine) return kExitRuntime;
    // The file name itself is left out of ARGV.
    define_argv(*engine, argc - 1, argv + 1);
    std::string path = argv[0];
    // An unreadable file stops here with status 3, before anything is loaded or compiled.
    switch (script_kind(path)) {
    case ScriptKind::Unreadable:
        std::fprintf(stderr, "kelpo: cannot read %s\n", path.c_str());
        return kExitFile;
    case ScriptKind::Image: return finish(*engine, engine->run_image_file(path), &run_loop);
    case ScriptKind::Source: {
        // The source is opened only to check that it can be read. Failure is reported as
        // FileError, which gives status 3.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (!probe) return finish(*engine, RunStatus::FileError);
        std::fclose(probe);
        return run_source(*engine, compile_file(engine->interp(), path, engine->compile_flags()),
                          run_loop);
    }
    }
    return kExitRuntime;
}

// argv[0] is the source text itself, and the remaining words become ARGV.
int command_eval(const Options& o, int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "kelpo: -e needs source text\n");
        return kExitUsage;
    }
    RunLoop run_loop;
    if (o.time_limit) run_loop.limit = &g_time_limit;
    auto engine = make_engine(o, &run_loop.service);
    if (!engine) return kExitRuntime;
    define_argv(*engine, argc - 1, argv + 1);
    return run_source(*engine, compile_string(engine->interp(), argv[0], engine->compile_flags()),
                      run_loop);
}

// Parses its own words after the command word; --lines is accepted here as well as before the
// command.
int command_compile(const Options& o, int argc, char** argv) {
    std::string input, output, listing;
    uint32_t flags = o.extra_compile_flags;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (a == "--listing" && i + 1 < argc)
            listing = argv[++i];
        else if (a == "--lines")
            flags |= 0x4;
        else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (input.empty() && a[0] != '-')
            input = a;
        else {
            // A second file name or any unknown word ends the command with status 64.
            std::fprintf(stderr, "kelpo: compile: unexpected \"%s\"\n", a.c_str());
            return kExitUsage;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "kelpo: compile needs a source file\n");
        return kExitUsage;
    }
    if (output.empty()) {
        // The last extension is replaced by .kpc, and a dot inside a directory name is ignored.
        // For example, "src.v1/app.kps" gives "src.v1/app.kpc", and "dir.x/app" (dot 3, slash 5)
        // gives "dir.x/app.kpc".
        size_t dot = input.rfind('.'), slash = input.rfind('/');
        output = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                     ? input
                     : input.substr(0, dot);
        output += ".kpc";
    }
    // No event loop is passed, since compiling runs no script.
    auto engine = make_engine(o);
    if (!engine) return kExitRuntime;
    Interp* interp = engine->interp();
    auto source = ScriptStream::open_read(interp, input);
    if (!source) {
        print_diagnostics(interp);
        return kExitFile;
    }
    // The listing path is passed only when --listing was given; the output path is always passed.
    auto image = compile(interp, *source, engine->compile_flags() | flags,
                         listing.empty() ? nullptr : listing.c_str(), output.c_str());
    // Printed on success as well, so warnings are shown too.
    print_diagnostics(interp);
    return image ? kExitOk : kExitCompile;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int i = parse_options(argc, argv, options);
    if (i < 0) return kExitUsage;
    // Options with no command word print the usage to stderr and give status 64.
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::string command = argv[i];
    // rest and args cover only the words after the command word.
    int rest = argc - i - 1;
    char** args = argv + i + 1;
    if (command == "run") return command_run(options, rest, args);
    if (command == "-e") return command_eval(options, rest, args);
    if (command == "compile") return command_compile(options, rest, args);
    if (command == "dump") {
        // dump takes exactly one file. Options given before the command are parsed but not used by
        // it.
        if (rest != 1) {
            std::fprintf(stderr, "kelpo: dump needs one file\n");
            return kExitUsage;
        }
        return kelpo::tool::dump_image_file(args[0], stdout);
    }
    std::fprintf(stderr, "kelpo: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
    return kExitUsage;
}
