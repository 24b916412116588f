/*
 * Tests split_command_line against Windows quoting rules. launch and launch_command_line are
 * tested by starting scripts that write what they saw into a private temporary directory. The
 * checks cover exact arguments, the child's open descriptors and signal state, refusal of programs
 * that cannot start, and the collecting of ended launched children without taking the status of
 * children forked elsewhere.
 */
#include "platform/private_temp_dir.h"
#include "platform/process_launch.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace kelpo::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsQuotingRules) {
    struct Case {
        const char* line;
        Args expected;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t\ta  ", {"prog", "a"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"("" "")", {"", ""}},
        {R"(a\"b)", {"a\"b"}},       // odd: literal quote
        {R"(a\\"b c")", {"a\\b c"}}, // even: half the backslashes, the quote groups
        {R"(a\\\"b)", {"a\\\"b"}},   // 3: one backslash and a literal quote
        {R"(a\\\\"b")", {"a\\\\b"}}, // 4: two backslashes, quotes group
        {R"(C:\dir\file.txt)", {"C:\\dir\\file.txt"}}, // not before a quote: literal
        {R"(a\\ b\)", {"a\\\\", "b\\"}},               // trailing backslashes stay
        {R"("C:\path with\\" x)", {"C:\\path with\\", "x"}},
        {R"("unterminated arg)", {"unterminated arg"}},
        {R"(")", {""}},
        {"\"tab\there\"\tnext", {"tab\there", "next"}},
        {R"("a"b"c")", {"abc"}},
        {R"(\"quoted\")", {"\"quoted\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.expected) << c.line;
}

// Waits for `path` to appear (the launched program renames its output into place).
std::string wait_for_file(const fs::path& path) {
    // Polls every 5 ms for up to 10 seconds. On timeout it records a failure and returns empty
    // text, so the caller's comparison still shows what was expected.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
        if (fs::exists(path)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    ADD_FAILURE() << "no output at " << path;
    return {};
}

// Writes a script that records its arguments (after the first, the output path), each ended
// by a NUL.
fs::path argument_recorder(const fs::path& dir) {
    fs::path script = dir / "record args.sh";
    // printf '%s\0' ends each argument with a NUL, which no argument can contain, so empty
    // arguments and newlines survive. The mv makes the output appear only once it is whole.
    std::ofstream(script) << "#!/bin/sh\nout=$1\nshift\nprintf '%s\\0' \"$@\" > \"$out.tmp\" "
                             "&& mv \"$out.tmp\" \"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

std::string nul_ended(const Args& args) {
    std::string text;
    for (const std::string& arg : args) text += arg + '\0';
    return text;
}

TEST(Launch, ProgramReceivesExactlyTheArguments) {
    auto dir = PrivateTempDir::create();
    fs::path script = argument_recorder(dir.path());
    fs::path out = dir.path() / "out";
    // Each argument would be changed or split by a shell, so an exact match shows that no shell
    // stands between launch and the program.
    Args args = {"", "two words", "quote\"inside", "back\\slash", "$HOME", "*", "new\nline"};
    Args argv = {script.string(), out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(launch(argv));
    EXPECT_EQ(wait_for_file(out), nul_ended(args));
}

TEST(Launch, CommandLineIsSplitWithoutAShellAndFoundInPath) {
    auto dir = PrivateTempDir::create();
    fs::path script = argument_recorder(dir.path());
    fs::path out = dir.path() / "out";
    // sh is found through PATH. c\"d yields c"d, while e\\f has no quote after its backslashes, so
    // both backslashes stay. $(true) and ;| arrive as plain text.
    std::string line =
        "sh \"" + script.string() + "\" \"" + out.string() + R"(" "a b" c\"d "" e\\f $(true) ;|)";
    ASSERT_TRUE(launch_command_line(line));
    EXPECT_EQ(wait_for_file(out), nul_ended({"a b", "c\"d", "", "e\\\\f", "$(true)", ";|"}));
}

TEST(Launch, ProgramGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
    auto dir = PrivateTempDir::create();
    fs::path out = dir.path() / "out";
    // Opened without O_CLOEXEC, so this descriptor reaches the child unless launch closes it. The
    // check for 3 or more keeps it off the standard three.
    int inherited = open("/dev/null", O_RDONLY); // no close-on-exec
    ASSERT_GE(inherited, 3);
    sigset_t usr1, old_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // SIGUSR1 is blocked and SIGPIPE ignored in the parent only around the launch. Both are
    // restored before any assertion can return early.
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    auto old_pipe = signal(SIGPIPE, SIG_IGN);
    // Seen by commands the shell runs (the shell itself keeps a descriptor of its own and
    // blocks signals while it waits); ls adds the descriptor it lists /proc/self/fd with.
    std::string tmp = "'" + out.string() + ".tmp'";
    std::string script = "ls /proc/self/fd > " + tmp +
                         "; grep -E '^Sig(Blk|Ign)' /proc/self/status >> " + tmp + "; mv " + tmp +
                         " '" + out.string() + "'";
    bool started = launch({"sh", "-c", script});
    signal(SIGPIPE, old_pipe);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    close(inherited);
    ASSERT_TRUE(started);
    std::istringstream seen(wait_for_file(out));
    std::string line, fds, blocked, ignored;
    while (std::getline(seen, line)) {
        // Status lines hold an eight-character prefix and then a hex mask. Every other line is a
        // descriptor number from ls.
        if (line.rfind("SigBlk:\t", 0) == 0)
            blocked = line.substr(8);
        else if (line.rfind("SigIgn:\t", 0) == 0)
            ignored = line.substr(8);
        else
            fds += line + " ";
    }
    EXPECT_EQ(fds, "0 1 2 3 ");
    EXPECT_EQ(blocked, "0000000000000000");
    ASSERT_FALSE(ignored.empty());
    // Bit SIGPIPE-1 of the ignored mask stands for SIGPIPE.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(Launch, FailsWhenNothingCanBeStarted) {
    auto dir = PrivateTempDir::create();
    fs::path not_executable = dir.path() / "data.txt";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    // Each call must return false at once: an empty argv, an empty name, a name not on PATH, a
    // missing path, a file without execute bits and a directory.
    EXPECT_FALSE(launch({}));
    EXPECT_FALSE(launch({""}));
    EXPECT_FALSE(launch({"kelpo-no-such-program-anywhere", "x"}));
    EXPECT_FALSE(launch({(dir.path() / "missing").string()}));
    EXPECT_FALSE(launch({not_executable.string()}));
    EXPECT_FALSE(launch({dir.path().string()})); // a folder
    EXPECT_FALSE(launch_command_line("   "));
    EXPECT_FALSE(launch_command_line("\"kelpo no such program\" arg"));
}

// True while this process has a child that ended and was not collected, or any child at all
// when `any` is set. Looks without collecting anything.
bool has_child(bool any) {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable and WNOHANG returns at once. info is zeroed, so si_pid
    // stays 0 when children exist but none has ended.
    int options = WEXITED | WNOHANG | WNOWAIT;
    if (waitid(P_ALL, 0, &info, options) != 0) return false; // ECHILD: no children
    return any || info.si_pid != 0;
}

TEST(Launch, EndedProgramsAreCollectedSoNoZombieRemains) {
    // There are no children at the start, so any child seen later came from these launches.
    ASSERT_FALSE(has_child(true));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(launch({"true"}));
    // The sleeping child ends only while the loop polls, so collection must also cover a child
    // that ends late.
    ASSERT_TRUE(launch({"sleep", "0.3"}));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (has_child(true) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(has_child(true)) << "a launched program was left uncollected";
}

TEST(Launch, ChildrenStartedElsewhereKeepTheirStatus) {
    // This child is forked here and exits with 42. If launch's collecting reaped it, waitpid would
    // find no such child.
    pid_t own = fork();
    if (own == 0) _exit(42);
    ASSERT_TRUE(launch({"true"}));
    ASSERT_TRUE(launch({"sleep", "0.1"}));
    int status = 0;
    ASSERT_EQ(waitpid(own, &status, 0), own);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

} // namespace
