// The event loop on poll(2), for programs without Qt. One pass waits (or not) in poll, then
// runs the callbacks posted before it, the watches whose descriptors are ready and the timers
// that are due, in that order.
#include "platform/descriptor.h"
#include "platform/event_loop.h"
#include "platform/loop_nesting.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <utility>
#include <vector>

namespace kelpo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    Clock::time_point due;
    Clock::duration interval;
    bool repeat = false;
    EventLoop::Callback callback;
};

struct FdWatch {
    int fd = -1;
    short events = 0;
    // Set when poll reports the descriptor closed: it is not polled again, so a watch left on
    // a closed descriptor cannot make the loop spin.
    bool invalid = false;
    EventLoop::Callback callback;
};

struct Posted {
    uint64_t seq = 0;
    EventLoop::Callback callback;
};

} // namespace

struct EventLoop::Impl {
    // Written by post() to wake a loop waiting in poll.
    UniqueFd wake;
    std::mutex posted_mutex;
    std::deque<Posted> posted; // guarded by posted_mutex
    uint64_t next_seq = 0;     // guarded by posted_mutex

    LoopNesting nesting;
    std::map<Id, Timer> timers;
    std::map<Id, FdWatch> watches;
    // Counts the polls, so that a pass can tell that a nested loop polled (and so perhaps
    // consumed the readiness it saw) while one of its callbacks ran.
    uint64_t polls = 0;

    Impl() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (!wake.valid()) {
            std::perror("kelpo: eventfd");
            std::abort();
        }
    }

    void signal_wake() {
        uint64_t one = 1;
        // EAGAIN means the counter is full, so the loop is woken already.
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }

    void drain_wake() {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake.get(), &count, sizeof count);
    }

    bool posted_pending() {
        std::lock_guard lock(posted_mutex);
        return !posted.empty();
    }

    // Milliseconds poll may wait: until the next timer is due, rounded up so that it is due
    // when poll returns; -1 without timers.
    int wait_ms() const {
        if (timers.empty()) return -1;
        Clock::time_point first = Clock::time_point::max();
        for (const auto& entry : timers) first = std::min(first, entry.second.due);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }

    // One pass over the events: waits for one when `may_wait` and nothing is pending yet.
    void pass(bool may_wait) {
        int timeout = 0;
        if (may_wait && !posted_pending() && !nesting.quit_requested()) timeout = wait_ms();

        std::vector<pollfd> fds;
        std::vector<Id> fd_ids; // the watch of fds[i + 1]
        fds.reserve(watches.size() + 1);
        fd_ids.reserve(watches.size());
        fds.push_back({wake.get(), POLLIN, 0});
        for (const auto& [id, watch] : watches) {
            if (watch.invalid) continue;
            fds.push_back({watch.fd, watch.events, 0});
            fd_ids.push_back(id);
        }
        int ready = ::poll(fds.data(), fds.size(), timeout);
        uint64_t this_poll = ++polls;
        if (ready < 0) {
            // A signal interrupted the wait: nothing is ready, but posted callbacks and due
            // timers still run, and the caller's loop goes round again.
            if (errno != EINTR) {
                std::perror("kelpo: poll");
                std::abort();
            }
            ready = 0;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) drain_wake();

        run_posted();

        for (size_t i = 0; ready > 0 && i < fd_ids.size(); ++i) {
            short revents = fds[i + 1].revents;
            if (revents == 0) continue;
            // A callback may have removed this watch (ids are never reused), or a nested loop
            // may have polled since, so what this pass saw is stale.
            if (polls != this_poll) break;
            auto found = watches.find(fd_ids[i]);
            if (found == watches.end()) continue;
            if (revents & POLLNVAL) {
                found->second.invalid = true;
                continue;
            }
            Callback callback = found->second.callback;
            callback();
        }

        fire_due_timers();
    }

    // Runs the callbacks posted before this point, in order; those they post wait for the
    // next pass. A nested loop started by one of them runs the rest.
    void run_posted() {
        uint64_t limit;
        {
            std::lock_guard lock(posted_mutex);
            limit = next_seq;
        }
        for (;;) {
            Callback callback;
            {
                std::lock_guard lock(posted_mutex);
                if (posted.empty() || posted.front().seq >= limit) return;
                callback = std::move(posted.front().callback);
                posted.pop_front();
            }
            callback();
        }
    }

    void fire_due_timers() {
        Clock::time_point now = Clock::now();
        std::vector<std::pair<Clock::time_point, Id>> due;
        for (const auto& [id, timer] : timers)
            if (timer.due <= now) due.emplace_back(timer.due, id);
        std::sort(due.begin(), due.end());
        for (const auto& entry : due) {
            auto found = timers.find(entry.second);
            // Stopped by an earlier callback, or fired (and rescheduled) in a nested loop.
            if (found == timers.end() || found->second.due > now) continue;
            Timer& timer = found->second;
            Callback callback = timer.callback;
            if (timer.repeat) {
                // The next firing keeps to the timer's period; one that fell behind does not
                // try to catch up with a burst.
                timer.due = std::max(timer.due + timer.interval, now);
            } else {
                timers.erase(found);
            }
            callback();
        }
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

void EventLoop::post(Callback callback) {
    {
        std::lock_guard lock(impl_->posted_mutex);
        impl_->posted.push_back({impl_->next_seq++, std::move(callback)});
    }
    impl_->signal_wake();
}

EventLoop::Id EventLoop::start_timer(std::chrono::milliseconds interval, bool repeat,
                                     Callback callback) {
    Id id = impl_->nesting.new_id();
    auto period = std::max<Clock::duration>(interval, Clock::duration::zero());
    impl_->timers[id] = {Clock::now() + period, period, repeat, std::move(callback)};
    return id;
}

bool EventLoop::stop_timer(Id id) {
    return impl_->timers.erase(id) > 0;
}

EventLoop::Id EventLoop::watch_fd(int fd, Watch kind, Callback callback) {
    Id id = impl_->nesting.new_id();
    short events = kind == Watch::Readable ? POLLIN : POLLOUT;
    impl_->watches[id] = {fd, events, false, std::move(callback)};
    return id;
}

bool EventLoop::remove_watch(Id id) {
    return impl_->watches.erase(id) > 0;
}

EventLoop::Id EventLoop::add_idle(IdleWork work) {
    return impl_->nesting.add_idle(std::move(work));
}

bool EventLoop::remove_idle(Id id) {
    return impl_->nesting.remove_idle(id);
}

void EventLoop::run() {
    run_until(nullptr);
}

bool EventLoop::run_until(const std::function<bool()>& done) {
    Impl& impl = *impl_;
    return impl.nesting.run_until(
        done, [&] { impl.pass(false); }, [&] { impl.pass(true); },
        [](IdleWork& work) { return work(); });
}

void EventLoop::quit() {
    impl_->nesting.quit();
}

void EventLoop::pump_once() {
    impl_->pass(false);
}

int EventLoop::depth() const {
    return impl_->nesting.depth();
}

} // namespace kelpo::platform
