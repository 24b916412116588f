// The code generator's output: one doubly linked list of instruction records per compilation,
// in emission order, which the optimiser rewrites in place and the image writer serialises.
// Besides real instructions the list holds two pseudo-instructions: a function start (the
// first record of every function's code) and a label (a jump target).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "compiler/lexer.h"

namespace kelpo {

constexpr int32_t kFunctionStart = 1000;
constexpr int32_t kLabel = 1001;

enum class OperandKind : uint8_t {
    None = 0,
    Integer = 3,
    String = 4, // a name, or the text of a string constant
    Double = 5,
    RegExp = 11,
    Label = 255,
};

struct Instruction {
    int32_t opcode = 0; // an opcode byte, kFunctionStart or kLabel
    uint32_t line = 0;  // 0-based source line (labels: 0)
    uint8_t size = 0;   // encoded bytes: 1, 2, 3 or 5; 0 for the pseudo-instructions
    OperandKind kind = OperandKind::None;
    int64_t integer = 0;
    double number = 0;
    std::string text;                      // names, function names
    std::u16string units;                  // string constants
    const RegExpLiteral* regexp = nullptr; // owned by the syntax tree
    Instruction* target = nullptr;         // jumps: their label
    uint32_t label_number = 0;             // labels: 1, 2, ... per compilation
    int32_t stack_effect = 0;

    Instruction* next = nullptr;
    Instruction* prev = nullptr;

    // Working fields of the assembler.
    uint32_t offset = 0;
    uint32_t live_locals = 0; // liveness of local slots 0-31 on entry to this record
    bool referenced = false;  // labels: some jump targets it

    bool is_label() const { return opcode == kLabel; }
    bool is_function_start() const { return opcode == kFunctionStart; }
    bool is_pseudo() const { return is_label() || is_function_start(); }
    bool is(int32_t op) const { return opcode == op; }
};

// True for the six instructions whose operand is a label.
bool is_jump(int32_t opcode);

// Encoded size of an instruction with this opcode (0 for the pseudo-instructions).
uint8_t encoded_size(int32_t opcode);

// The change in operand stack depth the optimiser assumes for an instruction.
int32_t stack_effect(int32_t opcode, int64_t operand);

class InstructionList {
  public:
    // No compilation emits more records than this; generation stops with an error past it.
    static constexpr size_t kMaxRecords = size_t(1) << 20;

    InstructionList() = default;
    InstructionList(const InstructionList&) = delete;
    InstructionList& operator=(const InstructionList&) = delete;

    // A fresh record appended at the end. Null once kMaxRecords were made.
    Instruction* append(int32_t opcode, uint32_t line);
    // A label record (not yet in the list) with the next label number.
    Instruction* new_label();
    // Appends a record made by new_label().
    void place(Instruction* label);
    // Unlinks a record; it stays allocated.
    void remove(Instruction* record);
    // A new record linked directly after `record`.
    Instruction* insert_after(Instruction* record, int32_t opcode);

    Instruction* head() const { return head_; }
    Instruction* tail() const { return tail_; }
    size_t created() const { return records_.size(); }
    bool exhausted() const { return records_.size() >= kMaxRecords; }

  private:
    Instruction* make(int32_t opcode, uint32_t line);
    void link_at_end(Instruction* record);

    std::deque<Instruction> records_;
    Instruction* head_ = nullptr;
    Instruction* tail_ = nullptr;
    uint32_t label_counter_ = 1;
};

} // namespace kelpo
