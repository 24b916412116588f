#include <vector>

#include "compiler/instruction_list.h"
#include "compiler/passes/passes.h"
#include "runtime/opcodes.h"

namespace kelpo {

namespace {

constexpr int64_t kTrackedSlots = 32;

uint32_t slot_bit(const Instruction& r) {
    return r.integer >= 0 && r.integer < kTrackedSlots ? uint32_t(1) << r.integer : 0;
}

// Live local slots (0-31) on entry to every record of one function [begin, end), walked
// backwards until nothing changes. A record's live set starts from that of the record after
// it, a jump adds its target's. Exceptions leave a protected region from any instruction,
// so what a catch entry needs is live everywhere in a function that has one.
void compute_liveness(Instruction* begin, Instruction* end) {
    std::vector<Instruction*> records;
    for (Instruction* r = begin; r != end; r = r->next) {
        r->live_locals = 0;
        records.push_back(r);
    }
    uint32_t handler_live = 0;
    for (bool changed = true; changed;) {
        changed = false;
        uint32_t new_handler_live = handler_live;
        for (size_t i = records.size(); i-- > 0;) {
            Instruction* r = records[i];
            uint32_t live = (r->next ? r->next->live_locals : 0) | handler_live;
            if (is_jump(r->opcode) && r->target) live |= r->target->live_locals;
            if (r->is(OP_STLOCAL)) live &= ~slot_bit(*r);
            if (r->is(OP_LDLOCAL) || r->is(OP_DISPOSELOCAL)) live |= slot_bit(*r);
            if (r->is(OP_TRY) && r->target) new_handler_live |= r->target->live_locals;
            if (live != r->live_locals) {
                r->live_locals = live;
                changed = true;
            }
        }
        if (new_handler_live != handler_live) {
            handler_live = new_handler_live;
            changed = true;
        }
    }
}

// STLOCAL k directly followed by LDLOCAL k, a slot that liveness tracks, with something after.
bool is_candidate(const Instruction& st, const Instruction* end) {
    const Instruction* ld = st.next;
    return st.is(OP_STLOCAL) && ld && ld->is(OP_LDLOCAL) && ld->integer == st.integer &&
           st.integer >= 0 && st.integer < kTrackedSlots && ld->next && ld->next != end;
}

// Liveness is only worked out for a function with some store to rewrite.
bool has_candidate(const Instruction* begin, const Instruction* end) {
    for (const Instruction* r = begin; r != end; r = r->next)
        if (is_candidate(*r, end)) return true;
    return false;
}

} // namespace

void remove_dead_stores(InstructionList& list) {
    Instruction* r = list.head();
    while (r) {
        Instruction* end = r->next;
        while (end && !end->is_function_start()) end = end->next;
        Instruction* next_function = end;
        if (!has_candidate(r, next_function)) {
            r = next_function;
            continue;
        }
        compute_liveness(r, end);
        for (Instruction* s = r; s && s != next_function;) {
            if (is_candidate(*s, next_function) && !(s->next->next->live_locals & slot_bit(*s))) {
                Instruction* ld = s->next;
                Instruction* after = ld->next;
                list.remove(s);
                list.remove(ld);
                s = after;
                continue;
            }
            s = s->next;
        }
        r = next_function;
    }
}

} // namespace kelpo
