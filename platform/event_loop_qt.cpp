/*
 * Implements the event loop on the Qt event dispatcher of the thread that made it. Qt timers all
 * run on one TimerHost, whose timerEvent maps Qt's timer id to the loop's id. File watches are
 * QSocketNotifiers whose activated handler looks the watch up by id. Posted callbacks are queued
 * invocations on that same host. LoopNesting drives run_until with a non-waiting pass, a waiting
 * pass and idle work. Callbacks run through Impl::call, which counts them, so notifiers of removed
 * watches are deleted only when none is running.
 */
#include "platform/event_loop.h"
#include "platform/loop_nesting.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <map>
#include <vector>

namespace kelpo::platform {

namespace {

// Receives the Qt timers of one loop and maps them to the loop's own ids (Qt reuses its
// timer ids; ours are never reused).
class TimerHost : public QObject {
  public:
    // Set by the Impl constructor to fire_timer; receives Qt's timer id.
    std::function<void(int)> on_timer;

  protected:
    void timerEvent(QTimerEvent* event) override { on_timer(event->timerId()); }
};

struct Timer {
    int qt_id = 0;
    bool repeat = false;
    EventLoop::Callback callback;
};

struct FdWatch {
    std::unique_ptr<QSocketNotifier> notifier;
    EventLoop::Callback callback;
};

} // namespace

struct EventLoop::Impl {
    std::unique_ptr<QCoreApplication> own_app;
    // Arguments for the QCoreApplication made when none exists: one program name, then a null
    // pointer.
    int argc = 1;
    char name[6] = "kelpo";
    char* argv[2] = {name, nullptr};

    // Made after the application; also the context of posted callbacks, which are dropped
    // when it goes.
    std::unique_ptr<TimerHost> timer_host;
    LoopNesting nesting;
    std::map<Id, Timer> timers;
    // Each live timer has exactly one entry, added in start_timer and erased with the timer in
    // forget_timer.
    std::map<int, Id> timer_ids; // Qt's timer id -> ours
    std::map<Id, FdWatch> watches;
    // Notifiers of removed watches: deleted only when no callback can be running on them.
    std::vector<std::unique_ptr<QSocketNotifier>> retired;
    // More than one while nested loops run inside callbacks.
    int callbacks_running = 0;

    Impl() {
        if (!QCoreApplication::instance()) own_app = std::make_unique<QCoreApplication>(argc, argv);
        timer_host = std::make_unique<TimerHost>();
        timer_host->on_timer = [this](int qt_id) { fire_timer(qt_id); };
    }

    // Runs a callback held in a container that it may change: the callback is copied out
    // first, and the call is counted so retired notifiers stay alive until it returns.
    void call(const Callback& callback) {
        // The copy keeps the callback alive even if it removes its own watch or timer, which
        // destroys the stored one.
        Callback own = callback;
        ++callbacks_running;
        own();
        --callbacks_running;
    }

    void fire_timer(int qt_id) {
        auto found = timer_ids.find(qt_id);
        if (found == timer_ids.end()) return;
        Id id = found->second;
        Timer& timer = timers.at(id);
        Callback callback = timer.callback;
        // A single-shot timer is forgotten before it runs, so stop_timer on its id returns false
        // from inside the callback.
        if (!timer.repeat) forget_timer(id);
        call(callback);
    }

    void forget_timer(Id id) {
        auto found = timers.find(id);
        timer_host->killTimer(found->second.qt_id);
        timer_ids.erase(found->second.qt_id);
        timers.erase(found);
    }

    bool run_idle(IdleWork& work) {
        ++callbacks_running;
        bool again = work();
        --callbacks_running;
        return again;
    }

    void drop_retired() {
        // A removed watch's notifier may have its activated handler still on the stack, so it is
        // deleted only when no callback is running.
        if (callbacks_running == 0) retired.clear();
    }

    QAbstractEventDispatcher* dispatcher() { return QAbstractEventDispatcher::instance(); }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

void EventLoop::post(Callback callback) {
    // Queued on timer_host, so the callback runs later on the loop's thread, after earlier posts.
    QMetaObject::invokeMethod(
        impl_->timer_host.get(),
        [impl = impl_.get(), callback = std::move(callback)] { impl->call(callback); },
        Qt::QueuedConnection);
}

EventLoop::Id EventLoop::start_timer(std::chrono::milliseconds interval, bool repeat,
                                     Callback callback) {
    int qt_id = impl_->timer_host->startTimer(interval, Qt::PreciseTimer);
    // startTimer returns 0 on failure; in that case no id is taken.
    if (qt_id == 0) return 0;
    Id id = impl_->nesting.new_id();
    impl_->timers[id] = {qt_id, repeat, std::move(callback)};
    impl_->timer_ids[qt_id] = id;
    return id;
}

bool EventLoop::stop_timer(Id id) {
    if (!impl_->timers.count(id)) return false;
    impl_->forget_timer(id);
    return true;
}

EventLoop::Id EventLoop::watch_fd(int fd, Watch kind, Callback callback) {
    Id id = impl_->nesting.new_id();
    auto type = kind == Watch::Readable ? QSocketNotifier::Read : QSocketNotifier::Write;
    FdWatch& watch = impl_->watches[id];
    watch.callback = std::move(callback);
    watch.notifier = std::make_unique<QSocketNotifier>(fd, type);
    // The handler captures the id rather than the watch, so an activation after removal finds
    // nothing and does nothing.
    QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, [impl = impl_.get(), id] {
        auto found = impl->watches.find(id);
        if (found != impl->watches.end()) impl->call(found->second.callback);
    });
    return id;
}

bool EventLoop::remove_watch(Id id) {
    auto found = impl_->watches.find(id);
    if (found == impl_->watches.end()) return false;
    // Disabled so it stops signalling; drop_retired deletes it later.
    found->second.notifier->setEnabled(false);
    impl_->retired.push_back(std::move(found->second.notifier));
    impl_->watches.erase(found);
    return true;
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
        done,
        [&] {
            impl.drop_retired();
            impl.dispatcher()->processEvents(QEventLoop::AllEvents);
        },
        [&] {
            impl.dispatcher()->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        },
        [&](IdleWork& work) { return impl.run_idle(work); });
}

void EventLoop::quit() {
    // Wakes a dispatcher blocked in WaitForMoreEvents, so the loop notices the quit without
    // waiting for an event.
    if (impl_->nesting.quit()) impl_->dispatcher()->wakeUp();
}

void EventLoop::pump_once() {
    impl_->drop_retired();
    impl_->dispatcher()->processEvents(QEventLoop::AllEvents);
}

int EventLoop::depth() const {
    return impl_->nesting.depth();
}

} // namespace kelpo::platform
