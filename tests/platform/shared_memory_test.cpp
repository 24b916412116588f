/*
 * Checks the naming helpers and the shared memory mapping built on them. safe_name keeps text made
 * only of safe characters and otherwise gives a stable, bounded name that tells inputs apart.
 * shared_memory_object_name turns any text into one leading slash with no other slash.
 * SharedMapping::create makes a zero-filled object of a chosen size and removes the name when the
 * creator goes away. SharedMapping::open maps an existing object at its real size, and store
 * writes only what fits the object's current size.
 */
#include "platform/safe_name.h"
#include "platform/shared_memory.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace kelpo::platform;

// A name no other test run uses.
std::string unique_name(const char* what) {
    // The process id keeps names from different test runs apart, so objects left behind by one run
    // cannot break another.
    return std::string("kelpo-test-") + what + "-" + std::to_string(getpid());
}

bool object_exists(const std::string& name) {
    // The name goes through the same shared_memory_object_name mapping the code under test uses,
    // so the probe looks at the same object.
    int fd = shm_open(shared_memory_object_name(name).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(SafeName, KeepsSafeNamesAndHashesTheRest) {
    EXPECT_EQ(safe_name("Kelpo-App_1.0", 40), "Kelpo-App_1.0");
    // The unsafe texts cover an empty text, separators, a space, a leading dot, a parent-folder
    // name, non-ASCII bytes and a colon.
    const char* unsafe[] = {"", "a/b", "a b", ".hidden", "..", "caf\xc3\xa9", "a\\b", "x:y"};
    for (const char* text : unsafe) {
        std::string name = safe_name(text, 40);
        EXPECT_NE(name, text);
        EXPECT_LE(name.size(), 40u);
        // Only letters, digits, dot, underscore and hyphen may appear.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789._-"),
                  std::string::npos)
            << name;
        EXPECT_NE(name.front(), '.');
        // Each call with the same text gives the same name.
        EXPECT_EQ(name, safe_name(text, 40)); // stable
    }
    // Texts that clean up alike, or share a long prefix, still differ.
    EXPECT_NE(safe_name("a/b", 40), safe_name("a_b", 40));
    // Inputs that would look alike once their unsafe characters were replaced still give different
    // names.
    EXPECT_NE(safe_name("a/b", 40), safe_name("a:b", 40));
    std::string long_a(300, 'a'), long_b = long_a + "b";
    EXPECT_EQ(safe_name(long_a, 40).size(), 40u);
    // A 300-byte text is cut to the 40-byte limit, yet changing only its last byte still changes
    // the name.
    EXPECT_NE(safe_name(long_a, 40), safe_name(long_b, 40));
}

TEST(SharedMemory, ObjectNamesHaveOneLeadingSlashAndNoOther) {
    EXPECT_EQ(shared_memory_object_name("reply"), "/reply");
    EXPECT_EQ(shared_memory_object_name("/reply"), "/reply");
    const std::string names[] = {"a/b", "//x", "Local\\Reply", "", std::string(400, 'n')};
    for (const std::string& name : names) {
        std::string object = shared_memory_object_name(name);
        EXPECT_EQ(object.front(), '/');
        // Searching from index 1 skips the single leading slash.
        EXPECT_EQ(object.find('/', 1), std::string::npos) << object;
        // The object name never exceeds 255 bytes, even for a 400-byte input.
        EXPECT_LE(object.size(), 255u);
    }
}

TEST(SharedMemory, CreatorAndOpenerShareTheBytesAndTheCreatorRemovesTheName) {
    // The slash, colon and space make create rely on the name mapping instead of using the text as
    // it is.
    std::string name = unique_name("share") + "/with:odd chars";
    {
        auto created = SharedMapping::create(name, 65536);
        ASSERT_TRUE(created);
        ASSERT_EQ(created->bytes().size(), 65536u);
        // Every byte of a new object reads as zero.
        for (uint8_t byte : created->bytes()) ASSERT_EQ(byte, 0);
        // create refuses a name that already exists, whatever the size asked for.
        EXPECT_FALSE(SharedMapping::create(name, 10)); // the name is taken

        auto opened = SharedMapping::open(name);
        ASSERT_TRUE(opened);
        // open takes its size from the object, not from the caller.
        EXPECT_EQ(opened->bytes().size(), 65536u); // the real size
        std::memcpy(opened->bytes().data(), "reply", 6);
        opened->bytes().back() = 7;
        // Bytes written through the opener show through the creator, so both map the same memory.
        EXPECT_STREQ(reinterpret_cast<const char*>(created->bytes().data()), "reply");
        EXPECT_EQ(created->bytes().back(), 7);

        // Moving hands the mapping and the duty to remove the name on.
        SharedMapping moved = std::move(*created);
        // Destroying the moved-from creator must not remove the name, because the duty to remove
        // it went to moved.
        created.reset();
        EXPECT_TRUE(object_exists(name));
        EXPECT_EQ(moved.bytes()[0], 'r');
        opened = std::nullopt; // an opener leaves the name alone
        EXPECT_TRUE(object_exists(name));
    }
    // Leaving the scope destroys moved, which removes the name, and a later open then fails.
    EXPECT_FALSE(object_exists(name));
    EXPECT_FALSE(SharedMapping::open(name));
}

TEST(SharedMemory, OpenMapsTheSizeTheCreatorChose) {
    std::string name = unique_name("size");
    auto created = SharedMapping::create(name, 100);
    ASSERT_TRUE(created);
    auto opened = SharedMapping::open(name);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->bytes().size(), 100u);

    // The value is moved out of the temporary optional, so other becomes the creator of the
    // "other" object.
    SharedMapping other = *SharedMapping::create(unique_name("other"), 8);
    other = std::move(*opened); // move assignment unmaps what it had
    EXPECT_EQ(other.bytes().size(), 100u);
    // The move assignment released other's old mapping together with its duty, so the "other" name
    // is removed at once.
    EXPECT_FALSE(object_exists(unique_name("other"))); // the creator's duty went with it
}

