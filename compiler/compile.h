// The compile driver: source text in, a "KP1b" image out. Diagnostics are lines of the form
// "error: line N: message" and "warning: line N: message" (0-based line numbers), each
// ended by CR LF. After every compilation the context holds them: in `message` when the text
// with its terminating NUL takes fewer than 1024 bytes; otherwise the whole text is in
// `long_diagnostics` and `message` holds the whole lines that fit. Failures to write the
// listing or image file add a line "error: can't write ...: reason" and fail the compilation.
//
// Compiling never runs the collector, never uses the value stack and never touches
// interp->result, so it may be called from inside a running script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_options.h"

namespace kelpo {

struct Interp;
class ScriptStream;

// Compiles `source` with the given compile flags (the optimiser's passes are always on).
// Writes a listing to `listing_path` and the image to `image_path` when they are given.
// Returns the image, or nothing on a compile error (the messages are in the context). File
// kinds of `source` are closed.
std::optional<std::vector<uint8_t>> compile(Interp* interp, ScriptStream& source, uint32_t flags,
                                            const char* listing_path = nullptr,
                                            const char* image_path = nullptr);

// The driver on text held in memory (up to its first NUL).
std::optional<std::vector<uint8_t>> compile_string(Interp* interp, std::string_view text,
                                                   uint32_t flags);

// The driver on a source file. When it cannot be opened, "can't open the script file: "
// with the path and a line feed is appended to the context's message and nothing returned.
std::optional<std::vector<uint8_t>> compile_file(Interp* interp, const std::string& path,
                                                 uint32_t flags);

} // namespace kelpo
