// The script engine: an interpreter context with its options, and the operations a host
// uses to run source text, source files, compiled images and script files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/interp.h"

namespace kelpo {

struct EngineOptions {
    int32_t stack_slots = kDefaultStackSlots; // first context parameter
    int32_t context_param2 = 2;
    int32_t context_param3 = 0; // non-zero adds compile flag 0x1
    uint32_t flags = 0x58200;   // see compile_flags_of / the context options
};

// Engine flags that are context options rather than compile flags.
constexpr uint32_t ENGINE_CREATION_FLAG = 0x2;
constexpr uint32_t ENGINE_COMPILER_OPTION_A = 0x4;
constexpr uint32_t ENGINE_COMPILER_OPTION_B = 0x8;
constexpr uint32_t ENGINE_WARNINGS = 0x200;

// The compile flags an engine's flags word selects.
uint32_t compile_flags_of(const EngineOptions& options);

enum class RunStatus {
    Ok,
    CompileError, // the text did not compile; diagnostics are in the context's message
    RuntimeError, // a runtime error or an uncaught throw; the text is in the message
    FileError,    // the file could not be read
};

class Engine {
  public:
    // Creates the context with every class of `registry` (the engine's own built-ins are
    // added), applies the options and defines eval and evals. Null when anything fails.
    static std::unique_ptr<Engine> create(const EngineOptions& options = {},
                                          const ClassRegistry* host_classes = nullptr,
                                          const HostServices* host = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Interp* interp() const { return interp_; }
    uint32_t compile_flags() const { return compile_flags_; }
    void set_compile_flags(uint32_t flags) { compile_flags_ = flags; }

    RunStatus run_text(std::string_view text);
    RunStatus run_source_file(const std::string& path);
    RunStatus run_image_file(const std::string& path);
    RunStatus run_image_bytes(const uint8_t* bytes, size_t length);
    // By extension: ".kpc" an image, ".kps" source; otherwise the content decides.
    RunStatus run_script_file(const std::string& path);

    // The failure text of a run that ended with `status`: the message, or for compile errors
    // the long diagnostics when they did not fit it.
    std::string last_message(RunStatus status) const;

  private:
    Engine() = default;
    Interp* interp_ = nullptr;
    EngineOptions options_;
    uint32_t compile_flags_ = 0;
};

// How run_script_file treats a path: by extension, else by content.
enum class ScriptKind { Image, Source, Unreadable };
ScriptKind script_kind(const std::string& path);

// Every engine-provided class, by registration step (the runtime's and the compiler's).
void register_engine_builtins(ClassRegistry& registry);

// Runs text as a program in a context (the Function constructor and eval use it); compile
// flags as given. Leaves the result in interp->result.
RunStatus run_text_in(Interp* interp, std::string_view text, uint32_t compile_flags);
RunStatus run_file_in(Interp* interp, const std::string& path, uint32_t compile_flags);

} // namespace kelpo
