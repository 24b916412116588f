// The context's mark-and-sweep heap: chunks of blocks with size-class free lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

namespace kelpo {

struct Interp;

// Block header: payload size << 2, bit 0 marked, bit 1 has finalizer. It is 8 bytes wide
// (not 4) so that every payload is 8-byte aligned.
using BlockHeader = uint64_t;
constexpr size_t kBlockHeaderSize = sizeof(BlockHeader);
constexpr BlockHeader kBlockMarked = 1;
constexpr BlockHeader kBlockFinal = 2;
constexpr size_t kMinPayload = 8;
constexpr size_t kChunkArea = 102400; // block area of an ordinary chunk
// Requests up to this size round to a power of two and come from ordinary chunks. A larger
// block is large: it rounds to a quarter of the power of two below it, gets a chunk of its
// own, and that chunk goes back to the C heap as soon as the block is freed or found
// unreachable (so that a dead array's room is not split up for small blocks).
constexpr size_t kMaxSmallPayload = 65536;

// Called by the sweep (and at interp_free) with the payload of an unreachable block that
// was allocated with gc_alloc_final. It lives in the payload's first word.
using Finalizer = void (*)(Interp* interp, void* payload);

struct HeapChunk {
    HeapChunk* next;
    HeapChunk* prev;    // large chunks only (their list is unlinked from the middle)
    uint64_t area_size; // bytes of the block area that follows this header
};
constexpr size_t kChunkHeaderSize = sizeof(HeapChunk);
static_assert(kChunkHeaderSize % 8 == 0);

// Payload pointer of an allocated block; never null (exhaustion raises "Out of memory").
void* gc_alloc(Interp* interp, size_t n);
// As gc_alloc, zero-filled, with the finalizer bit set; store the Finalizer in the first word.
void* gc_alloc_final(Interp* interp, size_t n);
void gc_free(Interp* interp, void* p);
void* gc_realloc(Interp* interp, void* p, size_t n);

// Payload size of an allocated block.
size_t gc_block_size(const void* p);
// Size class of a payload size: 0 under 8 bytes, else floor(log2(size/8)) + 1, at most 19.
int gc_size_class(uint64_t size);

// Marks the block; true when it was unmarked. Null gives false.
bool gc_mark(void* p);
bool gc_is_marked(const void* p);
// Marks everything reachable from a value / an object table. Usable from class mark hooks.
void mark_value(Interp* interp, const Value& v);
void mark_object(Interp* interp, PropTable* table);

// Full collection: roots are the constants, globals, per-tag classes, temporary roots and
// the value stack above `sp` up to its end.
void gc_collect(Interp* interp, Value* fp, Value* sp);
// The safepoint check of the execution loop: collects when gc_due (interp.h).
void gc_safepoint(Interp* interp, Value* fp, Value* sp);

// The bytes the heap limit holds to: heap chunks and lasting data.
uint64_t heap_limited_bytes(const Interp* interp);
// Counts `bytes` of lasting C-heap data (Interp::lasting_bytes) before they are allocated;
// raises "Out of memory" when they would pass the heap limit.
void charge_lasting(Interp* interp, uint64_t bytes);

// As charge_lasting, but a refusal returns false instead of raising.
bool try_charge_lasting(Interp* interp, uint64_t bytes);
// Gives back lasting bytes counted earlier, when their data is freed before the context.
void release_lasting(Interp* interp, uint64_t bytes);

// Sweeps without marking (every finalizer runs) and releases every chunk.
void heap_release(Interp* interp);

} // namespace kelpo
