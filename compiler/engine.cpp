/*
 * Wraps an interpreter context as an Engine and runs scripts in it. Source text and source files
 * are compiled into image bytes, which are parsed back and run, while image files are loaded
 * directly. Engine flags are translated once into compile flags and stored on both the engine and
 * the context, and the eval and evals globals reuse the context's copy to compile nested programs.
 * Every path reports failure by leaving a message in the context and returning a RunStatus, which
 * last_message turns back into text.
 */
#include "compiler/engine.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "compiler/builtins/global_functions.h"
#include "compiler/builtins/registry.h"
#include "compiler/compile.h"
#include "runtime/builtins/registry.h"
#include "runtime/error.h"
#include "runtime/image.h"
#include "runtime/loader.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo {

namespace {

struct FlagMap {
    uint32_t engine;
    uint32_t compile;
};
// Each pair maps one engine option bit to one compile flag bit; compile_flags_of ORs in the
// compile bit for every engine bit that is set.
constexpr FlagMap kFlagMap[] = {
    {0x10, 0x2},      {0x20, 0x4},      {0x40, 0x8},        {0x80, 0x10000},    {0x100, 0x20000},
    {0x400, 0x40000}, {0x800, 0x80000}, {0x1000, 0x100000}, {0x2000, 0x200000}, {0x4000, 0x400000},
    {0x8000, 0x20},   {0x10000, 0x40},  {0x20000, 0x80},    {0x40000, 0x100},
};

RunStatus run_compiled(Interp* interp, const std::optional<std::vector<uint8_t>>& image_bytes) {
    // No bytes means compilation failed, and compile has already published its diagnostics in the
    // context, so no further message is set here.
    if (!image_bytes) return RunStatus::CompileError;
    auto image = image_from_memory(image_bytes->data(), image_bytes->size());
    if (!image) {
        set_message(interp, "Runtime error: the compiler produced an unreadable image");
        return RunStatus::RuntimeError;
    }
    return run_image(interp, image.get()) ? RunStatus::Ok : RunStatus::RuntimeError;
}

// eval(x): x itself unless it is a string; a string runs as a separate program.
void eval_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    // Only the argument at index 1 is read; when it is missing the result is undefined.
    const Value* text = arg_at(args, 1);
    if (!text) {
        *out = make_undefined();
        return;
    }
    if (text->tag != TAG_STRING) {
        *out = *text;
        return;
    }
    std::string source = string_to_std(text);
    // The nested program is compiled with the context's current flags, which the engine's run
    // methods reset before each run.
    uint32_t flags = interp->compile_flags;
    // Text that does not compile, or fails while it runs, gives undefined (not a stale value).
    *out = run_text_in(interp, source, flags) == RunStatus::Ok ? interp->result : make_undefined();
}

// evals(path): runs a source file.
void evals_call(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    const Value* path = arg_at(args, 1);
    if (!path || path->tag != TAG_STRING) {
        *out = make_undefined();
        return;
    }
    *out = run_file_in(interp, string_to_std(path), interp->compile_flags) == RunStatus::Ok
               ? interp->result
               : make_undefined();
}

void register_eval(Interp* interp) {
    register_global_function(interp, "eval", eval_call);
    register_global_function(interp, "evals", evals_call);
}

bool has_extension(const std::string& path, const char* ext) {
    // The dot must come after the last slash, so "dir.kps/name" has no extension. The compare
    // starts at the dot and ignores case, so ".KPS" matches ".kps".
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return strcasecmp(path.c_str() + dot, ext) == 0;
}

// Whether a file holds an image: after an optional first line beginning with '#', the next
// four bytes are the magic. A file that ends within that first line is source.
bool looks_like_image(std::FILE* f) {
    int c = std::fgetc(f);
    // A first line starting with '#' is skipped whole; otherwise the byte just read is pushed back
    // so the magic test sees the file from its start.
    if (c == '#') {
        while (c != EOF && c != '\n') c = std::fgetc(f);
        if (c == EOF) return false;
    } else if (c != EOF) {
        std::ungetc(c, f);
    }
    char magic[4];
    return std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "KP1b", 4) == 0;
}

} // namespace

uint32_t compile_flags_of(const EngineOptions& options) {
    uint32_t flags = 0;
    for (const FlagMap& m : kFlagMap)
        if (options.flags & m.engine) flags |= m.compile;
    // context_param3 adds bit 0x1, which no table entry produces.
    if (options.context_param3) flags |= 0x1;
    return flags;
}

void register_engine_builtins(ClassRegistry& registry) {
    register_runtime_builtins(registry);
    register_compiler_builtins(registry);
}

