#include "compiler/instruction_list.h"

#include "runtime/opcodes.h"

namespace kelpo {

bool is_jump(int32_t opcode) {
    switch (opcode) {
    case OP_JTRUE_RAW:
    case OP_JFALSE_RAW:
    case OP_TRY:
    case OP_JMP:
    case OP_JTRUE:
    case OP_JFALSE: return true;
    default: return false;
    }
}

uint8_t encoded_size(int32_t opcode) {
    if (opcode < 0 || opcode > 0xff || !is_opcode(static_cast<uint8_t>(opcode))) return 0;
    return static_cast<uint8_t>(1 +
                                operand_bytes(opcode_info(static_cast<uint8_t>(opcode)).operand));
}

int32_t stack_effect(int32_t opcode, int64_t operand) {
    switch (opcode) {
    case OP_PUSH0:
    case OP_PUSH1:
    case OP_PUSH2:
    case OP_PUSH3:
    case OP_PUSHINT:
    case OP_PUSHCONST:
    case OP_PUSHUNDEF:
    case OP_PUSHNULL:
    case OP_PUSHTRUE:
    case OP_PUSHFALSE:
    case OP_LDARG:
    case OP_LDLOCAL:
    case OP_LDGLOBAL:
    case OP_LOADNAME:
    case OP_DUP:
    case OP_CALL:
    case OP_CALLMETHOD:
    case OP_CALLWITH:
    case OP_NEW: return 1;
    case OP_POP:
    case OP_STLOCAL:
    case OP_STARG:
    case OP_STGLOBAL:
    case OP_STORENAME:
    case OP_WITH:
    case OP_THROW:
    case OP_DELELEM:
    case OP_ADJARGS:
    case OP_JTRUE:
    case OP_JFALSE:
    case OP_JTRUE_RAW:
    case OP_JFALSE_RAW:
    case OP_GETELEM:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_ADD:
    case OP_SUB:
    case OP_SHL:
    case OP_SHR:
    case OP_USHR:
    case OP_BITAND:
    case OP_BITXOR:
    case OP_BITOR:
    case OP_LT:
    case OP_GT:
    case OP_LE:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
    case OP_STRICTEQ:
    case OP_STRICTNE: return -1;
    case OP_SETPROP: return -2;
    case OP_SETELEM: return -3;
    case OP_DROP:
    case OP_SLIDE: return -static_cast<int32_t>(operand);
    case OP_LOCALS: return static_cast<int32_t>(operand);
    default: return 0;
    }
}

Instruction* InstructionList::make(int32_t opcode, uint32_t line) {
    if (exhausted()) return nullptr;
    Instruction& r = records_.emplace_back();
    r.opcode = opcode;
    r.line = line;
    r.size = encoded_size(opcode);
    return &r;
}

void InstructionList::link_at_end(Instruction* record) {
    record->prev = tail_;
    record->next = nullptr;
    if (tail_)
        tail_->next = record;
    else
        head_ = record;
    tail_ = record;
}

Instruction* InstructionList::append(int32_t opcode, uint32_t line) {
    Instruction* r = make(opcode, line);
    if (r) link_at_end(r);
    return r;
}

Instruction* InstructionList::new_label() {
    Instruction* r = make(kLabel, 0);
    if (r) r->label_number = label_counter_++;
    return r;
}

void InstructionList::place(Instruction* label) {
    link_at_end(label);
}

void InstructionList::remove(Instruction* record) {
    if (record->prev)
        record->prev->next = record->next;
    else
        head_ = record->next;
    if (record->next)
        record->next->prev = record->prev;
    else
        tail_ = record->prev;
    record->next = record->prev = nullptr;
}

Instruction* InstructionList::insert_after(Instruction* record, int32_t opcode) {
    Instruction* r = make(opcode, record->line);
    if (!r) return nullptr;
    r->prev = record;
    r->next = record->next;
    if (record->next)
        record->next->prev = r;
    else
        tail_ = r;
    record->next = r;
    return r;
}

} // namespace kelpo
