/*
 * Tests the local call mechanism: a server on a Unix socket inside a per-user runtime folder, and
 * local_call, which sends a length-prefixed block and waits for an eight-byte number. local_call
 * blocks, so serve_while runs each caller on its own thread while the test's event loop drives the
 * server on the main thread. raw_exchange speaks the wire format directly to probe malformed
 * requests. Each test gets a private XDG_RUNTIME_DIR, so socket paths never collide between tests.
 */
#include "platform/descriptor.h"
#include "platform/local_call.h"
#include "platform/local_call_wire.h"
#include "platform/private_temp_dir.h"
#include "scoped_env.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelpo::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(std::span<const uint8_t> block) {
    return std::string(block.begin(), block.end());
}

// The socket address of the instance with `identity`.
sockaddr_un address_of(std::string_view identity) {
    std::string path = local_call_socket_path(identity);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the closing NUL as well; the SocketPath test checks that every path stays shorter
    // than sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Each test gets its own runtime folder.
class LocalCall : public ::testing::Test {
  protected:
    LocalCall() { env_.set("XDG_RUNTIME_DIR", runtime_.path().c_str()); }

    // Runs `calls` on other threads (local_call blocks) while the loop serves them.
    void serve_while(std::vector<std::function<void()>> calls) {
        std::atomic<size_t> finished = 0;
        std::vector<std::thread> threads;
        for (auto& call : calls) {
            threads.emplace_back([&, call] {
                call();
                ++finished;
                // Posting an empty task wakes the loop so that run_until rechecks `finished`;
                // without it the loop could sleep on after the last call ends.
                loop_.post([] {}); // wakes the loop to look at `finished`
            });
        }
        loop_.run_until([&] { return finished == calls.size(); });
        // The threads are joined only after all of them report done, so none outlives the locals
        // it captured.
        for (auto& thread : threads) thread.join();
    }

    std::optional<int64_t> call(std::string_view identity, std::string_view block) {
        std::optional<int64_t> answer;
        serve_while({[&] { answer = local_call(identity, bytes_of(block), 5s); }});
        return answer;
    }

    // A client that sends raw bytes and reports what came back before the server closed.
    Bytes raw_exchange(std::string_view identity, const Bytes& sent) {
        Bytes received;
        serve_while({[&] {
            UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address = address_of(identity);
            timeval limit{5, 0};
            // A five-second receive limit keeps a server that neither answers nor closes from
            // hanging the test.
            setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return;
            write_all(fd.get(), sent.data(), sent.size());
            // Half-closing tells the server no more bytes will come, so a short request hits end
            // of input instead of waiting.
            shutdown(fd.get(), SHUT_WR);
            uint8_t buffer[64];
            ssize_t got;
            // Reads until the server closes; an empty result means the request was dropped without
            // an answer.
            while ((got = recv(fd.get(), buffer, sizeof buffer, 0)) > 0)
                received.insert(received.end(), buffer, buffer + got);
        }});
        return received;
    }

    PrivateTempDir runtime_ = PrivateTempDir::create();
    ScopedEnv env_;
    EventLoop loop_;
};

TEST_F(LocalCall, SocketPathIsInAPrivatePerUserFolderNamedSafely) {
    std::string folder = runtime_.path().string() + "/kelpo-" + std::to_string(getuid());
    EXPECT_EQ(local_call_socket_path("My.App-1"), folder + "/My.App-1.sock");
    // Path-like, spaced, empty and overlong identities must each map to a single file directly in
    // the folder, with a path that fits in sun_path.
    const std::string identities[] = {"../../etc/x", "a b/c", "", std::string(500, 'x')};
    for (const std::string& identity : identities) {
        std::string path = local_call_socket_path(identity);
        EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
        EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos) << path;
        EXPECT_LT(path.size(), sizeof(sockaddr_un{}.sun_path));
    }
    // Overlong identities are shortened but stay distinct, so 500 and 501 x's give different
    // paths.
    EXPECT_NE(local_call_socket_path(std::string(500, 'x')),
              local_call_socket_path(std::string(501, 'x')));

    // Without XDG_RUNTIME_DIR, TMPDIR is used with its trailing slash dropped, and /tmp is used
    // when neither is set.
    env_.set("XDG_RUNTIME_DIR", nullptr);
    env_.set("TMPDIR", "/var/tmp/");
    EXPECT_EQ(local_call_socket_path("a"),
              "/var/tmp/kelpo-" + std::to_string(getuid()) + "/a.sock");
    env_.set("TMPDIR", nullptr);
    EXPECT_EQ(local_call_socket_path("a"), "/tmp/kelpo-" + std::to_string(getuid()) + "/a.sock");
}

