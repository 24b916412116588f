// The instruction set: opcode bytes, operand classes and names.
#pragma once

#include <cstdint>

namespace kelpo {

enum Opcode : uint8_t {
    OP_CALLWITH = 0x21,
    OP_LOADNAME = 0x22,
    OP_ADD2 = 0x23,
    OP_INC = 0x24,
    OP_JTRUE_RAW = 0x25,
    OP_JFALSE_RAW = 0x26,
    OP_THROW = 0x27,
    OP_UNTRY = 0x28,
    OP_TRY = 0x29,
    OP_UNWITH = 0x2a,
    OP_WITH = 0x2b,
    OP_ARGSLOT = 0x2c,
    OP_ADJARGS = 0x2d,
    OP_LOCALS = 0x2e,
    OP_DELELEM = 0x2f,
    OP_DELPROP = 0x30,
    OP_NEW = 0x31,
    OP_TYPEOF = 0x32,
    OP_RET = 0x33,
    OP_CALL = 0x34,
    OP_JMP = 0x35,
    OP_CALLMETHOD = 0x36,
    OP_JTRUE = 0x37,
    OP_JFALSE = 0x38,
    OP_USHR = 0x39,
    OP_SHR = 0x3a,
    OP_SHL = 0x3b,
    OP_BITXOR = 0x3c,
    OP_BITOR = 0x3d,
    OP_NOT = 0x3e,
    OP_BITAND = 0x3f,
    OP_NEG = 0x40,
    OP_MOD = 0x41,
    OP_DIV = 0x42,
    OP_MUL = 0x43,
    OP_ADD = 0x44,
    OP_SUB = 0x45,
    OP_STRICTNE = 0x46,
    OP_STRICTEQ = 0x47,
    OP_GE = 0x48,
    OP_LE = 0x49,
    OP_GT = 0x4a,
    OP_LT = 0x4b,
    OP_NE = 0x4c,
    OP_EQ = 0x4d,
    OP_ENUMGET = 0x4e,
    OP_SETELEM = 0x4f,
    OP_GETELEM = 0x50,
    OP_SETPROP = 0x51,
    OP_GETPROP = 0x52,
    OP_STLOCAL = 0x53,
    OP_LDLOCAL = 0x54,
    OP_STARG = 0x55,
    OP_LDARG = 0x56,
    OP_STGLOBAL = 0x57,
    OP_LDGLOBAL = 0x58,
    OP_PUSHINT = 0x59,
    OP_PUSH3 = 0x5a,
    OP_PUSH2 = 0x5b,
    OP_PUSH1 = 0x5c,
    OP_PUSH0 = 0x5d,
    OP_PUSHUNDEF = 0x5e,
    OP_PUSHFALSE = 0x5f,
    OP_PUSHTRUE = 0x60,
    OP_PUSHNULL = 0x61,
    OP_PUSHCONST = 0x62,
    OP_ROT = 0x63,
    OP_SWAP = 0x64,
    OP_SLIDE = 0x65,
    OP_DROP = 0x66,
    OP_POP = 0x67,
    OP_DUP = 0x68,
    OP_NOP = 0x69,
    OP_HALT = 0x6a,
    OP_SUSPEND = 0x6b,
    OP_STORENAME = 0x6c,
    OP_DELNAME = 0x6d,
    OP_DISPOSEGLOBAL = 0x6e,
    OP_DISPOSELOCAL = 0x6f,
    OP_DISPOSEARG = 0x70,
};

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
