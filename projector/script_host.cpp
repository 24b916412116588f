/*
 * Owns the script engine, which is made on first need, and manages its lifetime. get_or_create
 * builds the engine with the projector's classes and routes trace output and the interrupt hook
 * back to this host. Use counts the runs in progress. destroy either resets the engine at once or
 * sets destroy_pending_, and release acts on that when the count falls to zero. stop_scripts only
 * stores a reason, which the engine's interrupt hook polls.
 */
#include "projector/script_host.h"

#include "hostobj/app/app_classes.h"
#include "hostobj/net/net_classes.h"
#include "hostobj/system/system_classes.h"

namespace kelpo::projector {

// One table for the fixed registration order: each unit fills its own steps. The
// application classes join here as they come.
void register_projector_classes(ClassRegistry& registry) {
    register_system_classes(registry);
    app::register_app_classes(registry);
    register_net_classes(registry);
}

ScriptHost::ScriptHost(Output trace, Output errors, platform::LoopService* loop)
    : trace_(std::move(trace)), errors_(std::move(errors)), loop_(loop) {}

ScriptHost::~ScriptHost() {
    destroy_now();
}

void ScriptHost::trace_line(void* context, std::string_view line) {
    auto* self = static_cast<ScriptHost*>(context);
    if (self->trace_) self->trace_(line);
}

// A null result lets scripts run on; once a reason is set, every later poll returns it.
const char* ScriptHost::interrupt(Interp*, void* data) {
    auto* self = static_cast<ScriptHost*>(data);
    return self->stop_reason_.empty() ? nullptr : self->stop_reason_.c_str();
}

Engine* ScriptHost::get_or_create() {
    if (engine_) return engine_.get();
    ClassRegistry classes;
    register_projector_classes(classes);
    HostServices host;
    host.context = this;
    host.trace_line = trace_line;
    host.loop = loop_;
    engine_ = Engine::create(EngineOptions{}, &classes, &host);
    if (!engine_) {
        if (errors_) errors_("the script engine could not be created");
        return nullptr;
    }
    engine_->interp()->interrupt_hook = interrupt;
    engine_->interp()->interrupt_data = this;
    destroy_pending_ = false;
    return engine_.get();
}

void ScriptHost::destroy() {
    if (!engine_) return;
    if (in_use_ > 0) {
        destroy_pending_ = true;
        return;
    }
    destroy_now();
}

void ScriptHost::destroy_now() {
    destroy_pending_ = false;
    if (!engine_) return;
    engine_.reset(); // every native class's dispose runs here
    if (on_destroyed) on_destroyed();
}

void ScriptHost::release() {
    // Only the Use that brings the count to zero carries out a destroy that was requested while
    // scripts ran.
    if (--in_use_ == 0 && destroy_pending_) destroy_now();
}

void ScriptHost::stop_scripts(std::string reason) {
    stop_reason_ = std::move(reason);
}

void ScriptHost::report(RunStatus status) const {
    if (status == RunStatus::Ok || !engine_ || !errors_) return;
    std::string text = engine_->last_message(status);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) errors_(text);
}

} // namespace kelpo::projector
