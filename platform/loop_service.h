// The event loop as host classes see it: the loop itself, plus a count of the things still
// open that a script waits on (sockets, timers). The script tool keeps running the loop after
// its main script returns while anything holds it, and ends when nothing does. Host classes
// reach the service through the engine's HostServices::loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/event_loop.h"

namespace kelpo::platform {

class LoopService {
  public:
    using ErrorSink = std::function<void(std::string_view)>;

    explicit LoopService(EventLoop& loop) : loop_(loop) {}
    LoopService(const LoopService&) = delete;
    LoopService& operator=(const LoopService&) = delete;

    EventLoop& loop() { return loop_; }

    // An open socket or timer holds the loop; each hold is given back with release().
    void hold() { ++holds_; }
    void release();
    int holds() const { return holds_; }

    // Runs the loop until nothing holds it; returns at once when nothing does.
    void run_while_held();

    // Where an event handler's failure (a runtime error, an uncaught throw) is reported; the
    // loop goes on. Without a sink the text is dropped.
    void set_error_sink(ErrorSink sink) { error_sink_ = std::move(sink); }
    void report_error(std::string_view text);
    int errors_reported() const { return errors_; }

  private:
    EventLoop& loop_;
    int holds_ = 0;
    int errors_ = 0;
    ErrorSink error_sink_;
};

// One hold on a loop service for the lifetime of this object.
class LoopHold {
  public:
    LoopHold() = default;
    explicit LoopHold(LoopService* service) : service_(service) {
        if (service_) service_->hold();
    }
    ~LoopHold() { reset(); }
    LoopHold(LoopHold&& other) noexcept : service_(std::exchange(other.service_, nullptr)) {}
    LoopHold& operator=(LoopHold&& other) noexcept {
        if (this != &other) {
            reset();
            service_ = std::exchange(other.service_, nullptr);
        }
        return *this;
    }
    void reset() {
        if (service_) std::exchange(service_, nullptr)->release();
    }
    bool held() const { return service_ != nullptr; }

  private:
    LoopService* service_ = nullptr;
};

} // namespace kelpo::platform
