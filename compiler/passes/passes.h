// The optimiser's rewriting passes over an instruction list, named after their flag bits.
#pragma once

#include "compiler/instruction_list.h"

namespace kelpo {

// 0x20: drops unused assignment values (DUP ... POP), folds SLIDE k + POP into DROP k+1 and
// removes or simplifies conditional jumps on a constant just pushed.
void local_rewrites(InstructionList& list);

// 0x40: a jump whose target is followed by a JMP goes straight to that JMP's target.
void thread_jumps(InstructionList& list);

// 0x100: STLOCAL k directly followed by LDLOCAL k goes when slot k is dead afterwards.
void remove_dead_stores(InstructionList& list);

// 0x80: removes unreferenced labels, unreachable code after RET and JMP, and jumps to the
// label right after them, until nothing changes.
void cleanup(InstructionList& list);

} // namespace kelpo
