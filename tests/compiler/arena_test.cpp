// The bump allocator behind instruction records and syntax trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compiler/arena.h"

namespace kelpo {
namespace {

TEST(Arena, RewindFreesWhatFollowsAcrossBlocks) {
    Arena arena;
    std::vector<uint64_t*> kept;
    for (int i = 0; i < 100; ++i) kept.push_back(arena.make<uint64_t>(uint64_t(i)));
    void* mark = arena.allocate(16, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mark) % 16, 0u);
    // Three more blocks' worth, one request larger than a block.
    for (int i = 0; i < 3; ++i) arena.allocate(Arena::kBlockSize - 64, 8);
    arena.allocate(3 * Arena::kBlockSize, 8);
    EXPECT_GT(arena.capacity(), 4 * Arena::kBlockSize);

    arena.rewind(mark);
    EXPECT_EQ(arena.capacity(), Arena::kBlockSize);
    EXPECT_EQ(arena.allocate(16, 16), mark); // the space is handed out again
    for (int i = 0; i < 100; ++i) EXPECT_EQ(*kept[i], uint64_t(i));

    const char text[] = "name";
    const char* copy = arena.copy(text, 4);
    EXPECT_EQ(std::string_view(copy, 4), "name");
    arena.reset();
    EXPECT_EQ(arena.capacity(), Arena::kBlockSize);
}

} // namespace
} // namespace kelpo
