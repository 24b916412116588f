/*
 * Shrinks an instruction list in rounds of three removals, repeated until a round changes nothing,
 * because each can enable another: a removed JMP may leave its label unreferenced, and a removed
 * label lets unreachable code be cut further.
 */
#include "compiler/instruction_list.h"
#include "compiler/passes/passes.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

void mark_labels(InstructionList& list) {
    for (Instruction* r = list.head(); r; r = r->next)
        if (r->is_label()) r->referenced = false;
    for (Instruction* r = list.head(); r; r = r->next)
        if (is_jump(r->opcode) && r->target) r->target->referenced = true;
}

bool remove_unreferenced_labels(InstructionList& list) {
    bool changed = false;
    for (Instruction* r = list.head(); r;) {
        Instruction* next = r->next;
        // The tail record is kept even when no jump references it.
        if (r->is_label() && !r->referenced && r != list.tail()) {
            list.remove(r);
            changed = true;
        }
        r = next;
    }
    return changed;
}

bool remove_unreachable(InstructionList& list) {
    bool changed = false;
    for (Instruction* r = list.head(); r; r = r->next) {
        if (!r->is(OP_RET) && !r->is(OP_JMP)) continue;
        // Stops at the next pseudo-instruction, since a label there may be reached from a jump.
        while (r->next && !r->next->is_pseudo()) {
            list.remove(r->next);
            changed = true;
        }
    }
    return changed;
}

bool remove_jumps_to_next(InstructionList& list) {
    bool changed = false;
    for (Instruction* r = list.head(); r;) {
        Instruction* next = r->next;
        // Only a target that is the very next record counts; a JMP with another label in between
        // stays until that label goes.
        if (r->is(OP_JMP) && next && r->target == next) {
            list.remove(r);
            changed = true;
        }
        r = next;
    }
    return changed;
}

} // namespace

void cleanup(InstructionList& list) {
    for (bool changed = true; changed;) {
        mark_labels(list);
        changed = remove_unreferenced_labels(list);
        changed |= remove_unreachable(list);
        changed |= remove_jumps_to_next(list);
    }
}

} // namespace kelpo
