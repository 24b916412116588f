/*
 * Starts other programs through posix_spawnp. `launch` starts one and hands its collection to
 * `reap_when_done`. `run_quietly` sends the program's output to /dev/null, polls it until it ends
 * or its time runs out, and returns its exit status. `launch_command_line` splits a command line
 * into arguments first. All three build a fresh SpawnSetup for each start, which gives the child
 * default signal handling and an empty signal mask.
 */
#include "platform/process_launch.h"

#include "platform/child_reaper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelpo::platform {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Options for the started program: default signal handling and no blocked signals (this
// process may ignore SIGPIPE, say, and the program should not inherit that), and only the
// standard descriptors inherited.
class SpawnSetup {
  public:
    // The mask and default sets only take effect with both flags set below; a full default set
    // resets every signal, ignored ones included.
    SpawnSetup() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Only built with glibc 2.34 or later; elsewhere the child inherits every descriptor not
        // marked close-on-exec.
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* attributes() const {
        return &attributes_;
    }
    const posix_spawn_file_actions_t* actions() const {
        return &actions_;
    }

    // The program's standard output and error go to /dev/null.
    void silence() {
        // Descriptor 1 is opened first so that the dup2 copies the new /dev/null onto 2; standard
        // input stays inherited.
        posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

// 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n and a literal
// quote, others stay as they are. Example: x\\"y z" gives one argument, x\y z. A quoted blank
// stays in the argument, "" gives an empty argument, and an unclosed quote runs to the end of the
// line.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // The bound check is needed because the backslashes may have run to the end of the
                // line.
                if (i < line.size() && (quoted || !is_blank(line[i]))) argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

namespace {

// Starts the program; nothing when it cannot be started. glibc's posix_spawnp reports a
// failed exec (no such program, not executable) as its result, and then has already collected
// the failed child itself.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, const SpawnSetup& setup) {
    // posix_spawnp needs a program name, so an empty list or an empty first argument is refused
    // before spawning.
    if (argv.empty() || argv.front().empty()) return std::nullopt;
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, pointers[0], setup.actions(), setup.attributes(), pointers.data(),
                     environ) != 0)
        return std::nullopt;
    return child;
}

} // namespace

bool launch(const std::vector<std::string>& argv) {
    SpawnSetup setup;
    std::optional<pid_t> child = spawn(argv, setup);
    if (!child) return false;
    reap_when_done(*child);
    return true;
}

std::optional<int> run_quietly(const std::vector<std::string>& argv,
                               std::chrono::milliseconds timeout) {
    SpawnSetup setup;
    setup.silence();
    std::optional<pid_t> child = spawn(argv, setup);
    if (!child) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // With WNOHANG a result of 0 means still running; the loop looks again every 5 ms until
        // the deadline.
        pid_t done = waitpid(*child, &status, WNOHANG);
        if (done == *child) break;
        // EINTR retries; any other waitpid failure gives nothing.
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            // On timeout the child is killed and then waited for without WNOHANG, so no zombie is
            // left; the caller sees nothing, as for a failed start.
            kill(*child, SIGKILL);
            while (waitpid(*child, &status, 0) < 0 && errno == EINTR) {
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program ended by a signal gives nothing; a normal exit gives its status, 0 to 255.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

bool launch_command_line(std::string_view command_line) {
    return launch(split_command_line(command_line));
}

} // namespace kelpo::platform
