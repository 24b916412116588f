#include "runtime/heap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/function.h"
#include "runtime/interp.h"
#include "runtime/memory.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"

namespace kelpo {

// A free block: its header, then the link to the next free block of its class.
struct FreeBlock {
    BlockHeader header;
    FreeBlock* next;
};

namespace {

constexpr uint64_t kMaxRequest = uint64_t(1) << 46; // far beyond any real heap

inline BlockHeader* header_of(const void* payload) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(payload)) -
                                          kBlockHeaderSize);
}
inline void* payload_of(BlockHeader* h) {
    return reinterpret_cast<char*>(h) + kBlockHeaderSize;
}
inline uint64_t block_payload(BlockHeader h) {
    return h >> 2;
}
inline BlockHeader make_header(uint64_t payload, BlockHeader bits) {
    return (payload << 2) | bits;
}

char* chunk_area(HeapChunk* c) {
    return reinterpret_cast<char*>(c) + kChunkHeaderSize;
}

void push_free(Interp* interp, BlockHeader* h, uint64_t payload) {
    auto* fb = reinterpret_cast<FreeBlock*>(h);
    fb->header = make_header(payload, 0);
    int cls = gc_size_class(payload);
    fb->next = interp->free_lists[cls];
    interp->free_lists[cls] = fb;
    interp->free_classes |= 1u << cls;
}

void clear_free_lists(Interp* interp) {
    interp->free_lists.fill(nullptr);
    interp->free_classes = 0;
}

// Rounds a request to the payload size handed out: a power of two, at least kMinPayload, or
// for a large block a multiple of a quarter of the power of two below it (growing a block
// one element at a time still copies it a bounded number of times per element).
uint64_t rounded_request(Interp* interp, size_t n) {
    if (n > kMaxRequest) raise_out_of_memory(interp);
    if (n > kMaxSmallPayload) {
        uint64_t step = std::bit_floor(uint64_t(n)) / 4;
        return (n + step - 1) / step * step;
    }
    uint64_t a = std::bit_ceil(uint64_t(n));
    return a < kMinPayload ? kMinPayload : a;
}

// Blocks of ordinary chunks are at most kMaxSmallPayload, or a header more when a split
// would have left too little (take_from_lists); large ones are far larger.
bool is_large(uint64_t payload) {
    return payload > kMaxSmallPayload + kBlockHeaderSize;
}

// Takes the first block of the lowest class that has one, from the class of `a` up. Requests
// are powers of two, the least size of their class, so every block there is big enough.
void* take_from_lists(Interp* interp, uint64_t a) {
    int first = gc_size_class(a);
    uint32_t candidates = interp->free_classes >> first << first;
    if (!candidates) return nullptr;
    int cls = std::countr_zero(candidates);
    FreeBlock* fb = interp->free_lists[cls];
    interp->free_lists[cls] = fb->next;
    if (!fb->next) interp->free_classes &= ~(1u << cls);
    BlockHeader* h = &fb->header;
    uint64_t size = block_payload(fb->header);
    if (size > a + kBlockHeaderSize) {
        // Split: the tail becomes a free block of its own.
        auto* tail = reinterpret_cast<BlockHeader*>(static_cast<char*>(payload_of(h)) + a);
        uint64_t tail_payload = size - a - kBlockHeaderSize;
        push_free(interp, tail, tail_payload);
        interp->heap_free -= kBlockHeaderSize;
        size = a;
    }
    *h = make_header(size, 0);
    interp->heap_free -= size;
    interp->heap_in_use += size;
    return payload_of(h);
}

// Whether the heap or the lasting data may grow by `bytes`. Once a growth was refused, they may
// pass the limit by a reserve until the next sweep: the code that handles the error (a
// script's catch, or the next run) needs some memory before it reaches a safepoint that
// reclaims the garbage the failed code left. Nothing grows past the limit plus the reserve.
bool within_heap_limit(Interp* interp, uint64_t bytes) {
    uint64_t limit = interp->heap_limit;
    if (!limit || interp->heap_limit_raising) return true;
    if (interp->heap_limit_reached) limit += limit / 16 + kChunkHeaderSize + kChunkArea;
    return heap_limited_bytes(interp) + bytes <= limit;
}

