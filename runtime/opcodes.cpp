#include "runtime/opcodes.h"

#include <array>

namespace kelpo {

namespace {

constexpr std::array<OpcodeInfo, 256> build_table() {
    std::array<OpcodeInfo, 256> t{};
    auto set = [&](uint8_t op, const char* name, Operand o = Operand::None) { t[op] = {name, o}; };
    set(OP_CALLWITH, "CALLWITH", Operand::Symbol);
    set(OP_LOADNAME, "LOADNAME", Operand::Symbol);
    set(OP_ADD2, "ADD2");
    set(OP_INC, "INC");
    set(OP_JTRUE_RAW, "JTRUE_RAW", Operand::Branch);
    set(OP_JFALSE_RAW, "JFALSE_RAW", Operand::Branch);
    set(OP_THROW, "THROW");
    set(OP_UNTRY, "UNTRY", Operand::S8);
    set(OP_TRY, "TRY", Operand::Branch);
    set(OP_UNWITH, "UNWITH", Operand::S8);
    set(OP_WITH, "WITH");
    set(OP_ARGSLOT, "ARGSLOT");
    set(OP_ADJARGS, "ADJARGS", Operand::S8);
    set(OP_LOCALS, "LOCALS", Operand::S16);
    set(OP_DELELEM, "DELELEM");
    set(OP_DELPROP, "DELPROP", Operand::Symbol);
    set(OP_NEW, "NEW");
    set(OP_TYPEOF, "TYPEOF");
    set(OP_RET, "RET");
    set(OP_CALL, "CALL");
    set(OP_JMP, "JMP", Operand::Branch);
    set(OP_CALLMETHOD, "CALLMETHOD", Operand::Symbol);
    set(OP_JTRUE, "JTRUE", Operand::Branch);
    set(OP_JFALSE, "JFALSE", Operand::Branch);
    set(OP_USHR, "USHR");
    set(OP_SHR, "SHR");
    set(OP_SHL, "SHL");
    set(OP_BITXOR, "BITXOR");
    set(OP_BITOR, "BITOR");
    set(OP_NOT, "NOT");
    set(OP_BITAND, "BITAND");
    set(OP_NEG, "NEG");
    set(OP_MOD, "MOD");
    set(OP_DIV, "DIV");
    set(OP_MUL, "MUL");
    set(OP_ADD, "ADD");
    set(OP_SUB, "SUB");
    set(OP_STRICTNE, "STRICTNE");
    set(OP_STRICTEQ, "STRICTEQ");
    set(OP_GE, "GE");
    set(OP_LE, "LE");
    set(OP_GT, "GT");
    set(OP_LT, "LT");
    set(OP_NE, "NE");
    set(OP_EQ, "EQ");
    set(OP_ENUMGET, "ENUMGET");
    set(OP_SETELEM, "SETELEM");
    set(OP_GETELEM, "GETELEM");
    set(OP_SETPROP, "SETPROP", Operand::Symbol);
    set(OP_GETPROP, "GETPROP", Operand::Symbol);
    set(OP_STLOCAL, "STLOCAL", Operand::S16);
    set(OP_LDLOCAL, "LDLOCAL", Operand::S16);
    set(OP_STARG, "STARG", Operand::S8);
    set(OP_LDARG, "LDARG", Operand::S8);
    set(OP_STGLOBAL, "STGLOBAL", Operand::Symbol);
    set(OP_LDGLOBAL, "LDGLOBAL", Operand::Symbol);
    set(OP_PUSHINT, "PUSHINT", Operand::Int32);
    set(OP_PUSH3, "PUSH3");
    set(OP_PUSH2, "PUSH2");
    set(OP_PUSH1, "PUSH1");
    set(OP_PUSH0, "PUSH0");
    set(OP_PUSHUNDEF, "PUSHUNDEF");
    set(OP_PUSHFALSE, "PUSHFALSE");
    set(OP_PUSHTRUE, "PUSHTRUE");
    set(OP_PUSHNULL, "PUSHNULL");
    set(OP_PUSHCONST, "PUSHCONST", Operand::Const);
    set(OP_ROT, "ROT", Operand::S8);
    set(OP_SWAP, "SWAP");
    set(OP_SLIDE, "SLIDE", Operand::S8);
    set(OP_DROP, "DROP", Operand::S8);
    set(OP_POP, "POP");
    set(OP_DUP, "DUP");
    set(OP_NOP, "NOP");
    set(OP_HALT, "HALT");
    set(OP_SUSPEND, "SUSPEND");
    set(OP_STORENAME, "STORENAME", Operand::Symbol);
    set(OP_DELNAME, "DELNAME", Operand::Symbol);
    set(OP_DISPOSEGLOBAL, "DISPOSEGLOBAL", Operand::Symbol);
    set(OP_DISPOSELOCAL, "DISPOSELOCAL", Operand::S16);
    set(OP_DISPOSEARG, "DISPOSEARG", Operand::S8);
    return t;
}

constexpr std::array<OpcodeInfo, 256> kTable = build_table();

} // namespace

const OpcodeInfo& opcode_info(uint8_t op) {
    return kTable[op];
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
    const auto n = static_cast<int32_t>(operand);
    switch (op) {
    case OP_LOADNAME:
    case OP_LDLOCAL:
    case OP_LDARG:
    case OP_LDGLOBAL:
    case OP_PUSHINT:
    case OP_PUSH3:
    case OP_PUSH2:
    case OP_PUSH1:
    case OP_PUSH0:
    case OP_PUSHUNDEF:
    case OP_PUSHFALSE:
    case OP_PUSHTRUE:
    case OP_PUSHNULL:
    case OP_PUSHCONST: return {0, 1, false};
    case OP_ADD2:
    case OP_INC:
    case OP_ARGSLOT:
    case OP_DELPROP:
    case OP_TYPEOF:
    case OP_NOT:
    case OP_NEG:
    case OP_GETPROP:
    case OP_DELNAME:
    case OP_DISPOSEGLOBAL:
    case OP_DISPOSELOCAL:
    case OP_DISPOSEARG: return {1, 0, false};
    case OP_JTRUE_RAW:
    case OP_JFALSE_RAW:
    case OP_JTRUE:
    case OP_JFALSE:
    case OP_WITH:
    case OP_ADJARGS:
    case OP_STLOCAL:
    case OP_STARG:
    case OP_STGLOBAL:
    case OP_STORENAME:
    case OP_POP: return {1, -1, false};
    case OP_THROW: return {1, -1, true};
    case OP_RET: return {1, 0, true};
    case OP_HALT:
    case OP_SUSPEND: return {0, 0, true};
    case OP_JMP: return {0, 0, true}; // its target is the only successor
    case OP_UNTRY:
    case OP_TRY:
    case OP_UNWITH:
    case OP_NOP: return {0, 0, false};
    case OP_LOCALS: return {0, n, false};
    case OP_DELELEM:
    case OP_GETELEM: return {2, -1, false};
    case OP_NEW:
    case OP_CALL:
    case OP_CALLMETHOD:
    case OP_CALLWITH: return {2, 1, false};
    case OP_ENUMGET:
    case OP_SWAP: return {2, 0, false};
    case OP_SETELEM: return {3, -3, false};
    case OP_SETPROP: return {2, -2, false};
    case OP_DUP: return {1, 1, false};
    case OP_ROT: return {n > 1 ? n : (n < -1 ? -n : 0), 0, false};
    case OP_SLIDE: return {n + 1, -n, false};
    case OP_DROP: return {n, -n, false};
    case OP_USHR:
    case OP_SHR:
    case OP_SHL:
    case OP_BITXOR:
    case OP_BITOR:
    case OP_BITAND:
    case OP_MOD:
    case OP_DIV:
    case OP_MUL:
    case OP_ADD:
    case OP_SUB:
    case OP_STRICTNE:
    case OP_STRICTEQ:
    case OP_GE:
    case OP_LE:
    case OP_GT:
    case OP_LT:
    case OP_NE:
    case OP_EQ: return {2, -1, false};
    default: return {0, 0, false}; // not an instruction
    }
}

} // namespace kelpo
