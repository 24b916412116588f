// The listing: a readable text of the assembled instruction list. It starts with the line
// "; -*- asm -*-"; then every function start, label and instruction gets a line of its own
// with its code offset (hexadecimal) and source line. When source lines are given, each
// source line is shown as a comment before the first instruction made from it. Lines end in
// CR LF.
#pragma once

#include <string>
#include <vector>

#include "compiler/instruction_list.h"

namespace kelpo {

// "PUSHCONST 2.5", "LDGLOBAL x", "JMP L3", "L3:", ".function f" ...
std::string instruction_text(const Instruction& record);

// The listing of an assembled list (offsets assigned).
std::string listing_text(const InstructionList& list,
                         const std::vector<std::string>* source_lines = nullptr);

} // namespace kelpo
