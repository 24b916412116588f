/*
 * Builds, at compile time, one 256-row table indexed by opcode byte from the rows of
 * runtime/opcode_list.h. Each row pairs an opcode's name and operand class with its stack effect.
 * A static check requires the rows to run one byte at a time from kFirstOpcode. Bytes with no row
 * keep a null name, and rows whose takes is VAR get their effect from the operand.
 */
#include "runtime/opcodes.h"

#include <array>
#include <climits>

namespace kelpo {

namespace {

// Marks a stack effect that depends on the operand (see stack_effect_of).
constexpr int32_t VAR = INT32_MIN;

struct OpcodeRow {
    OpcodeInfo info;
    StackEffect effect;
};

constexpr std::array<OpcodeRow, 256> build_table() {
    std::array<OpcodeRow, 256> t{};
#define KELPO_OPCODE(name, byte, operand, takes, delta, ends)                                      \
    t[byte] = {{#name, Operand::operand}, {takes, delta, ends}};
#include "runtime/opcode_list.h"
    return t;
}

constexpr std::array<OpcodeRow, 256> kTable = build_table();

// The list is in ascending byte order without gaps, from the first image opcode on.
constexpr bool list_is_dense() {
    int expected = kFirstOpcode;
#define KELPO_OPCODE(name, byte, ...)                                                              \
    if (byte != expected++) return false;
#include "runtime/opcode_list.h"
    return true;
}
static_assert(list_is_dense(), "opcode_list.h rows must ascend by one byte at a time");

} // namespace

const OpcodeInfo& opcode_info(uint8_t op) {
    return kTable[op].info;
}

int operand_bytes(Operand o) {
    switch (o) {
    case Operand::None: return 0;
    case Operand::S8: return 1;
    case Operand::S16: return 2;
    default: return 4;
    }
}

StackEffect stack_effect_of(uint8_t op, int64_t operand) {
    const StackEffect& e = kTable[op].effect;
    if (e.takes != VAR) return e;
    const auto n = static_cast<int32_t>(operand);
    switch (op) {
    case OP_LOCALS: return {0, n, false};
    // A rotation by n needs |n| values whichever way it turns, so n = -3 needs 3, while -1, 0 and
    // 1 need none.
    case OP_ROT: return {n > 1 ? n : (n < -1 ? -n : 0), 0, false};
    // With n = 2, for example, the instruction needs 3 values and leaves the depth 2 lower.
    case OP_SLIDE: return {n + 1, -n, false};
    case OP_DROP: return {n, -n, false};
    default: return {0, 0, false};
    }
}

} // namespace kelpo
