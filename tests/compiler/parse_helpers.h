// Parsing a source text for the parser tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/ast_printer.h"
#include "compiler/diagnostics.h"
#include "compiler/parser.h"
#include "compiler/script_stream.h"

namespace kelpo::test {

struct Parsed {
    std::optional<Program> program; // none after an error
    std::string tree;               // print_program of the result
    std::string diagnostics;        // the diagnostic lines joined by '|'
};

inline Parsed parse(std::string_view source, FrontEndOptions options = {},
                    PrintOptions print = {}) {
    ScriptStream stream = ScriptStream::from_string(source);
    Diagnostics diagnostics;
    Parsed result;
    try {
        Parser parser(stream, diagnostics, options);
        result.program = parser.parse_program();
        result.tree = print_program(*result.program, print);
    } catch (const CompileError&) {
    }
    for (const std::string& line : diagnostics.lines())
        result.diagnostics += (result.diagnostics.empty() ? "" : "|") + line;
    return result;
}

} // namespace kelpo::test
