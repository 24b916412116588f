/*
 * Objects are carved from the newest block by moving the `next_` cursor forward, and a fresh block
 * is opened when padding plus size no longer fits. `rewind` and `reset` move that cursor back and
 * drop whole blocks instead of freeing objects one by one. `capacity_` sums the sizes of the
 * blocks held.
 */
#include "compiler/arena.h"

#include <algorithm>
#include <cstdint>

namespace kelpo {

void Arena::add_block(size_t at_least) {
    // A request over kBlockSize gets a block of exactly its own size; e.g. 100000 bytes at align 8
    // asks for 100008.
    size_t size = std::max(kBlockSize, at_least);
    // Left uninitialised: every object is constructed in place.
    blocks_.push_back(Block{std::unique_ptr<std::byte[]>(new std::byte[size]), size});
    next_ = blocks_.back().bytes.get();
    left_ = size;
    capacity_ += size;
}

void* Arena::allocate(size_t size, size_t align) {
    // Distance to the next multiple of `align`; e.g. an address ending in 5 with align 8 gives (8
    // - 5) % 8 = 3.
    size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    if (!next_ || pad + size > left_) {
        // Asking for `size + align` leaves room for whatever padding the new block's start needs;
        // the old block's leftover space is abandoned.
        add_block(size + align);
        pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    }
    std::byte* p = next_ + pad;
    next_ = p + size;
    left_ -= pad + size;
    return p;
}

void Arena::rewind(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    while (!blocks_.empty()) {
        Block& last = blocks_.back();
        const auto begin = reinterpret_cast<uintptr_t>(last.bytes.get());
        // This is p's block, so the blocks before it stay; blocks after it were popped and their
        // bytes taken off `capacity_`.
        if (at >= begin && at < begin + last.size) {
            next_ = last.bytes.get() + (at - begin);
            left_ = last.size - (at - begin);
            return;
        }
        capacity_ -= last.size;
        blocks_.pop_back();
    }
    // Reached only when `p` lies in no held block: every block is gone, and the next allocation
    // opens a new one.
    next_ = nullptr;
    left_ = 0;
}

void Arena::reset() {
    if (blocks_.empty()) return;
    // Only the first block survives; later blocks are freed by their unique_ptrs.
    blocks_.resize(1);
    capacity_ = blocks_[0].size;
    next_ = blocks_[0].bytes.get();
    left_ = blocks_[0].size;
}

} // namespace kelpo
