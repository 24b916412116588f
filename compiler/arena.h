// A bump allocator for objects that die together: the instruction records and operand texts
// of one function. Objects must be trivially destructible; reset() frees them all at once and
// keeps the first block for the next function, so a program of many small functions reuses
// one block throughout.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelpo {

class Arena {
  public:
    static constexpr size_t kBlockSize = 64 * 1024;

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(size_t size, size_t align);

    template <typename T, typename... Args> T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
        return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // A copy of `n` elements of `data` in the arena.
    template <typename T> const T* copy(const T* data, size_t n) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (n == 0) return nullptr;
        T* out = static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
        std::uninitialized_copy(data, data + n, out);
        return out;
    }

    // Frees every object; the first block stays for reuse.
    void reset();
    // Frees the space from `p` on: `p` must be an address this arena handed out, and every
    // object at or after it is dead. Blocks added after p's block go.
    void rewind(const void* p);

    // Bytes of the blocks held.
    size_t capacity() const { return capacity_; }

  private:
    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        size_t size;
    };
    void add_block(size_t at_least);

    std::vector<Block> blocks_;
    std::byte* next_ = nullptr; // free space of the last block
    size_t left_ = 0;
    size_t capacity_ = 0;
};

} // namespace kelpo
