// Feeds arbitrary bytes to the lexer and parser (and the tree printer). The first byte picks
// the warning options; the rest is the source. Every input must end in a tree or in exactly
// one error line, never in a crash, a leak or a sanitizer report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compiler/ast_printer.h"
#include "compiler/diagnostics.h"
#include "compiler/parser.h"
#include "compiler/script_stream.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

uint32_t deepest(const kelpo::Program& program) {
    uint32_t depth = 0;
    for (const kelpo::FunctionNode* f : program.functions) depth = std::max(depth, f->depth);
    for (const kelpo::Node* n : program.statements) depth = std::max(depth, n->depth);
    return depth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kelpo::FrontEndOptions options;
    options.warn_missing_semicolon = (data[0] & 1) != 0;
    options.warn_line_terminator = (data[0] & 2) != 0;
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);

    kelpo::ScriptStream stream = kelpo::ScriptStream::from_string(source);
    kelpo::Diagnostics diagnostics;
    try {
        kelpo::Parser parser(stream, diagnostics, options);
        kelpo::Program program = parser.parse_program();
        if (diagnostics.has_error()) fail("error recorded but parsing succeeded");
        if (deepest(program) > kelpo::kMaxNestingDepth) fail("tree deeper than the limit");
        std::string printed = kelpo::print_program(program);
        if (!program.statements.empty() || !program.functions.empty())
            if (printed.empty()) fail("empty print of a non-empty program");
    } catch (const kelpo::CompileError&) {
        if (diagnostics.error_count() != 1) fail("CompileError without exactly one error line");
        if (diagnostics.lines().back().rfind("error: line ", 0) != 0) fail("malformed error line");
    }
    for (const std::string& line : diagnostics.lines())
        if (line.size() > 32 + kelpo::Diagnostics::kMaxMessage) fail("overlong diagnostic");
    return 0;
}