// "Out of memory" for a heap at its limit, raised before the heap changes. Raising allocates
// the thrown message; that allocation may pass the limit (by one chunk at most), or the error
// would raise again from inside its own raise without end.
[[noreturn]] void raise_heap_limit(Interp* interp) {
    struct Raising {
        Interp* interp;
        explicit Raising(Interp* i) : interp(i) { interp->heap_limit_raising = true; }
        ~Raising() { interp->heap_limit_raising = false; }
        Raising(const Raising&) = delete;
        Raising& operator=(const Raising&) = delete;
    } raising(interp);
    interp->heap_limit_reached = true;
    raise_out_of_memory(interp);
}

void add_chunk(Interp* interp) {
    uint64_t bytes = kChunkHeaderSize + kChunkArea;
    if (!within_heap_limit(interp, bytes)) raise_heap_limit(interp);
    auto* chunk = static_cast<HeapChunk*>(xmalloc(interp, bytes));
    chunk->area_size = kChunkArea;
    chunk->next = interp->chunks;
    chunk->prev = nullptr;
    interp->chunks = chunk;
    interp->heap_total += bytes;
    uint64_t payload = kChunkArea - kBlockHeaderSize;
    push_free(interp, reinterpret_cast<BlockHeader*>(chunk_area(chunk)), payload);
    interp->heap_free += payload;
}

void* alloc_large(Interp* interp, uint64_t a) {
    uint64_t bytes = kChunkHeaderSize + kBlockHeaderSize + a;
    if (!within_heap_limit(interp, bytes)) raise_heap_limit(interp);
    auto* chunk = static_cast<HeapChunk*>(xmalloc(interp, bytes));
    chunk->area_size = kBlockHeaderSize + a;
    chunk->prev = nullptr;
    chunk->next = interp->large_chunks;
    if (chunk->next) chunk->next->prev = chunk;
    interp->large_chunks = chunk;
    interp->heap_total += bytes;
    interp->heap_in_use += a;
    auto* h = reinterpret_cast<BlockHeader*>(chunk_area(chunk));
    *h = make_header(a, 0);
    return payload_of(h);
}

HeapChunk* large_chunk_of(BlockHeader* h) {
    return reinterpret_cast<HeapChunk*>(reinterpret_cast<char*>(h) - kChunkHeaderSize);
}

void release_large(Interp* interp, HeapChunk* chunk) {
    if (chunk->prev)
        chunk->prev->next = chunk->next;
    else
        interp->large_chunks = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    interp->heap_total -= kChunkHeaderSize + chunk->area_size;
    xfree(chunk);
}

} // namespace

uint64_t heap_limited_bytes(const Interp* interp) {
    return interp->heap_total + interp->lasting_bytes;
}

bool try_charge_lasting(Interp* interp, uint64_t bytes) {
    if (!within_heap_limit(interp, bytes)) {
        interp->heap_limit_reached = true;
        return false;
    }
    interp->lasting_bytes += bytes;
    return true;
}

void charge_lasting(Interp* interp, uint64_t bytes) {
    if (!try_charge_lasting(interp, bytes)) raise_heap_limit(interp);
}

void release_lasting(Interp* interp, uint64_t bytes) {
    interp->lasting_bytes -= bytes;
}

int gc_size_class(uint64_t size) {
    if (size < 8) return 0;
    int cls = std::bit_width(size / 8); // floor(log2(size/8)) + 1
    return cls > kSizeClasses - 1 ? kSizeClasses - 1 : cls;
}

void* gc_alloc(Interp* interp, size_t n) {
    uint64_t a = rounded_request(interp, n);
    if (a > kMaxSmallPayload) return alloc_large(interp, a);
    if (void* p = take_from_lists(interp, a)) return p;
    add_chunk(interp);
    return take_from_lists(interp, a);
}

void* gc_alloc_final(Interp* interp, size_t n) {
    if (n < sizeof(Finalizer)) n = sizeof(Finalizer);
    void* p = gc_alloc(interp, n);
    std::memset(p, 0, gc_block_size(p));
    *header_of(p) |= kBlockFinal;
    return p;
}

size_t gc_block_size(const void* p) {
    return static_cast<size_t>(block_payload(*header_of(p)));
}

void gc_free(Interp* interp, void* p) {
    if (!p) return;
    BlockHeader* h = header_of(p);
    uint64_t size = block_payload(*h);
    if (is_large(size)) {
        release_large(interp, large_chunk_of(h));
        return;
    }
    interp->heap_free += size;
    push_free(interp, h, size);
}