TEST_F(LocalCall, RequestsReachTheHandlerAndItsNumberComesBack) {
    std::vector<std::string> seen;
    std::string error;
    auto server = LocalCallServer::listen(
        "app", loop_,
        [&](std::span<const uint8_t> block) {
            seen.push_back(text_of(block));
            // The first call answers INT64_MIN and later ones size times 10^12, so values from the
            // whole 64-bit range cross the socket.
            return seen.size() == 1 ? INT64_MIN
                                    : static_cast<int64_t>(block.size()) * 1000000000000;
        },
        &error);
    ASSERT_TRUE(server) << error;
    struct stat status;
    std::string folder = fs::path(local_call_socket_path("app")).parent_path();
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    // The per-user folder is made with mode 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // The embedded NUL arrives intact, so blocks travel by length, not as C strings.
    EXPECT_EQ(call("app", std::string_view("first\0", 6)), INT64_MIN);
    EXPECT_EQ(call("app", ""), 0);
    Bytes big(local_call_max_block, 'b');
    std::optional<int64_t> answer;
    serve_while({[&] { answer = local_call("app", big, 5s); }});
    EXPECT_EQ(answer, int64_t{local_call_max_block} * 1000000000000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::string("first\0", 6));
    EXPECT_EQ(seen[1], "");
    EXPECT_EQ(seen[2].size(), local_call_max_block);

    EXPECT_FALSE(local_call("nobody", bytes_of("x"), 1s));
    big.push_back('!'); // refused before anything is sent
    // One byte over the limit fails in the client, and the handler count stays at three.
    EXPECT_FALSE(local_call("app", big, 1s));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LocalCall, SeveralClientsAtOnceEachGetTheirOwnAnswer) {
    auto server = LocalCallServer::listen("app", loop_, [](std::span<const uint8_t> block) {
        return std::stoll(text_of(block)) * 2;
    });
    ASSERT_TRUE(server);
    std::vector<std::optional<int64_t>> answers(12);
    std::vector<std::function<void()>> calls;
    for (size_t i = 0; i < answers.size(); ++i) {
        calls.push_back([&, i] {
            answers[i] =
                local_call("app", bytes_of(std::to_string(i * 7) + std::string(i * 5000, ' ')), 5s);
        });
    }
    serve_while(calls);
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], int64_t(i * 14)) << i;
}

