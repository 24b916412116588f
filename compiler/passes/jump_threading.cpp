#include "compiler/instruction_list.h"
#include "compiler/passes/passes.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// The first real instruction at or after a label.
const Instruction* first_instruction(const Instruction* label) {
    const Instruction* r = label;
    while (r && r->is_pseudo()) r = r->next;
    return r;
}

} // namespace

// Each jump is threaded once, in list order; chains are not followed further.
void thread_jumps(InstructionList& list) {
    for (Instruction* r = list.head(); r; r = r->next) {
        if (!is_jump(r->opcode) || !r->target) continue;
        const Instruction* to = first_instruction(r->target);
        if (to && to->is(OP_JMP) && to->target) r->target = to->target;
    }
}

} // namespace kelpo