void* gc_realloc(Interp* interp, void* p, size_t n) {
    if (!p) return gc_alloc(interp, n);
    size_t old = gc_block_size(p);
    if (old >= n) return p;
    void* q = gc_alloc(interp, n);
    std::memcpy(q, p, old);
    gc_free(interp, p);
    return q;
}

bool gc_mark(void* p) {
    if (!p) return false;
    BlockHeader* h = header_of(p);
    if (*h & kBlockMarked) return false;
    *h |= kBlockMarked;
    return true;
}

bool gc_is_marked(const void* p) {
    return p && (*header_of(p) & kBlockMarked);
}

// ---- marking ---------------------------------------------------------------------------
//
// Marking works through an explicit stack of pending values so that deep structures (long
// linked lists, deeply nested arrays) never recurse on the native stack. A value is pushed
// only after its own block has been newly marked; draining visits its children.

namespace {

void push_pending(Interp* interp, const Value& v) {
    interp->mark_stack.push_back(v);
}

void mark_table_blocks(Interp* interp, PropTable* t) {
    gc_mark(t->slots);
    gc_mark(t->id_index);
    gc_mark(t->name_index);
    (void)interp;
}

void scan_table(Interp* interp, PropTable* t) {
    mark_table_blocks(interp, t);
    for (uint32_t i = 0; i < t->count; ++i) mark_value(interp, t->slots[i].value);
}

// Marks a table block and queues its values.
void mark_table(Interp* interp, PropTable* t) {
    if (t && gc_mark(t)) push_pending(interp, make_object(t));
}

void scan_native(Interp* interp, NativeInstance* inst) {
    NativeClass* cls = inst->cls;
    if (cls && gc_mark(cls)) mark_table(interp, cls->prototype);
    mark_table(interp, inst->props);
    if (cls && cls->mark) cls->mark(interp, cls, inst->data);
}

// Element values are marked (or queued) one by one: nested arrays wait on the pending stack.
void scan_array(Interp* interp, ArrayRec* rec) {
    if (array_is_dense(rec)) {
        gc_mark(rec->items);
        for (uint64_t i = 0; i < rec->count; ++i) mark_value(interp, rec->items[i]);
    } else {
        gc_mark(rec->buckets);
        array_for_each_node(rec, [interp](ArrayNode* n) {
            gc_mark(n);
            mark_value(interp, n->value);
        });
    }
    mark_table(interp, rec->props);
}

void drain(Interp* interp) {
    while (!interp->mark_stack.empty()) {
        Value v = interp->mark_stack.back();
        interp->mark_stack.pop_back();
        switch (v.tag) {
        case TAG_OBJECT: scan_table(interp, v.obj); break;
        case TAG_NATIVE: scan_native(interp, v.nat); break;
        case TAG_ARRAY: scan_array(interp, v.arr); break;
        default: break;
        }
    }
}

} // namespace

void mark_object(Interp* interp, PropTable* table) {
    mark_table(interp, table);
}

void mark_value(Interp* interp, const Value& v) {
    switch (v.tag) {
    case TAG_STRING: {
        StringRec* s = v.s;
        if (!gc_mark(s)) return;
        if (!(s->flags & STR_EXTERNAL)) gc_mark(s->chars);
        mark_table(interp, s->props);
        return;
    }
    case TAG_OBJECT:
        if (gc_mark(v.obj)) push_pending(interp, v);
        return;
    case TAG_ARRAY:
        if (gc_mark(v.arr)) push_pending(interp, v);
        return;
    case TAG_NATIVE:
        if (gc_mark(v.nat)) push_pending(interp, v);
        return;
    case TAG_FUNCTION: {
        FunctionRec* f = v.fn;
        if (!gc_mark(f)) return;
        gc_mark(f->code);
        mark_table(interp, f->props);
        return;
    }
    default: return;
    }
}

