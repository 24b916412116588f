// The event loop service: callbacks posted to run later, timers, watches on file descriptors,
// idle work, nested loops and a pump that handles what is pending without waiting. There are
// two implementations of this class and a program links one of them: on poll(2)
// (event_loop_poll.cpp, the script tool) and on the Qt event loop of the thread that made it
// (event_loop_qt.cpp, the projector, whose window events and these callbacks share one loop).
//
// Every callback runs on the loop's thread, from run(), run_until() or pump_once(). Timers,
// watches and idle work are named by ids that are never reused; removing one that has already
// gone (a single-shot timer that fired, say) is harmless, and a callback may remove its own
// id or any other. Only post() may be called from another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelpo::platform {

class EventLoop {
  public:
    using Callback = std::function<void()>;
    // Idle work returns true to be called again when the loop is idle next, false when done.
    using IdleWork = std::function<bool()>;
    using Id = uint64_t;
    enum class Watch { Readable, Writable };

    // The Qt loop uses the running QCoreApplication, or makes one (owned by the loop) when
    // there is none.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `callback` on the loop later, after what is already posted. Thread-safe.
    void post(Callback callback);

    // Calls `callback` every `interval` (repeat) or once after it. A zero interval fires as
    // soon as the loop gets to it.
    Id start_timer(std::chrono::milliseconds interval, bool repeat, Callback callback);
    // False when the id names no running timer.
    bool stop_timer(Id id);

    // Calls `callback` whenever `fd` is readable (or writable) until the watch is removed.
    // The descriptor stays the caller's; remove the watch before closing it.
    Id watch_fd(int fd, Watch kind, Callback callback);
    bool remove_watch(Id id);

    // Runs `work` whenever the loop has nothing else to do: after each pass over the events
    // that are ready, before it would wait for more. While idle work is present the loop
    // never waits.
    Id add_idle(IdleWork work);
    bool remove_idle(Id id);

    // Runs the loop until quit() is called.
    void run();
    // Runs a loop, nested inside the current one when called from a callback (as a modal
    // dialog does), until `done` returns true (checked before each wait) or quit() is called.
    // Returns true when `done` ended it, false when quit() did.
    bool run_until(const std::function<bool()>& done);
    // Ends the innermost running loop (run or run_until) once the current callback returns.
    void quit();
    // Handles every event that is ready now, without waiting (idle work does not run).
    void pump_once();
    // How many loops are running (nested loops count one each).
    int depth() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kelpo::platform
