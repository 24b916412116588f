/*
 * Builds and edits one function's instruction list. Records come from an arena through make(),
 * which charges each record's encoded size against the per-function byte cap. Records are linked
 * into a doubly linked list whose head and tail are kept in step on every append, insertion and
 * removal. The free functions classify opcodes for the optimiser and image writer: jump, encoded
 * size and stack effect.
 */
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

// One opcode byte plus its operand bytes. Values outside 0-255, or bytes that are not opcodes,
// give 0; this includes kFunctionStart and kLabel.
uint8_t encoded_size(int32_t opcode) {
    if (opcode < 0 || opcode > 0xff || !is_opcode(static_cast<uint8_t>(opcode))) return 0;
    return static_cast<uint8_t>(1 +
                                operand_bytes(opcode_info(static_cast<uint8_t>(opcode)).operand));
}

// Pseudo-instructions leave the stack depth unchanged.
int32_t stack_effect(int32_t opcode, int64_t operand) {
    if (opcode < 0 || opcode > 0xff) return 0; // pseudo-instructions
    return stack_effect_of(static_cast<uint8_t>(opcode), operand).delta;
}

// Size is charged when the record is made, whether or not it is ever linked. remove() does not
// refund it; only clear() resets the count.
Instruction* InstructionList::make(int32_t opcode, uint32_t line) {
    uint8_t size = encoded_size(opcode);
    // Checked before charging, so a refused record leaves code_bytes_ unchanged.
    if (code_bytes_ + size > kMaxFunctionBytes) return nullptr;
    code_bytes_ += size;
    Instruction* r = arena_.make<Instruction>();
    r->opcode = opcode;
    r->line = line;
    r->size = size;
    return r;
}

void InstructionList::set_text(Instruction* record, std::string_view text) {
    record->text_data = arena_.copy(text.data(), text.size());
    record->text_length = static_cast<uint32_t>(text.size());
}

void InstructionList::set_units(Instruction* record, std::u16string_view units) {
    record->text_data = arena_.copy(units.data(), units.size());
    record->text_length = static_cast<uint32_t>(units.size());
}

// Every record pointer obtained before the reset is invalid afterwards. label_counter_ is kept.
void InstructionList::clear() {
    arena_.reset();
    head_ = tail_ = nullptr;
    code_bytes_ = 0;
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

// The label is allocated but unlinked until place() puts it at the end.
Instruction* InstructionList::new_label() {
    Instruction* r = make(kLabel, 0);
    if (r) r->label_number = label_counter_++;
    return r;
}

void InstructionList::place(Instruction* label) {
    link_at_end(label);
}

// A missing neighbour means the record was head or tail, so head_ or tail_ moves instead. The
// record must currently be in this list.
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

// The new record takes the line of the record it follows. It becomes the tail when inserted after
// the last record.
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
