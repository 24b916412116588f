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

// Builds the listing one assembled function (offsets assigned) at a time. A label shows the
// line of the first instruction after it, which may only come with the next function.
class ListingWriter {
  public:
    explicit ListingWriter(const std::vector<std::string>* source_lines = nullptr);

    void add(const InstructionList& function);
    // The whole text; the writer is spent.
    std::string finish();

  private:
    struct Pending {
        bool label;
        uint32_t offset;
        std::string text;
    };
    void flush_pending(uint32_t line);

    const std::vector<std::string>* source_lines_;
    std::string out_;
    int64_t shown_line_ = -1;
    std::vector<Pending> pending_; // labels and function starts waiting for a line
};

} // namespace kelpo
