/*
 * Exercises EventLoop: callbacks posted from any thread, single-shot and repeating timers, file
 * descriptor readiness watches, idle work, nested run_until loops and pump_once. Each test builds
 * its own loop, registers callbacks that record into local variables and usually end the run with
 * quit(), then checks what ran and in what order. The ids from start_timer, watch_fd and add_idle
 * are what stop_timer, remove_watch and remove_idle take, and those return false once the item is
 * gone.
 */
#include "platform/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelpo::platform;
using namespace std::chrono_literals;

// A pipe whose ends close with the test.
struct Pipe {
    int fds[2] = {-1, -1};
    // Non-blocking ends let the read in a callback return instead of hanging when nothing is left.
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(EventLoop, PostedCallbacksRunInOrderFromAnyThreadUntilQuit) {
    EventLoop loop;
    std::vector<std::string> seen;
    loop.post([&] {
        seen.push_back("first");
        loop.post([&] { seen.push_back("posted by first"); });
    });
    loop.post([&] { seen.push_back("second"); });
    // Trace: the queue holds first, second, then this thread's post. First adds "posted by first"
    // behind it; this thread's post then queues quit behind that, so quit comes last and the
    // double nesting is what lets "posted by first" run.
    std::thread other([&] { loop.post([&] { loop.post([&] { loop.quit(); }); }); });
    other.join();
    loop.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "posted by first"}));
    // Depth is back to 0 once run() returns.
    EXPECT_EQ(loop.depth(), 0);
}

TEST(EventLoop, TimersFireOnceOrRepeatUntilStopped) {
    EventLoop loop;
    int single = 0, repeating = 0, stopped = 0;
    EventLoop::Id once = loop.start_timer(1ms, false, [&] { ++single; });
    EventLoop::Id never = loop.start_timer(5ms, false, [&] { ++stopped; });
    EventLoop::Id repeat = 0;
    // repeat is captured by reference, so the callback sees the id assigned after start_timer
    // returns.
    repeat = loop.start_timer(2ms, true, [&] {
        if (++repeating == 3) {
            EXPECT_TRUE(loop.stop_timer(repeat)); // from its own callback
        }
    });
    EXPECT_NE(once, never);
    EXPECT_NE(never, repeat);
    EXPECT_TRUE(loop.stop_timer(never));
    // The 60ms quit timer leaves time for the three 2ms repeats and the 1ms single shot.
    loop.start_timer(60ms, false, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(single, 1);
    EXPECT_EQ(repeating, 3);
    EXPECT_EQ(stopped, 0);
    EXPECT_FALSE(loop.stop_timer(once)); // a single-shot timer is gone once it fired
    EXPECT_FALSE(loop.stop_timer(repeat));
}

TEST(EventLoop, FdWatchesReportReadinessUntilRemoved) {
    EventLoop loop;
    Pipe pipe;
    std::string received;
    EventLoop::Id reader = 0;
    reader = loop.watch_fd(pipe.fds[0], EventLoop::Watch::Readable, [&] {
        char buffer[16];
        ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<size_t>(n));
        if (received == "hello") {
            EXPECT_TRUE(loop.remove_watch(reader)); // from its own callback
            loop.quit();
        }
    });
    int writable = 0;
    EventLoop::Id writer = 0;
    // The pipe is writable at once; the callback writes the whole message and removes its own
    // watch, so it runs only once.
    writer = loop.watch_fd(pipe.fds[1], EventLoop::Watch::Writable, [&] {
        ++writable;
        EXPECT_EQ(::write(pipe.fds[1], "hello", 5), 5);
        loop.remove_watch(writer);
    });
    loop.run();
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(writable, 1);
    EXPECT_FALSE(loop.remove_watch(reader));

    // Data arriving after the watch went is not reported.
    EXPECT_EQ(::write(pipe.fds[1], "late", 4), 4);
    // After the reader's watch is removed, pump_once does not call it for the new data.
    loop.pump_once();
    EXPECT_EQ(received, "hello");
}

TEST(EventLoop, IdleWorkRunsWhenNothingElseIsReadyAndNeverStallsTheLoop) {
    EventLoop loop;
    std::vector<std::string> seen;
    int rounds = 0;
    loop.post([&] { seen.push_back("posted"); });
    // Returning true keeps idle work scheduled and false drops it, so rounds 1, 2 and 3 give true,
    // true, false: three calls.
    loop.add_idle([&] {
        seen.push_back("idle");
        return ++rounds < 3; // done after three rounds
    });
    EventLoop::Id removed = loop.add_idle([&] {
        seen.push_back("removed");
        return true;
    });
    EXPECT_TRUE(loop.remove_idle(removed));
    // Idle work that goes on and on still lets a timer through, so the loop never waits for
    // the idle work to stop.
    int spins = 0;
    // This idle work never asks to stop, yet the 20ms timer below still ends the run.
    loop.add_idle([&] { return ++spins > 0; });
    loop.start_timer(20ms, false, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "idle", "idle", "idle"}));
    EXPECT_GT(spins, 3);
}

TEST(EventLoop, NestedLoopsRunUntilTheirConditionOrQuitAndLeaveTheOuterOneRunning) {
    EventLoop loop;
    std::vector<std::string> seen;
    bool dialog_closed = false;
    loop.post([&] {
        // Inside a callback of run() the depth is 1.
        seen.push_back("modal opens at depth " + std::to_string(loop.depth()));
        loop.start_timer(5ms, false, [&] {
            seen.push_back("timer inside the modal loop");
            dialog_closed = true;
        });
        // run_until returns true once its condition holds; the timer fires inside the nested loop,
        // not after it.
        EXPECT_TRUE(loop.run_until([&] { return dialog_closed; }));
        seen.push_back("modal closed");
        // A nested loop ended by quit() returns false, and the outer loop goes on.
        loop.post([&] { loop.quit(); });
        // The quit posted just above ends only this nested loop, and the last post ends the outer
        // run().
        EXPECT_FALSE(loop.run_until([] { return false; }));
        seen.push_back("second modal quit");
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"modal opens at depth 1", "timer inside the modal loop",
                                        "modal closed", "second modal quit"}));
}

TEST(EventLoop, PumpOnceHandlesWhatIsPendingWithoutWaiting) {
    EventLoop loop;
    int ran = 0;
    loop.pump_once(); // nothing pending: returns at once
    loop.post([&] { ++ran; });
    loop.post([&] { ++ran; });
    // The 10s timer must stay pending, since pump_once runs only what is ready.
    loop.start_timer(10s, false, [&] { ADD_FAILURE() << "a far timer must not be waited for"; });
    auto start = std::chrono::steady_clock::now();
    loop.pump_once();
    EXPECT_EQ(ran, 2);
    // The 5s bound is loose so slow machines still pass, while still far below the 10s timer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // A condition that already holds returns without waiting either.
    EXPECT_TRUE(loop.run_until([] { return true; }));
}

} // namespace