TEST_F(LocalCall, BadOrUnfinishedRequestsAreDroppedAndTheServerGoesOn) {
    int handled = 0;
    auto server =
        LocalCallServer::listen("app", loop_, [&](std::span<const uint8_t>) { return ++handled; });
    ASSERT_TRUE(server);
    const Bytes too_long = {0x01, 0x00, 0x10, 0x00, 'x'}; // 1 MiB + 1
    const Bytes huge = {0xff, 0xff, 0xff, 0xff};
    const Bytes cut_short = {100, 0, 0, 0, 'a', 'b', 'c'};
    const Bytes half_length = {5, 0};
    // A length over the limit, an impossible length, a body shorter than its length before the
    // half-close, and a two-byte prefix are each dropped with no reply and no handler call.
    for (const Bytes* request : {&too_long, &huge, &cut_short, &half_length})
        EXPECT_TRUE(raw_exchange("app", *request).empty());
    EXPECT_EQ(handled, 0);
    // A well-formed request is answered with 8 little-endian bytes, extra bytes ignored.
    Bytes answer = raw_exchange("app", {2, 0, 0, 0, 'o', 'k', 'z', 'z'});
    // The prefix 2 takes "ok", the trailing "zz" is ignored, and the handler's first return, 1,
    // comes back as eight little-endian bytes.
    EXPECT_EQ(answer, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    // The server still works afterwards, and this second handled request returns 2.
    EXPECT_EQ(call("app", "x"), 2);
}

TEST_F(LocalCall, AHandlerRunningANestedLoopLetsOtherRequestsThroughUndisturbed) {
    std::vector<std::string> order;
    bool inner_done = false;
    auto server = LocalCallServer::listen("app", loop_, [&](std::span<const uint8_t> block) {
        std::string request = text_of(block); // the block is only valid during the call
        order.push_back("start " + request);
        // "outer" runs a nested loop until "inner" is handled, so the server must accept and
        // answer "inner" while outer's handler is still on the stack.
        if (request == "outer") loop_.run_until([&] { return inner_done; });
        if (request == "inner") inner_done = true;
        // Reading the block again after the nested loop shows that serving "inner" left outer's
        // block intact.
        order.push_back("end " + request + " " + text_of(block));
        return request == "outer" ? 1 : 2;
    });
    ASSERT_TRUE(server);
    std::optional<int64_t> outer, inner;
    std::atomic<bool> outer_sent = false;
    serve_while({[&] {
                     outer_sent = true;
                     outer = local_call("app", bytes_of("outer"), 5s);
                 },
                 [&] {
                     while (!outer_sent) std::this_thread::yield();
                     std::this_thread::sleep_for(20ms); // let "outer" be read first
                     inner = local_call("app", bytes_of("inner"), 5s);
                 }});
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"start outer", "start inner", "end inner inner",
                                               "end outer outer"}));
}

