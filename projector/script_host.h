// The projector's one script engine: made on first need with the default options and every
// built-in and host class, destroyed by Kelpo_Quit, the frame's close and the end of the
// session. An engine in use by a running script is destroyed only when the outermost run
// returns, so a nested Kelpo_Quit never pulls the engine from under the script that waits.
#pragma once

#include "compiler/engine.h"
#include "platform/loop_service.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kelpo::projector {

// Every built-in and host class the projector's engines register, by registration step.
void register_projector_classes(ClassRegistry& registry);

class ScriptHost {
  public:
    using Output = std::function<void(std::string_view line)>;

    // `trace` receives the scripts' trace lines, `errors` the failures of runs; host classes
    // that wait on the event loop (sockets) reach it through `loop` (none: they report that
    // they cannot run).
    ScriptHost(Output trace, Output errors, platform::LoopService* loop = nullptr);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    Engine* engine() const { return engine_.get(); }
    // The engine, made when there is none; null when it cannot be made (reported).
    Engine* get_or_create();
    // Destroys the engine now, or when the outermost run that uses it returns.
    void destroy();
    bool destroy_pending() const { return destroy_pending_; }

    // Marks the engine in use while it lives.
    class Use {
      public:
        explicit Use(ScriptHost& host) : host_(host) { ++host_.in_use_; }
        ~Use() { host_.release(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        ScriptHost& host_;
    };
    int in_use() const { return in_use_; }

    // Stops every script of the engine that runs now or starts before it is destroyed, with
    // "Script stopped: <reason>".
    void stop_scripts(std::string reason);

    // Reports a failed run of the engine.
    void report(RunStatus status) const;

    // Called after an engine was destroyed.
    std::function<void()> on_destroyed;

  private:
    static void trace_line(void* context, std::string_view line);
    static const char* interrupt(Interp* interp, void* data);
    void release();
    void destroy_now();

    Output trace_;
    Output errors_;
    platform::LoopService* loop_ = nullptr;
    std::unique_ptr<Engine> engine_;
    std::string stop_reason_;
    int in_use_ = 0;
    bool destroy_pending_ = false;
};

} // namespace kelpo::projector
