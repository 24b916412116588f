/*
 * Optimises one function's instruction list with passes picked by bit flags, then lays its records
 * out one after another from a start offset.
 */
#include "compiler/assembler.h"

#include "compiler/passes/passes.h"

namespace kelpo {

void optimize(InstructionList& list, uint32_t flags) {
    if (flags & kPassLocalRewrites) local_rewrites(list);
    if (flags & kPassJumpThreading) thread_jumps(list);
    if (flags & kPassDeadStores) remove_dead_stores(list);
    if (flags & kPassCleanup) cleanup(list);
}

uint32_t assign_offsets(InstructionList& list, uint32_t start) {
    uint32_t offset = start;
    for (Instruction* r = list.head(); r; r = r->next) {
        // E.g. start 10 and sizes 3, 0, 2 give offsets 10, 13, 13 and return 15.
        r->offset = offset;
        offset += r->size;
    }
    return offset;
}

} // namespace kelpo
