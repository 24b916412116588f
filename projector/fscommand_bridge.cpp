/*
 * Routes the movie's fscommands to script runs and frame hooks, runs carried scripts from the
 * cache, and serves other programs' calls into a global script function. Each script run is
 * wrapped in a Nesting guard that holds the engine in use and counts the depth, and scripts_done
 * fires when the outermost run ends. Asynchronous runs wait in a queue drained one name per
 * run_next_async call, each dispatched as Kelpo_Run. The constructor hooks engine destruction so
 * cached preparations are forgotten; the destructor unhooks it.
 */
#include "projector/fscommand_bridge.h"

#include "platform/call_block.h"
#include "projector/external_call.h"
#include "projector/pack/ascii_case.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/string_rec.h"

#include <vector>

namespace kelpo::projector {

class FscommandBridge::Nesting {
  public:
    explicit Nesting(FscommandBridge& bridge) : bridge_(bridge), use_(bridge.host_) {
        ++bridge_.depth_;
    }
    // Members are destroyed after this body, so scripts_done runs while use_ still holds the
    // engine.
    ~Nesting() {
        if (--bridge_.depth_ == 0 && bridge_.hooks_.scripts_done) bridge_.hooks_.scripts_done();
    }

  private:
    FscommandBridge& bridge_;
    ScriptHost::Use use_;
};

FscommandBridge::FscommandBridge(ScriptHost& host, ScriptCache::Loader loader, FrameHooks hooks)
    : host_(host), loader_(std::move(loader)), hooks_(std::move(hooks)) {
    // A cached image's preparation belongs to the engine it ran in; a fresh engine prepares
    // it again.
    host_.on_destroyed = [this] { cache_.forget_preparations(); };
}

FscommandBridge::~FscommandBridge() {
    // Clearing the callback keeps a later engine destruction from reaching this bridge once it is
    // gone.
    host_.on_destroyed = nullptr;
}

void FscommandBridge::dispatch(std::string_view command, std::string_view arguments) {
    using pack::equals_ignore_case;
    if (equals_ignore_case(command, "Kelpo_Quit")) {
        // Kelpo_Quit destroys the script engine, not the window; "quit" below closes the frame.
        host_.destroy();
    } else if (equals_ignore_case(command, "Kelpo_Run")) {
        run_cached_script(arguments);
    } else if (equals_ignore_case(command, "Kelpo_AsynRun")) {
        // Queued names run later through run_next_async, not inside this dispatch.
        async_queue_.emplace_back(arguments);
        if (hooks_.async_queued) hooks_.async_queued();
    } else if (equals_ignore_case(command, "Kelpo_Eval")) {
        eval(arguments);
    } else if (equals_ignore_case(command, "Kelpo_File")) {
        run_file(arguments);
    } else if (equals_ignore_case(command, "quit")) {
        if (hooks_.close) hooks_.close();
    } else if (equals_ignore_case(command, "fullscreen")) {
        // Any argument other than exactly "true" or "false", with case counting here, passes an
        // empty optional.
        std::optional<bool> on;
        if (arguments == "true") on = true;
        if (arguments == "false") on = false;
        if (hooks_.fullscreen) hooks_.fullscreen(on);
    } else if (equals_ignore_case(command, "exec")) {
        if (hooks_.exec) hooks_.exec(std::string(arguments));
    }
    // Kelpo_Trace and every other command: nothing.
}

bool FscommandBridge::run_cached_script(std::string_view name) {
    // A name the loader cannot supply fails before any engine is made.
    ScriptCache::Entry* entry = cache_.find_or_load(name, loader_);
    if (!entry) return false;
    Engine* engine = host_.get_or_create();
    if (!engine) return false;
    Nesting nesting(*this);
    Interp* interp = engine->interp();
    std::string error;
    // Each run builds a fresh image from the cached bytes, so a nested run of the same script gets
    // its own image.
    std::unique_ptr<Image> image =
        image_from_memory(entry->image.data(), entry->image.size(), &error);
    if (!image) {
        // A bad image still counts as run: the error is reported and true is returned.
        set_message(interp, "Runtime error: invalid image: %s", error.c_str());
        host_.report(RunStatus::RuntimeError);
        return true;
    }
    // The state kept from the last run goes into the new image before it runs.
    entry->state.restore_into(*image);
    bool ok = run_image(interp, image.get()) != 0;
    // The entry may have been prepared again meanwhile by a nested run of the same script;
    // this run's state is as good as that one's.
    entry->state.store_from(*image);
    if (!ok) host_.report(RunStatus::RuntimeError);
    return true;
}

bool FscommandBridge::run_initialize() {
    // When no engine exists after the run, initialisation counts as passed.
    dispatch("Kelpo_Run", "Initialize");
    Engine* engine = host_.engine();
    if (!engine) return true;
    // Only a boolean false fails; any other tag, or a true boolean, passes.
    const Value& result = engine->interp()->result;
    return result.tag != TAG_BOOLEAN || result.u != 0;
}

void FscommandBridge::eval(std::string_view text) {
    Engine* engine = host_.get_or_create();
    if (!engine) return;
    Nesting nesting(*this);
    host_.report(engine->run_text(text));
}

void FscommandBridge::run_file(std::string_view path) {
    Engine* engine = host_.get_or_create();
    if (!engine) return;
    Nesting nesting(*this);
    host_.report(engine->run_script_file(std::string(path)));
}

bool FscommandBridge::run_next_async() {
    if (async_queue_.empty()) return false;
    // The name is taken and popped before dispatch, since the run may queue more names or re-enter
    // here.
    std::string name = std::move(async_queue_.front());
    async_queue_.pop_front();
    dispatch("Kelpo_Run", name);
    return !async_queue_.empty();
}

int64_t FscommandBridge::external_call(std::span<const uint8_t> block) {
    Engine* engine = host_.engine();
    // An external call never makes an engine: without a running one it answers 0.
    if (!engine) return kExternalCallNoEngine;
    std::optional<platform::CallRequest> request = platform::parse_call_block(block);
    if (!request) return kExternalCallBadRequest;

    Nesting nesting(*this);
    Interp* interp = engine->interp();
    // Slot 0 holds the argument count, then the arguments: two arguments give 3 slots with args[0]
    // = 2.
    std::vector<Value> args(request->arguments.size() + 1);
    args[0] = make_int(int64_t(request->arguments.size()));
    // The strings are made under protect_call, so a failure there skips the call and is reported.
    bool made = protect_call(interp, [&] {
        for (size_t i = 0; i < request->arguments.size(); ++i)
            make_string_ansi(interp, &args[i + 1], request->arguments[i]);
    });
    // A call that fails (no such function, a runtime error) answers with an empty text.
    std::string text;
    if (made &&
        call_value(interp, request->function.c_str(), nullptr, int(args.size()), args.data())) {
        Value result = interp->result; // a protected run starts with a fresh result
        protect_call(interp, [&] {
            Value s;
            to_string(interp, &result, &s);
            text = string_to_std(&s);
        });
    } else {
        host_.report(RunStatus::RuntimeError);
    }
    // A reply is sent even after a failure, with the empty text; the returned length is the text's
    // whether or not it fit the mapping.
    send_external_reply(request->mapping, text);
    return int64_t(text.size());
}

} // namespace kelpo::projector
