// Internal instructions: fusions of common instruction sequences that the load-time pass
// (fuse.h) writes over linked code. They are numbered above the last image opcode, so no
// image can contain one (the image checker decodes image opcodes only), and they never appear
// in listings or dumps, which read images.
//
// A fused instruction replaces only the opcode word of the first instruction of its sequence
// and keeps that instruction's opcode in bits 8-15 of the word (the dispatch reads the low
// byte only); every other word of the sequence stays as linked. Its fast path does the whole
// sequence at once and continues after it; when the values on hand do not allow that, it runs
// the original first instruction and the rest of the sequence runs unfused. Nothing branches
// into the middle of a fused sequence.
#pragma once

#include <cstdint>

namespace kelpo {

// X(name, byte, sequence)
#define KELPO_FUSED_OPS(X)                                                                         \
    X(OP_F_CMPJ, 0x71, "LT|LE|GT|GE|EQ|NE|STRICTEQ|STRICTNE; JTRUE|JFALSE|JTRUE_RAW|JFALSE_RAW")   \
    X(OP_F_LOADCMPJ, 0x72, "LDLOCAL a; LDLOCAL|LDARG|PUSH0-3|PUSHINT|PUSHCONST b; compare; jump")  \
    X(OP_F_CASEJ, 0x73, "DUP; PUSH0-3|PUSHINT|PUSHCONST k; STRICTEQ; JFALSE_RAW")                  \
    X(OP_F_SWITCH, 0x74, "a chain of case tests over dense integers: a jump table")                \
    X(OP_F_GETELEM2, 0x75, "LDLOCAL|LDARG c; LDLOCAL k; GETELEM")                                  \
    X(OP_F_GETELEM1, 0x76, "LDLOCAL k; GETELEM")                                                   \
    X(OP_F_SETELEM2, 0x77, "LDLOCAL|LDARG c; LDLOCAL k; SETELEM")                                  \
    X(OP_F_ARITHST, 0x78, "LDLOCAL a; LDLOCAL|LDARG|PUSH0-3|PUSHINT b; ADD|SUB; STLOCAL c")

enum FusedOpcode : uint8_t {
#define KELPO_FUSED_ENUM(name, byte, sequence) name = byte,
    KELPO_FUSED_OPS(KELPO_FUSED_ENUM)
#undef KELPO_FUSED_ENUM
};

// The original opcode kept in a fused instruction's word.
inline uint32_t fused_original(uint32_t word) {
    return (word >> 8) & 0xFF;
}

// Bits 16-18 of OP_F_CMPJ and OP_F_LOADCMPJ: when the jump is taken, by the outcome of
// comparing two integers a and b; bit (a < b) * 2 + (a == b) is set when it is.
inline uint32_t fused_jump_mask(uint32_t word) {
    return (word >> 16) & 7;
}
inline unsigned int_outcome(int64_t a, int64_t b) {
    return unsigned(a < b) * 2 + unsigned(a == b);
}

// Bits 19-21 of OP_F_LOADCMPJ and OP_F_ARITHST: how the second operand is pushed.
enum FusedOperand : uint32_t {
    FUSED_LOCAL = 0, // LDLOCAL n
    FUSED_ARG = 1,   // LDARG n
    FUSED_INT = 2,   // PUSHINT i
    FUSED_CONST = 3, // PUSHCONST k
    FUSED_SMALL = 4, // PUSH0 .. PUSH3: FUSED_SMALL + the value, one word
};
inline uint32_t fused_operand_kind(uint32_t word) {
    return (word >> 19) & 7;
}
// Bit 16 of OP_F_ARITHST: set for SUB, clear for ADD.
inline bool fused_subtracts(uint32_t word) {
    return (word >> 16) & 1;
}

// OP_F_SWITCH's word holds, above its low byte, the distance in words from the instruction
// to its table, which follows the function's code:
//   low case value, case count, default target, then one target per value low ... low+count-1;
// targets are word distances from the instruction.
struct SwitchTable {
    int32_t low;
    uint32_t count;
    int32_t fallback;
    int32_t targets[1]; // `count` entries
};

} // namespace kelpo
