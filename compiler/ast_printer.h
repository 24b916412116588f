// A compact printed form of the syntax tree, one S-expression per statement or function, for
// tests and debugging:
//   x = f(1, "a");   ->  (expr (= x (call f 1 "a")))
#pragma once

#include <string>

#include "compiler/ast.h"

namespace kelpo {

struct PrintOptions {
    bool lines = false; // append "@line" to every node
};

std::string print_node(const Node& node, PrintOptions options = {});

// Every function of the program (in list order), then every top-level statement, one per
// line, each line ended by a line feed.
std::string print_program(const Program& program, PrintOptions options = {});

} // namespace kelpo
