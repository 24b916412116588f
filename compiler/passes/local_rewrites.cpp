#include "compiler/instruction_list.h"
#include "compiler/passes/passes.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

// Values an instruction takes from the operand stack before it pushes its results.
int32_t values_taken(const Instruction& r) {
    if (r.opcode < 0 || r.opcode > 0xff) return 0; // pseudo-instructions
    return stack_effect_of(static_cast<uint8_t>(r.opcode), r.integer).takes;
}

bool stops_walk(const Instruction& r) {
    return is_jump(r.opcode) || r.is_pseudo() || r.is(OP_THROW) || r.is(OP_UNTRY) || r.is(OP_NEW) ||
           r.is(OP_RET) || r.is(OP_CALL) || r.is(OP_CALLMETHOD) || r.is(OP_CALLWITH) ||
           r.is(OP_DUP);
}

// After `v; DUP`, looks for the POP that discards the original once the instructions in
// between have used up the copy; both go. `height` counts the values above the original.
// An instruction that would reach below the copy ends the search, so the original is
// never touched by what stands in between.
void drop_unused_copy(InstructionList& list, Instruction* dup) {
    int32_t height = 1;
    for (Instruction* s = dup->next; s && s->next; s = s->next) {
        if (stops_walk(*s)) return;
        int32_t taken = values_taken(*s);
        if (taken > height) return;
        height += stack_effect(s->opcode, s->integer);
        if (height <= 0) {
            if (height == 0 && s->next->is(OP_POP)) {
                list.remove(s->next);
                list.remove(dup);
            }
            return;
        }
    }
}

} // namespace

void local_rewrites(InstructionList& list) {
    for (Instruction* q = list.head(); q; q = q->next) {
        if (q->next && q->next->is(OP_DUP)) drop_unused_copy(list, q->next);
        Instruction* s = q->next;
        Instruction* t = s ? s->next : nullptr;
        if (!s || !t) continue;
        if (s->is(OP_SLIDE) && t->is(OP_POP) && s->integer < 127) {
            s->opcode = OP_DROP;
            s->integer += 1;
            list.remove(t);
            continue;
        }
        bool push_true = s->is(OP_PUSHTRUE), push_false = s->is(OP_PUSHFALSE);
        if (!push_true && !push_false) continue;
        bool jumps_on_false = t->is(OP_JFALSE) || t->is(OP_JFALSE_RAW);
        bool jumps_on_true = t->is(OP_JTRUE) || t->is(OP_JTRUE_RAW);
        if (!jumps_on_false && !jumps_on_true) continue;
        if (push_true == jumps_on_false) {
            // The jump is never taken.
            list.remove(s);
            list.remove(t);
        } else {
            // The jump is always taken.
            t->opcode = OP_JMP;
            t->size = encoded_size(OP_JMP);
            list.remove(s);
        }
    }
}

} // namespace kelpo
