/*
 * Keeps Application.setInterval's timers in a map from loop timer id to a shared Record. start
 * builds the record and registers a repeating loop timer whose callback calls fire with the
 * timer's id. fire looks the id up on each tick, so a removed id is skipped. clear stops the loop
 * timer and drops the map entry, and mark lets the collector see every stored target and argument.
 * fire holds its own copy of the record's pointer, so the call may clear timers while it runs.
 */
#include "hostobj/app/interval_timers.h"

#include <chrono>

#include "runtime/call.h"
#include "runtime/heap.h"
#include "runtime/temp_roots.h"

namespace kelpo::app {

int64_t IntervalTimers::start(int64_t ms, Value target, std::optional<std::string> method,
                              std::vector<Value> extra) {
    platform::LoopService* loop = interp_->host.loop;
    if (!loop || ms < 0) return 0;
    auto record = std::make_shared<Record>();
    record->target = target;
    record->method = std::move(method);
    // The count of extras goes first: two extras a and b give {2, a, b}, and fire passes all three
    // values.
    record->args.push_back(make_int(int64_t(extra.size())));
    record->args.insert(record->args.end(), extra.begin(), extra.end());
    record->hold = platform::LoopHold(loop);
    // The callback is built before start_timer returns the id, so it captures a shared cell that
    // is filled in afterwards and read at each tick.
    auto id = std::make_shared<int64_t>(0);
    *id = int64_t(
        loop->loop().start_timer(std::chrono::milliseconds(ms), true, [this, id] { fire(*id); }));
    timers_.emplace(*id, std::move(record));
    return *id;
}

void IntervalTimers::clear(int64_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // If a tick still arrives for a removed id, fire finds no entry and returns.
    if (interp_->host.loop) interp_->host.loop->loop().stop_timer(uint64_t(id));
    timers_.erase(it); // a call of this timer that is running keeps its own reference
}

// clear erases the entry each time, so taking begin() again ends the loop once the map is empty.
void IntervalTimers::clear_all() {
    while (!timers_.empty()) clear(timers_.begin()->first);
}

void IntervalTimers::mark() const {
    for (const auto& [id, record] : timers_) {
        mark_value(interp_, record->target);
        for (const Value& v : record->args) mark_value(interp_, v);
    }
}

void IntervalTimers::fire(int64_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    std::shared_ptr<Record> record = it->second; // survives a clearInterval from the call
    // Rooting the target and arguments keeps them reachable during the call, even if the call
    // clears this timer and mark no longer visits them.
    TempRoots roots(interp_);
    roots.add(&record->target);
    for (const Value& v : record->args) roots.add(&v);
    int nvalues = int(record->args.size());
    bool ok = record->method
                  ? call_method(interp_, &record->target, record->method->c_str(), nvalues,
                                record->args.data())
                  : call_value(interp_, nullptr, &record->target, nvalues, record->args.data());
    // A failed call is reported with the interpreter's message, and the timer goes on repeating.
    if (!ok && interp_->host.loop) interp_->host.loop->report_error(interp_->message);
}

} // namespace kelpo::app
