/*
 * Tests reading a whole file under a size limit and replacing a file atomically through a
 * temporary entry in the same folder, with a symlink either followed to its target or replaced
 * itself. Each test gets a fresh PrivateTempDir, and entries() counts what the folder holds, so a
 * test can see the temporary file while a FileReplacement is pending and see it gone after commit
 * or destruction. Every call reports an errno value, with 0 for success.
 */
#include "platform/atomic_file.h"
#include "platform/private_temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

// Reads in binary mode so the bytes come back unchanged; a file that cannot be opened yields an
// empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeFile : public ::testing::Test {
  protected:
    PrivateTempDir dir_ = PrivateTempDir::create();
    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
    // Counts every entry in the test folder, temporary files included.
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path()), {}));
    }
};

TEST_F(WholeFile, ReadingStopsAtTheLimit) {
    std::ofstream(at("f"), std::ios::binary) << std::string(100000, 'x');
    std::string content;
    // The limit is inclusive: a file of exactly 100000 bytes reads at limit 100000, while limit
    // 99999 gives EFBIG and leaves content empty rather than holding a partial read.
    EXPECT_EQ(read_whole_file(at("f"), content, 100000), 0);
    EXPECT_EQ(content.size(), 100000u);
    EXPECT_EQ(read_whole_file(at("f"), content, 99999), EFBIG);
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(read_whole_file(at("missing"), content, 10), ENOENT);
    EXPECT_EQ(read_whole_file(dir_.path().string(), content, 10), EISDIR);
}

TEST_F(WholeFile, LinksAreFollowedOrReplacedAsAsked) {
    std::ofstream(at("target")) << "old";
    fs::create_symlink("target", at("link"));
    // Replacing through a link writes the target's content and keeps the link in place.
    ASSERT_EQ(replace_file_atomically(at("link"), "new"), 0);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(read_text(at("target")), "new");

    // A link that leads nowhere is never turned into a file.
    fs::create_symlink("nowhere", at("dangling"));
    EXPECT_EQ(replace_file_atomically(at("dangling"), "x"), ENOENT);
    EXPECT_TRUE(fs::is_symlink(at("dangling")));

    // With Link::Replace the commit puts a regular file where the link was, and the target keeps
    // "new".
    FileReplacement own(at("link"), FileReplacement::Link::Replace);
    ASSERT_EQ(own.error(), 0);
    ASSERT_EQ(own.commit(false), 0);
    EXPECT_FALSE(fs::is_symlink(at("link")));
    EXPECT_EQ(read_text(at("target")), "new");
    EXPECT_EQ(entries(), 3u); // target, dangling, link: no temporary file is left
}

TEST_F(WholeFile, AReplacementNotCommittedLeavesTheFileAndNoTrace) {
    // The longest name a folder entry can have: the temporary name must still fit.
    std::string name(255, 'n');
    std::ofstream(at(name)) << "old";
    {
        // While the replacement is pending its temporary file is a second entry, even beside a
        // 255-character name; leaving the scope without commit removes it and keeps "old".
        FileReplacement pending(at(name), FileReplacement::Link::Follow);
        ASSERT_EQ(pending.error(), 0);
        EXPECT_EQ(entries(), 2u);
    }
    EXPECT_EQ(read_text(at(name)), "old");
    EXPECT_EQ(entries(), 1u);
    ASSERT_EQ(replace_file_atomically(at(name), "new"), 0);
    EXPECT_EQ(read_text(at(name)), "new");
    EXPECT_EQ(entries(), 1u);
}

} // namespace