TEST_F(LocalCall, TheServerMayGoAwayInsideItsOwnHandler) {
    std::unique_ptr<LocalCallServer> server;
    server = LocalCallServer::listen("app", loop_, [&](std::span<const uint8_t>) {
        // The server is destroyed inside its own handler, and pump_once then runs the loop with
        // the server gone; neither may crash.
        server.reset();
        loop_.pump_once();
        return 5;
    });
    ASSERT_TRUE(server);
    std::string path = local_call_socket_path("app");
    // The caller gets no answer because its connection closed with the server, and the socket file
    // is gone.
    EXPECT_FALSE(call("app", "x")); // no answer: the connection went with the server
    EXPECT_FALSE(server);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(LocalCall, IdleConnectionsCannotShutCallersOut) {
    auto server = LocalCallServer::listen("app", loop_, [](auto) { return 4; });
    ASSERT_TRUE(server);
    sockaddr_un address = address_of("app");
    std::vector<UniqueFd> idle;
    // A hundred connections that never send anything.
    for (int i = 0; i < 100; ++i) {
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(std::move(fd));
        loop_.pump_once(); // accepted a few at a time, as a listener's queue is short
    }
    EXPECT_EQ(call("app", "x"), 4);
    // The oldest idle ones made room and were closed.
    char byte;
    // recv returning 0 means the server closed the oldest idle connection to make room for the
    // real call.
    EXPECT_EQ(recv(idle.front().get(), &byte, 1, MSG_DONTWAIT), 0);
}

TEST_F(LocalCall, RunningOutOfDescriptorsOnlyDelaysCallers) {
    auto server = LocalCallServer::listen("app", loop_, [](auto) { return 5; });
    ASSERT_TRUE(server);
    sockaddr_un address = address_of("app");
    UniqueFd waiting(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks need descriptors (the dynamic-type check reads memory through
    // a pipe), so with every descriptor taken they report faults that are not there.
    GTEST_SKIP() << "needs free descriptors in a sanitizer build";
#endif
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    rlimit low = old_limit;
    // The limit sits just above the waiting socket's descriptor, and dup then takes every
    // remaining descriptor, so the server's accept fails for lack of one.
    low.rlim_cur = static_cast<rlim_t>(waiting.get()) + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<UniqueFd> fillers; // take every descriptor left
    for (int fd; (fd = dup(0)) >= 0;) fillers.emplace_back(fd);
    ASSERT_EQ(connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (int i = 0; i < 5; ++i) loop_.pump_once(); // accept fails
    fillers.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    // Once the fillers are closed and the limit is restored, a fresh call is still answered, so
    // the failed accepts did not stop the listener.
    EXPECT_EQ(call("app", "x"), 5);
}

TEST_F(LocalCall, ACallFromTheServersOwnThreadGoesToItsHandlerDirectly) {
    std::vector<std::string> seen;
    auto server = LocalCallServer::listen("app", loop_, [&](std::span<const uint8_t> block) {
        seen.push_back(text_of(block));
        return 6;
    });
    ASSERT_TRUE(server);
    // No loop runs here: through the socket this would wait for itself until the timeout.
    EXPECT_EQ(local_call("app", bytes_of("self"), 5s), 6);
    EXPECT_EQ(seen, std::vector<std::string>{"self"});
    // After reset the identity no longer resolves, neither directly nor through the socket, and
    // the handler is not called again.
    server.reset();
    EXPECT_FALSE(local_call("app", bytes_of("gone"), 1s));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(LocalCall, AStaleSocketIsReplacedALiveOneIsNot) {
    std::string path = local_call_socket_path("app");
    {
        // What a crashed instance leaves: the socket file with nobody listening.
        auto first = LocalCallServer::listen("app", loop_, [](auto) { return 0; });
        ASSERT_TRUE(first);
    }
    EXPECT_FALSE(fs::exists(path)); // the server removes its socket file
    UniqueFd dead(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address = address_of("app");
    // Binding and then closing without unlinking leaves a socket file that nobody listens on.
    ASSERT_EQ(bind(dead.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    dead.close();
    ASSERT_TRUE(fs::exists(path));

    // A new server takes the place of the stale file.
    auto live = LocalCallServer::listen("app", loop_, [](auto) { return 7; });
    ASSERT_TRUE(live);
    std::string error;
    // A second listen for the same identity finds a live server and fails with "another instance".
    EXPECT_FALSE(LocalCallServer::listen(
        "app", loop_, [](auto) { return 8; }, &error));
    EXPECT_NE(error.find("another instance"), std::string::npos) << error;
    EXPECT_EQ(call("app", "x"), 7); // the live one was left alone
    auto other = LocalCallServer::listen("other", loop_, [](auto) { return 9; });
    ASSERT_TRUE(other);
    EXPECT_EQ(call("other", "x"), 9);
}

TEST_F(LocalCall, AFolderOthersCouldUseIsRefused) {
    std::string folder = fs::path(local_call_socket_path("app")).parent_path();
    // The test makes the folder itself with 0755 before any server, so the server finds it open to
    // others.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(LocalCallServer::listen(
        "app", loop_, [](auto) { return 0; }, &error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;

    // A link to a private folder elsewhere is refused too, by the server and the client.
    auto elsewhere = PrivateTempDir::create();
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    fs::create_directory_symlink(elsewhere.path(), folder);
    // A link to a private folder is refused as "not a directory", so the check does not follow the
    // link.
    EXPECT_FALSE(LocalCallServer::listen(
        "app", loop_, [](auto) { return 0; }, &error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;

    fs::remove(folder);
    if (geteuid() == 0) { // only the superuser can give a folder away
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // Giving the folder to another user needs the superuser, hence the geteuid check above.
        ASSERT_EQ(chown(folder.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(LocalCallServer::listen(
            "app", loop_, [](auto) { return 0; }, &error));
        EXPECT_NE(error.find("owned by another user"), std::string::npos) << error;
        ASSERT_EQ(rmdir(folder.c_str()), 0);
    }
    auto server = LocalCallServer::listen("app", loop_, [](auto) { return 3; });
    ASSERT_TRUE(server);
    EXPECT_EQ(call("app", "x"), 3);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    // Widening the folder's mode after the server started makes the client refuse to call; the
    // mode is put back afterwards.
    EXPECT_FALSE(call("app", "x"));
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
}

} // namespace
