// The assembler: runs the optimiser's passes over the instruction list of one function and
// gives every record its byte offset in the code section.
#pragma once

#include <cstdint>

#include "compiler/instruction_list.h"

namespace kelpo {

constexpr uint32_t kPassLocalRewrites = 0x20;
constexpr uint32_t kPassJumpThreading = 0x40;
constexpr uint32_t kPassCleanup = 0x80;
constexpr uint32_t kPassDeadStores = 0x100;

// Runs the passes selected by `flags`, in the order 0x20, 0x40, 0x100, 0x80.
void optimize(InstructionList& list, uint32_t flags);

// Each record's offset is `start` plus the sizes of the records before it (all functions form
// one code section; `start` is where this one begins); pseudo-instructions share the offset of
// the next real instruction. Returns the offset after the last record.
uint32_t assign_offsets(InstructionList& list, uint32_t start);

} // namespace kelpo