TEST(SharedMemory, StoreWritesWhatFitsAndSurvivesAnObjectShrunkByItsOwner) {
    std::string name = unique_name("store");
    auto created = SharedMapping::create(name, 100);
    auto opened = SharedMapping::open(name);
    ASSERT_TRUE(created && opened);
    const uint8_t reply[] = {'o', 'k', 0};
    // All three bytes fit at offset 0, including the terminating zero.
    EXPECT_TRUE(opened->store(0, reply));
    EXPECT_STREQ(reinterpret_cast<const char*>(created->bytes().data()), "ok");
    // Offset 97 plus 3 bytes ends exactly at 100, so the write fits and byte 98 holds 'k'.
    EXPECT_TRUE(opened->store(97, reply));
    EXPECT_EQ(created->bytes()[98], 'k');
    // Offset 98 plus 3 bytes would end at 101, past the 100-byte object, so store refuses and
    // leaves byte 99 at zero.
    EXPECT_FALSE(opened->store(98, reply)); // one byte too many: nothing written
    EXPECT_EQ(created->bytes()[99], 0);
    // An offset of SIZE_MAX would overflow when the length is added, and store still refuses it.
    EXPECT_FALSE(opened->store(SIZE_MAX, reply));

    // The owner cuts the object down; writing through the mapping would now fault.
    int fd = shm_open(shared_memory_object_name(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The object shrinks to 2 bytes while the opener's mapping still spans 100 bytes.
    ASSERT_EQ(ftruncate(fd, 2), 0);
    close(fd);
    EXPECT_FALSE(opened->store(50, reply));
    EXPECT_FALSE(opened->store(0, reply));
    // store checks against the object's current size: offset 50, and 3 bytes at offset 0, no
    // longer fit, while 2 bytes at offset 0 do.
    EXPECT_TRUE(opened->store(0, std::span(reply, 2)));
}

TEST(SharedMemory, Refusals) {
    // A size of zero is refused before any object is made.
    EXPECT_FALSE(SharedMapping::create(unique_name("empty"), 0));
    EXPECT_FALSE(object_exists(unique_name("empty")));
    EXPECT_FALSE(SharedMapping::open(unique_name("missing")));
    // An object someone made without a size cannot be mapped.
    std::string bare = shared_memory_object_name(unique_name("bare"));
    // O_EXCL makes the object without ever giving it a size, so it is zero bytes long.
    int fd = shm_open(bare.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // open refuses to map an object of zero size.
    EXPECT_FALSE(SharedMapping::open(unique_name("bare")));
    shm_unlink(bare.c_str());
}

} // namespace
