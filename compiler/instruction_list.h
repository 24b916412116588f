// The code generator's output: a doubly linked list of instruction records in emission order,
// which the optimiser rewrites in place and the image writer serialises. The list holds one
// function at a time: once a function has been written out, clear() frees its records (they
// come from an arena) and the next function starts afresh. Besides real instructions the list
// holds two pseudo-instructions: a function start (the first record of every function's
// code) and a label (a jump target).
#pragma once

#include <cstdint>
#include <string_view>

#include "compiler/arena.h"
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

// Trivially destructible: records live in the list's arena and are freed with it. Kept to 64
// bytes, since a function's records are all held at once.
struct Instruction {
    int32_t opcode = 0; // an opcode byte, kFunctionStart or kLabel
    uint32_t line = 0;  // 0-based source line (labels: 0)
    uint8_t size = 0;   // encoded bytes: 1, 2, 3 or 5; 0 for the pseudo-instructions
    OperandKind kind = OperandKind::None;
    bool referenced = false;  // labels: some jump targets it (assembler)
    uint32_t offset = 0;      // byte offset in the code section (assembler)
    uint32_t live_locals = 0; // liveness of local slots 0-31 on entry (assembler)
    union {
        uint32_t text_length = 0; // of the text below, in chars or units
        uint32_t label_number;    // labels: 1, 2, ... per compilation
    };
    union {
        int64_t integer = 0; // kind Integer (and every operand but the other kinds)
        double number;       // kind Double
    };
    union {
        const void* text_data = nullptr; // names (chars) or string constants (units)
        const RegExpLiteral* regexp;     // kind RegExp; owned by the syntax tree
    };
    Instruction* target = nullptr; // jumps: their label

    Instruction* next = nullptr;
    Instruction* prev = nullptr;

    // Names and function names.
    std::string_view text() const { return {static_cast<const char*>(text_data), text_length}; }
    // String constants.
    std::u16string_view units() const {
        return {static_cast<const char16_t*>(text_data), text_length};
    }

    bool is_label() const { return opcode == kLabel; }
    bool is_function_start() const { return opcode == kFunctionStart; }
    bool is_pseudo() const { return is_label() || is_function_start(); }
    bool is(int32_t op) const { return opcode == op; }
};
static_assert(sizeof(Instruction) <= 64);

// True for the six instructions whose operand is a label.
bool is_jump(int32_t opcode);

// Encoded size of an instruction with this opcode (0 for the pseudo-instructions).
uint8_t encoded_size(int32_t opcode);

// The change in operand stack depth the optimiser assumes for an instruction.
int32_t stack_effect(int32_t opcode, int64_t operand);

class InstructionList {
  public:
    // The most code bytes one function may take: jump distances within it are signed 32-bit
    // numbers.
    static constexpr uint64_t kMaxFunctionBytes = (uint64_t(1) << 31) - 1;

    InstructionList() = default;
    InstructionList(const InstructionList&) = delete;
    InstructionList& operator=(const InstructionList&) = delete;

    // A fresh record appended at the end. Null once the function's code would pass
    // kMaxFunctionBytes.
    Instruction* append(int32_t opcode, uint32_t line);
    // A label record (not yet in the list) with the next label number.
    Instruction* new_label();
    // Appends a record made by new_label().
    void place(Instruction* label);
    // Unlinks a record; it stays allocated.
    void remove(Instruction* record);
    // A new record linked directly after `record`.
    Instruction* insert_after(Instruction* record, int32_t opcode);

    // Gives a record its text: a copy kept as long as the record.
    void set_text(Instruction* record, std::string_view text);
    void set_units(Instruction* record, std::u16string_view units);

    // Frees every record; label numbers go on counting.
    void clear();

    Instruction* head() const { return head_; }
    Instruction* tail() const { return tail_; }
    // Encoded bytes of the records made since the last clear().
    uint64_t code_bytes() const { return code_bytes_; }

  private:
    Instruction* make(int32_t opcode, uint32_t line);
    void link_at_end(Instruction* record);

    Arena arena_;
    Instruction* head_ = nullptr;
    Instruction* tail_ = nullptr;
    uint64_t code_bytes_ = 0;
    uint32_t label_counter_ = 1;
};

} // namespace kelpo
