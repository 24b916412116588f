// The kelpo-call tool against a server in the test's own event loop.
#include "platform/call_block.h"
#include "platform/local_call.h"
#include "platform/private_temp_dir.h"
#include "platform/shared_memory.h"
#include "scoped_env.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Passed to posix_spawn so that the tool inherits the XDG_RUNTIME_DIR set by the fixture.
extern char** environ;

namespace {

using namespace kelpo::platform;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class KelpoCall : public ::testing::Test {
  protected:
    // The tool and the server then compute the same socket path inside a private folder, away from
    // any other running instance.
    KelpoCall() { env_.set("XDG_RUNTIME_DIR", runtime_.path().c_str()); }

    // Runs the tool while the loop serves, and collects its output and exit status.
    ToolRun run(const Strings& args) {
        std::string out = runtime_.path() / "out", err = runtime_.path() / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's descriptors 1 and 2 go to files, so that stdout and stderr can be checked
        // after it ends.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        Strings argv = {KELPO_CALL_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        pid_t pid;
        ToolRun result;
        int spawned =
            posix_spawn(&pid, KELPO_CALL_TOOL, &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << KELPO_CALL_TOOL;
            return result;
        }
        bool ended = false;
        int wait_errno = 0;
        auto deadline = std::chrono::steady_clock::now() + 30s;
        // The loop must keep serving while the tool runs, so the child is reaped by polling
        // waitpid from a 2 ms timer instead of blocking.
        auto poll = loop_.start_timer(2ms, true, [&] {
            if (ended) return; // a repeating timer may fire again before the loop looks
            pid_t got = waitpid(pid, &result.status, WNOHANG);
            if (got < 0) wait_errno = errno;
            // Stops on reaping, on a waitpid error other than EINTR, or after 30 seconds, so a
            // hung tool cannot stall the test.
            ended = got == pid || (got < 0 && errno != EINTR) ||
                    std::chrono::steady_clock::now() > deadline;
        });
        loop_.run_until([&] { return ended; });
        loop_.stop_timer(poll);
        EXPECT_EQ(wait_errno, 0) << std::strerror(wait_errno);
        // Only a normal exit gives a status; ending by a signal gives -1.
        result.status = WIFEXITED(result.status) ? WEXITSTATUS(result.status) : -1;
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    PrivateTempDir runtime_ = PrivateTempDir::create();
    ScopedEnv env_;
    EventLoop loop_;
};

TEST_F(KelpoCall, CallsTheFunctionAndPrintsTheReplyAndTheNumber) {
    std::optional<CallRequest> request;
    // The handler writes "function(arg;arg;)" with a closing NUL into the caller's shared mapping
    // and returns its length. The negative returns tell which step failed.
    auto server = LocalCallServer::listen("My App", loop_, [&](std::span<const uint8_t> block) {
        request = parse_call_block(block);
        if (!request) return int64_t{-1};
        std::string reply = request->function + "(";
        for (const std::string& argument : request->arguments) reply += argument + ";";
        reply += ")";
        auto mapping = SharedMapping::open(request->mapping);
        // The test expects the tool to make a mapping of exactly 65536 bytes.
        if (!mapping || mapping->bytes().size() != 65536) return int64_t{-2};
        auto text = std::span(reinterpret_cast<const uint8_t*>(reply.c_str()), reply.size() + 1);
        if (!mapping->store(0, text)) return int64_t{-3};
        return static_cast<int64_t>(reply.size());
    });
    ASSERT_TRUE(server);
    ToolRun run1 = run({"My App", "greet", "hello world", "ü", "-x"});
    EXPECT_EQ(run1.status, 0) << run1.err;
    EXPECT_EQ(run1.out, "greet(hello world;ü;-x;)\n");
    // "greet(hello world;ü;-x;)" is 25 bytes, counted as 6 + 12 + 3 + 3 + 1, because ü takes two
    // bytes in UTF-8.
    EXPECT_EQ(run1.err, "result: 25\n");
    ASSERT_TRUE(request);
    // The mapping's name starts with "kelpo-call-".
    EXPECT_EQ(request->mapping.rfind("kelpo-call-", 0), 0u);
    EXPECT_FALSE(SharedMapping::open(request->mapping)); // the tool removed its mapping

    ToolRun no_args = run({"My App", "f"});
    EXPECT_EQ(no_args.status, 0);
    EXPECT_EQ(no_args.out, "f()\n");

    // An empty argument would end the list early: refused before anything is sent.
    request.reset();
    ToolRun empty_arg = run({"My App", "f", "a", "", "b"});
    EXPECT_EQ(empty_arg.status, 2);
    EXPECT_NE(empty_arg.err.find("cannot be empty"), std::string::npos) << empty_arg.err;
    // request stays empty, which shows the server never received a call.
    EXPECT_FALSE(request);
}

TEST_F(KelpoCall, ExitStatusTellsWhatHappened) {
    auto server = LocalCallServer::listen("app", loop_, [](std::span<const uint8_t> block) {
        return parse_call_block(block) ? int64_t{0} : int64_t{-1};
    });
    ASSERT_TRUE(server);
    ToolRun error = run({"app", ""}); // an empty function name is a protocol error
    // A negative result gives exit status 3, an empty line on stdout, and the number on stderr.
    EXPECT_EQ(error.status, 3);
    EXPECT_EQ(error.out, "\n");
    EXPECT_EQ(error.err, "result: -1\n");

    ToolRun empty = run({"app", "f"}); // answered 0, nothing written: an empty reply
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "\n");

    ToolRun nobody = run({"nobody", "f"});
    // With no server for the identity, the exit status is 1 and stdout stays empty.
    EXPECT_EQ(nobody.status, 1);
    EXPECT_EQ(nobody.out, "");
    EXPECT_NE(nobody.err.find("no instance"), std::string::npos) << nobody.err;

    for (const Strings& bad :
         {Strings{}, Strings{"app"}, Strings{"--timeout", "x", "app", "f"}, Strings{"--timeout"}}) {
        ToolRun usage = run(bad);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("usage:"), std::string::npos);
    }
    EXPECT_EQ(run({"--timeout", "5", "app", "f"}).status, 0);
}

} // namespace
