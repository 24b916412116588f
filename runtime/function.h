// Linked script functions: their code blocks and the function values that refer to them.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;
struct PropTable;

struct LineEntry {
    uint32_t word; // index of the instruction's word in the code
    uint32_t line;
};

// Collector block with finalizer; the C-heap parts are released by the finalizer.
struct FunctionCode {
    void (*finalize)(Interp*, void*);
    char* name;
    uint32_t* code; // linked words; ends with OP_HALT
    uint32_t word_count;
    char* file_name; // null without line information
    uint32_t line_count;
    LineEntry* lines;
    // Value-stack slots a frame of this function may use beyond its four header slots: the
    // greatest operand depth (locals included) plus the slots OP_ADJARGS may insert.
    uint32_t stack_need;
};

// Payload of a TAG_FUNCTION value.
struct FunctionRec {
    FunctionCode* code;
    PropTable* props;
};

// A new, empty code block (the linker fills it).
FunctionCode* new_function_code(Interp* interp);
// A TAG_FUNCTION value for `code`.
void make_function(Interp* interp, Value* out, FunctionCode* code);

} // namespace kelpo
