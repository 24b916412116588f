// What both event-loop implementations keep alike: the ids of timers, watches and idle work
// (never reused), the idle work, and the nesting of running loops with their quit flags. Each
// implementation supplies how to handle the events that are ready and how to wait for more.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "platform/event_loop.h"

namespace kelpo::platform {

class LoopNesting {
  public:
    using Id = EventLoop::Id;
    using IdleWork = EventLoop::IdleWork;

    Id new_id() { return next_id_++; }

    Id add_idle(IdleWork work) {
        Id id = new_id();
        idle_[id] = std::move(work);
        return id;
    }
    bool remove_idle(Id id) { return idle_.erase(id) > 0; }

    // Runs a loop until `done` holds (checked after each pass over the ready events) or quit()
    // ends it: `handle_ready()` handles what is ready without waiting, `wait_and_handle()`
    // waits for something and handles it. Idle work runs instead of waiting while there is
    // any, each through `run_idle(work)`, which gives the work's result. True when `done`
    // ended the loop.
    template <typename Done, typename Ready, typename Wait, typename RunIdle>
    bool run_until(const Done& done, Ready handle_ready, Wait wait_and_handle, RunIdle run_idle) {
        quit_flags_.push_back(false);
        size_t level = quit_flags_.size() - 1;
        auto quitting = [&] { return quit_flags_[level]; };
        bool finished = false;
        for (;;) {
            handle_ready();
            if (quitting()) break;
            if (done && done()) {
                finished = true;
                break;
            }
            if (!idle_.empty()) {
                run_idle_round(run_idle);
                continue;
            }
            wait_and_handle();
            if (quitting()) break;
        }
        quit_flags_.pop_back();
        return finished;
    }

    // Ends the innermost running loop; false when none runs.
    bool quit() {
        if (quit_flags_.empty()) return false;
        quit_flags_.back() = true;
        return true;
    }
    bool quit_requested() const { return !quit_flags_.empty() && quit_flags_.back(); }
    int depth() const { return static_cast<int>(quit_flags_.size()); }

  private:
    // Each idle work once; work may add or remove any idle work, its own included.
    template <typename RunIdle> void run_idle_round(RunIdle& run_idle) {
        std::vector<Id> ids;
        for (const auto& entry : idle_) ids.push_back(entry.first);
        for (Id id : ids) {
            auto found = idle_.find(id);
            if (found == idle_.end()) continue; // removed by earlier work of this round
            IdleWork work = found->second;
            if (!run_idle(work)) idle_.erase(id);
        }
    }

    Id next_id_ = 1;
    std::map<Id, IdleWork> idle_;
    std::vector<bool> quit_flags_; // one per running loop, innermost last
};

} // namespace kelpo::platform
