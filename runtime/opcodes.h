// The instruction set: opcode bytes, operand classes, names and stack effects, all generated
// from the one list in runtime/opcode_list.h.
#pragma once

#include <cstdint>

namespace kelpo {

enum Opcode : uint8_t {
#define KELPO_OPCODE(name, byte, ...) OP_##name = byte,
#include "runtime/opcode_list.h"
};

// The opcode bytes an image may hold.
constexpr uint8_t kFirstOpcode = 0x21;
constexpr uint8_t kLastOpcode = 0x70;

enum class Operand : uint8_t {
    None,
    Symbol, // 4 bytes: constant number of a symbol constant; linked: the symbol id
    Const,  // 4 bytes: constant number; linked: absolute pool index
    Int32,  // 4 bytes
    Branch, // 4 bytes: byte offset; linked: word offset from the next instruction
    S16,    // 2 bytes, signed
    S8,     // 1 byte, signed
};

struct OpcodeInfo {
    const char* name; // null: not an instruction
    Operand operand;
};

// Indexed by opcode byte.
const OpcodeInfo& opcode_info(uint8_t op);
inline bool is_opcode(uint8_t op) {
    return op >= kFirstOpcode && op <= kLastOpcode;
}
// Bytes the operand takes in an image.
int operand_bytes(Operand o);

// How an instruction uses the operand stack: the values it needs there, the change of depth
// it leaves (callee frames aside: a call adds its one result), and whether control ends there
// instead of falling through (a jump's target is its only successor).
struct StackEffect {
    int32_t takes;
    int32_t delta;
    bool ends;
};
StackEffect stack_effect_of(uint8_t op, int64_t operand);

} // namespace kelpo
