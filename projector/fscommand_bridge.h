// The fscommand bridge: turns the movie's fscommands (command, arguments) into script runs and
// frame actions, keeps the cache of carried scripts and the queue of asynchronous runs, and
// serves the calls other programs make into a script function.
//
// Re-entrant: a script that waits in a nested event loop lets further fscommands and calls
// dispatch inside it; the nesting depth counts them.
#pragma once

#include "projector/script_cache.h"
#include "projector/script_host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpo::projector {

// What the bridge asks of the frame it serves.
struct FrameHooks {
    std::function<void()> close;                               // "quit"
    std::function<void(std::optional<bool>)> fullscreen;       // "fullscreen": true/false/other
    std::function<void()> async_queued;                        // a name joined the queue
    std::function<bool(const std::string& command_line)> exec; // "exec"
    std::function<void()> scripts_done;                        // the nesting depth went back to 0
};

class FscommandBridge {
  public:
    FscommandBridge(ScriptHost& host, ScriptCache::Loader loader, FrameHooks hooks);
    ~FscommandBridge();
    FscommandBridge(const FscommandBridge&) = delete;
    FscommandBridge& operator=(const FscommandBridge&) = delete;

    // The movie's FSCommand event (and the internal uses: the initialisation script, the
    // asynchronous queue). Command names compare without regard to ASCII case.
    void dispatch(std::string_view command, std::string_view arguments);
    // Kelpo_Run: the carried script `name`, from the cache. False when it is not carried or
    // the engine cannot be made.
    bool run_cached_script(std::string_view name);
    // Runs "Initialize": false only when an engine exists afterwards and its last result is
    // the boolean false.
    bool run_initialize();
    // The call of another program (see external_call.h): 0 without an engine, -1 for a bad
    // block, else the length of the result text.
    int64_t external_call(std::span<const uint8_t> block);

    // One name of the asynchronous queue runs; true while names remain.
    bool run_next_async();
    const std::deque<std::string>& async_queue() const { return async_queue_; }

    int depth() const { return depth_; }
    ScriptCache& cache() { return cache_; }
    ScriptHost& host() { return host_; }

  private:
    // Counts the nesting depth and marks the engine in use around a script run.
    class Nesting;

    void eval(std::string_view text);
    void run_file(std::string_view path);

    ScriptHost& host_;
    ScriptCache cache_;
    ScriptCache::Loader loader_;
    FrameHooks hooks_;
    std::deque<std::string> async_queue_;
    int depth_ = 0;
};

} // namespace kelpo::projector
