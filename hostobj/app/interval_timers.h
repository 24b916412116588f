// The interval timers of Application.setInterval: repeating loop timers that call a function,
// or a method of a value, with the arguments given when they were started. A timer's record
// stays alive while its own call runs, so a callback may clear its own timer (or all of them);
// the record goes when the call returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop_service.h"
#include "runtime/interp.h"

namespace kelpo::app {

class IntervalTimers {
  public:
    explicit IntervalTimers(Interp* interp) : interp_(interp) {}
    ~IntervalTimers() { clear_all(); }
    IntervalTimers(const IntervalTimers&) = delete;
    IntervalTimers& operator=(const IntervalTimers&) = delete;

    // Calls `target` (a function; or its method `method` when one is named) with `extra`
    // every `ms` milliseconds. Returns the timer's id, or 0 when the engine has no loop.
    int64_t start(int64_t ms, Value target, std::optional<std::string> method,
                  std::vector<Value> extra);
    // Stops a timer; unknown ids are ignored.
    void clear(int64_t id);
    void clear_all();
    // Keeps the targets and arguments of the running timers alive across collections.
    void mark() const;

  private:
    struct Record {
        Value target;
        std::optional<std::string> method;
        std::vector<Value> args; // an argument block: the count, then the arguments
        platform::LoopHold hold;
    };
    void fire(int64_t id);

    Interp* interp_;
    std::map<int64_t, std::shared_ptr<Record>> timers_;
};

} // namespace kelpo::app