namespace {

void mark_class(Interp* interp, NativeClass* cls) {
    if (!cls || !gc_mark(cls)) return;
    // The per-tag prototypes hold the members scripts added; they live as long as the class.
    mark_table(interp, cls->prototype);
}

void mark_stack_values(Interp* interp, Value* sp) {
    Value* end = stack_top_slot(interp);
    for (Value* slot = sp + 1; slot <= end; ++slot) {
        if (slot->tag == TAG_FRAME) {
            // The lowest of a frame's four header slots; the next one up holds the with-list.
            if (slot + 1 <= end && slot[1].p) {
                auto* with = static_cast<uint32_t*>(slot[1].p);
                if (gc_mark(with)) {
                    uint32_t count = with[0];
                    auto* values = reinterpret_cast<Value*>(with + 2);
                    for (uint32_t i = 0; i < count; ++i) mark_value(interp, values[i]);
                }
            }
            slot += 3;
            continue;
        }
        mark_value(interp, *slot);
    }
}

void run_deferred_frees(Interp* interp) {
    auto pending = std::move(interp->deferred_frees);
    interp->deferred_frees.clear();
    for (auto& [data, release] : pending) release(data);
}

// Runs the finalizer of an unreachable block that has one.
void finalize(Interp* interp, BlockHeader* h) {
    if (!(*h & kBlockFinal)) return;
    void* payload = payload_of(h);
    *h &= ~kBlockFinal; // a finalizer runs once, even if it raises
    if (auto fin = *static_cast<Finalizer*>(payload)) fin(interp, payload);
}

void sweep(Interp* interp) {
    clear_free_lists(interp);
    interp->heap_in_use = 0; // counts the allocation since this sweep
    interp->heap_free = 0;
    interp->heap_live = 0;
    for (HeapChunk* c = interp->chunks; c; c = c->next) {
        char* p = chunk_area(c);
        char* end = p + c->area_size;
        while (p < end) {
            auto* h = reinterpret_cast<BlockHeader*>(p);
            uint64_t size = block_payload(*h);
            if (*h & kBlockMarked) {
                *h &= ~kBlockMarked;
                interp->heap_live += size;
                p += kBlockHeaderSize + size;
                continue;
            }
            // Merge this unreachable block with every unreachable block right after it,
            // finalizing each.
            uint64_t merged = size;
            char* q = p;
            for (;;) {
                auto* qh = reinterpret_cast<BlockHeader*>(q);
                finalize(interp, qh);
                char* next = q + kBlockHeaderSize + block_payload(*qh);
                if (next >= end) break;
                auto* nh = reinterpret_cast<BlockHeader*>(next);
                if (*nh & kBlockMarked) break;
                merged += kBlockHeaderSize + block_payload(*nh);
                q = next;
            }
            push_free(interp, h, merged);
            interp->heap_free += merged;
            p += kBlockHeaderSize + merged;
        }
    }
    for (HeapChunk* c = interp->large_chunks; c;) {
        HeapChunk* next = c->next;
        auto* h = reinterpret_cast<BlockHeader*>(chunk_area(c));
        if (*h & kBlockMarked) {
            *h &= ~kBlockMarked;
            interp->heap_live += block_payload(*h);
        } else {
            finalize(interp, h);
            release_large(interp, c);
        }
        c = next;
    }
    interp->heap_limit_reached = false; // the garbage is reclaimed: the plain limit holds again
    run_deferred_frees(interp);
}

} // namespace

void gc_collect(Interp* interp, Value* fp, Value* sp) {
    (void)fp;
    interp->gc_count++;
    interp->collecting = true;
    for (uint32_t i = 0; i < interp->const_count; ++i) mark_value(interp, interp->consts[i]);
    for (uint32_t i = 0; i < interp->globals_cap; ++i) mark_value(interp, interp->globals[i]);
    for (NativeClass* cls : interp->classes) mark_class(interp, cls);
    for (const Value* root : interp->temp_roots) mark_value(interp, *root);
    for (const Value& fn : interp->frame_functions) mark_value(interp, fn);
    if (sp) mark_stack_values(interp, sp);
    drain(interp);
    interp->collecting = false;
    sweep(interp);
}

void gc_safepoint(Interp* interp, Value* fp, Value* sp) {
    if (!gc_due(interp)) return;
    gc_collect(interp, fp, sp);
    if (interp->debug_hook) {
        int r = interp->debug_hook(2, interp->debug_hook_data);
        if (r) raise_errorf(interp, "hook break %d", r);
    }
}

void heap_release(Interp* interp) {
    interp->mark_stack.clear();
    sweep(interp); // nothing is marked: every finalizer runs
    while (interp->chunks) {
        HeapChunk* next = interp->chunks->next;
        xfree(interp->chunks);
        interp->chunks = next;
    }
    clear_free_lists(interp);
    interp->heap_total = interp->heap_in_use = interp->heap_free = 0;
}

} // namespace kelpo
