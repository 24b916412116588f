// The event loop's behaviour, one set of cases for each implementation: the build compiles
// this file into the test program of each, with KELPO_LOOP_SUITE naming the suite.
#include "platform/event_loop.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KELPO_LOOP_SUITE
#define KELPO_LOOP_SUITE EventLoop
#endif

namespace {

using namespace kelpo::platform;
using namespace std::chrono_literals;

// A pipe whose ends close with the test.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(KELPO_LOOP_SUITE, PostedCallbacksRunInOrderFromAnyThreadUntilQuit) {
    EventLoop loop;
    std::vector<std::string> seen;
    loop.post([&] {
        seen.push_back("first");
        loop.post([&] { seen.push_back("posted by first"); });
    });
    loop.post([&] { seen.push_back("second"); });
    std::thread other([&] { loop.post([&] { loop.post([&] { loop.quit(); }); }); });
    other.join();
    loop.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "posted by first"}));
    EXPECT_EQ(loop.depth(), 0);
}

TEST(KELPO_LOOP_SUITE, TimersFireOnceOrRepeatUntilStopped) {
    EventLoop loop;
    int single = 0, repeating = 0, stopped = 0;
    EventLoop::Id once = loop.start_timer(1ms, false, [&] { ++single; });
    EventLoop::Id never = loop.start_timer(5ms, false, [&] { ++stopped; });
    EventLoop::Id repeat = 0;
    repeat = loop.start_timer(2ms, true, [&] {
        if (++repeating == 3) {
            EXPECT_TRUE(loop.stop_timer(repeat)); // from its own callback
        }
    });
    EXPECT_NE(once, never);
    EXPECT_NE(never, repeat);
    EXPECT_TRUE(loop.stop_timer(never));
    loop.start_timer(60ms, false, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(single, 1);
    EXPECT_EQ(repeating, 3);
    EXPECT_EQ(stopped, 0);
    EXPECT_FALSE(loop.stop_timer(once)); // a single-shot timer is gone once it fired
    EXPECT_FALSE(loop.stop_timer(repeat));
}

TEST(KELPO_LOOP_SUITE, FdWatchesReportReadinessUntilRemoved) {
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
    loop.pump_once();
    EXPECT_EQ(received, "hello");
}

TEST(KELPO_LOOP_SUITE, IdleWorkRunsWhenNothingElseIsReadyAndNeverStallsTheLoop) {
    EventLoop loop;
    std::vector<std::string> seen;
    int rounds = 0;
    loop.post([&] { seen.push_back("posted"); });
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
    loop.add_idle([&] { return ++spins > 0; });
    loop.start_timer(20ms, false, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "idle", "idle", "idle"}));
    EXPECT_GT(spins, 3);
}

TEST(KELPO_LOOP_SUITE, NestedLoopsRunUntilTheirConditionOrQuitAndLeaveTheOuterOneRunning) {
    EventLoop loop;
    std::vector<std::string> seen;
    bool dialog_closed = false;
    loop.post([&] {
        seen.push_back("modal opens at depth " + std::to_string(loop.depth()));
        loop.start_timer(5ms, false, [&] {
            seen.push_back("timer inside the modal loop");
            dialog_closed = true;
        });
        EXPECT_TRUE(loop.run_until([&] { return dialog_closed; }));
        seen.push_back("modal closed");
        // A nested loop ended by quit() returns false, and the outer loop goes on.
        loop.post([&] { loop.quit(); });
        EXPECT_FALSE(loop.run_until([] { return false; }));
        seen.push_back("second modal quit");
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"modal opens at depth 1", "timer inside the modal loop",
                                        "modal closed", "second modal quit"}));
}

TEST(KELPO_LOOP_SUITE, PumpOnceHandlesWhatIsPendingWithoutWaiting) {
    EventLoop loop;
    int ran = 0;
    loop.pump_once(); // nothing pending: returns at once
    loop.post([&] { ++ran; });
    loop.post([&] { ++ran; });
    loop.start_timer(10s, false, [&] { ADD_FAILURE() << "a far timer must not be waited for"; });
    auto start = std::chrono::steady_clock::now();
    loop.pump_once();
    EXPECT_EQ(ran, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // A condition that already holds returns without waiting either.
    EXPECT_TRUE(loop.run_until([] { return true; }));
}

TEST(KELPO_LOOP_SUITE, PostFromAnotherThreadWakesAWaitingLoop) {
    EventLoop loop;
    // Nothing else is pending, so the loop waits with no timeout until the post wakes it.
    bool woken = false;
    EventLoop::Id guard = loop.start_timer(10s, false, [&] {
        ADD_FAILURE() << "the post did not wake the loop";
        loop.quit();
    });
    auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        std::this_thread::sleep_for(30ms);
        loop.post([&] {
            woken = true;
            loop.quit();
        });
    });
    loop.run();
    other.join();
    EXPECT_TRUE(woken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(loop.stop_timer(guard));
}

TEST(KELPO_LOOP_SUITE, RemovedWatchesAndTimersReadyInTheSamePassAreNotCalled) {
    EventLoop loop;
    Pipe pipe;
    ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
    // Both watches are ready at once; whichever runs first removes the other.
    int watch_calls = 0;
    EventLoop::Id watches[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        watches[i] = loop.watch_fd(pipe.fds[0], EventLoop::Watch::Readable, [&, i] {
            ++watch_calls;
            EXPECT_TRUE(loop.remove_watch(watches[1 - i]));
            EXPECT_TRUE(loop.remove_watch(watches[i]));
        });
    }
    // Likewise two timers that are both due.
    int timer_calls = 0;
    EventLoop::Id timers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        timers[i] = loop.start_timer(0ms, true, [&, i] {
            ++timer_calls;
            EXPECT_TRUE(loop.stop_timer(timers[1 - i]));
            EXPECT_TRUE(loop.stop_timer(timers[i]));
        });
    }
    std::this_thread::sleep_for(5ms);
    loop.start_timer(30ms, false, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(watch_calls, 1);
    EXPECT_EQ(timer_calls, 1);
}

// Restores the previous action of a signal when it goes.
struct ScopedSignalAction {
    int signal;
    struct sigaction previous {};
    ScopedSignalAction(int signal, void (*handler)(int)) : signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a waiting poll fails with EINTR
        EXPECT_EQ(::sigaction(signal, &action, &previous), 0);
    }
    ~ScopedSignalAction() { ::sigaction(signal, &previous, nullptr); }
};

std::atomic<int> signals_handled{0};

TEST(KELPO_LOOP_SUITE, SignalsInterruptingTheWaitNeitherEndItNorLoseEvents) {
    ScopedSignalAction action(SIGUSR1, [](int) { ++signals_handled; });
    signals_handled = 0;
    EventLoop loop;
    pthread_t loop_thread = ::pthread_self();
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration fired_after{};
    loop.start_timer(150ms, false, [&] {
        fired_after = std::chrono::steady_clock::now() - start;
        loop.quit();
    });
    bool posted_ran = false;
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(10ms);
            ::pthread_kill(loop_thread, SIGUSR1);
        }
        loop.post([&] { posted_ran = true; });
    });
    loop.run();
    other.join();
    EXPECT_EQ(signals_handled, 5);
    EXPECT_TRUE(posted_ran);
    EXPECT_GE(fired_after, 150ms); // the timer was not fired early by an interruption
}

} // namespace