RunStatus run_text_in(Interp* interp, std::string_view text, uint32_t compile_flags) {
    // The text ends at its first NUL, as C text does.
    std::string_view until_nul = text.substr(0, text.find('\0'));
    return run_compiled(interp, compile_string(interp, until_nul, compile_flags));
}

RunStatus run_file_in(Interp* interp, const std::string& path, uint32_t compile_flags) {
    // The file is probed here so that an unopenable path yields FileError with this message
    // instead of ending as a compile failure.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        set_message(interp, "can't open the script file: %s\n", path.c_str());
        return RunStatus::FileError;
    }
    std::fclose(probe);
    return run_compiled(interp, compile_file(interp, path, compile_flags));
}

std::unique_ptr<Engine> Engine::create(const EngineOptions& options,
                                       const ClassRegistry* host_classes,
                                       const HostServices* host) {
    ClassRegistry registry;
    // The host's classes are copied first and the engine's builtins are added to the copy, which
    // is then passed to interp_new.
    if (host_classes) registry = *host_classes;
    register_engine_builtins(registry);
    uint32_t creation = (options.flags & ENGINE_CREATION_FLAG) ? IF_CREATION : 0;
    Interp* interp = interp_new(options.stack_slots, nullptr, creation, &registry, host);
    if (!interp) return nullptr;
    std::unique_ptr<Engine> engine(new Engine());
    engine->interp_ = interp;
    engine->options_ = options;
    engine->compile_flags_ = compile_flags_of(options);
    interp->compile_flags = engine->compile_flags_;
    interp->compiler_options =
        options.flags & (ENGINE_COMPILER_OPTION_A | ENGINE_COMPILER_OPTION_B);
    if (options.flags & ENGINE_WARNINGS)
        interp->flags |= IF_WARNINGS;
    else
        interp->flags &= ~IF_WARNINGS;
    // When registering eval fails, returning nullptr destroys the engine, whose destructor frees
    // the context already stored in it.
    if (!protect(
            interp, [](Interp* i, void*) { register_eval(i); }, nullptr))
        return nullptr;
    return engine;
}

Engine::~Engine() {
    interp_free(interp_);
}

RunStatus Engine::run_text(std::string_view text) {
    // The context's flags are restored on each run, since eval and evals compile with
    // interp->compile_flags.
    interp_->compile_flags = compile_flags_;
    return run_text_in(interp_, text, compile_flags_);
}

RunStatus Engine::run_source_file(const std::string& path) {
    interp_->compile_flags = compile_flags_;
    return run_file_in(interp_, path, compile_flags_);
}

RunStatus Engine::run_image_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        set_message(interp_, "can't open the script file: %s\n", path.c_str());
        return RunStatus::FileError;
    }
    std::string error;
    // The file is closed right after loading, whether or not the image is valid.
    auto image = image_from_file(f, &error);
    std::fclose(f);
    if (!image) {
        set_message(interp_, "Runtime error: invalid image: %s", error.c_str());
        return RunStatus::RuntimeError;
    }
    return run_image(interp_, image.get()) ? RunStatus::Ok : RunStatus::RuntimeError;
}

RunStatus Engine::run_image_bytes(const uint8_t* bytes, size_t length) {
    std::string error;
    auto image = image_from_memory(bytes, length, &error);
    if (!image) {
        set_message(interp_, "Runtime error: invalid image: %s", error.c_str());
        return RunStatus::RuntimeError;
    }
    return run_image(interp_, image.get()) ? RunStatus::Ok : RunStatus::RuntimeError;
}

ScriptKind script_kind(const std::string& path) {
    // The extension decides first. Only files with neither extension are opened and checked for
    // the image magic, and one that cannot be opened is Unreadable.
    if (has_extension(path, ".kpc")) return ScriptKind::Image;
    if (has_extension(path, ".kps")) return ScriptKind::Source;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ScriptKind::Unreadable;
    bool image = looks_like_image(f);
    std::fclose(f);
    return image ? ScriptKind::Image : ScriptKind::Source;
}

RunStatus Engine::run_script_file(const std::string& path) {
    switch (script_kind(path)) {
    case ScriptKind::Image: return run_image_file(path);
    case ScriptKind::Source: return run_source_file(path);
    default:
        set_message(interp_, "can't open the script file: %s\n", path.c_str());
        return RunStatus::FileError;
    }
}

std::string Engine::last_message(RunStatus status) const {
    // long_diagnostics is consulted only for compile errors, where the full diagnostic text may
    // not have fit in message.
    if (status == RunStatus::CompileError && !interp_->long_diagnostics.empty())
        return interp_->long_diagnostics;
    return interp_->message;
}

} // namespace kelpo
