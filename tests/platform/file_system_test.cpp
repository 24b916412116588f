/*
 * Exercises the path helpers and file operations of kelpo::platform against real folders. The
 * FullPath test checks path resolution done on text alone. The FileSystem fixture gives each test
 * its own private folder and builds paths in it as strings, so that unqualified calls pick the
 * platform functions. The tests check four things: an all-or-nothing copy that keeps mode and
 * time, a folder copy that takes links as links, a move that never overwrites, and sorted listings
 * split into folders and other entries.
 */
#include "platform/file_system.h"
#include "platform/private_temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

// Creates missing parent folders first, because the stream alone fails to open a file in a folder
// that does not exist.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    // Reads the whole file byte by byte; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Repeated separators, "." and ".." are folded as text, ".." above the root stays at the root, and
// a relative path is joined onto the current folder.
TEST(FullPath, ResolvesTheTextAloneAndKeepsNoTrailingSeparator) {
    std::string cwd = fs::current_path().string();
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/a/b/../c/./d/", "/a/c/d"}, {"//a///b", "/a/b"}, {"/..", "/"}, {"/", "/"},
        {"rel/x", cwd + "/rel/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(full_path(c.in), c.out) << c.in;
    EXPECT_EQ(parent_of("/a/b"), "/a");
    EXPECT_EQ(parent_of("/a"), "/");
    // The root has no parent, which is shown by an empty string.
    EXPECT_EQ(parent_of("/"), "");
    EXPECT_EQ(name_of("/a/b.txt"), "b.txt");
    EXPECT_EQ(join_path("/", "x"), "/x");
}

class FileSystem : public ::testing::Test {
  protected:
    PrivateTempDir dir_ = PrivateTempDir::create();
    // Strings, so that the calls are ours and not std::filesystem's (found by their argument).
    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
};

TEST_F(FileSystem, CopyReplacesWholeOrNotAtAllAndKeepsModeAndTime) {
    write_text(at("src.txt"), "new");
    write_text(at("dst.txt"), "old");
    ::chmod(at("src.txt").c_str(), 0640);
    // The time is set before the copy so that the test can see whether the copy carries the
    // modification time across.
    ASSERT_TRUE(set_file_time(at("src.txt"), FileTime::Modified, 1000000000123));
    ASSERT_TRUE(copy_file(at("src.txt"), at("dst.txt")));
    EXPECT_EQ(read_text(at("dst.txt")), "new");
    // 0640 is owner read and write plus group read, so this checks that the source's mode came
    // over.
    EXPECT_EQ(fs::status(at("dst.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(file_times(at("dst.txt"))->modified, 1000000000123);

    // A source that cannot be copied leaves the destination, and no temporary file behind.
    EXPECT_FALSE(copy_file(at("missing"), at("dst.txt")));
    // A folder given as the source must be refused too.
    EXPECT_FALSE(copy_file(dir_.path().string(), at("dst.txt")));
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer appears, so copy_file has to refuse it
    // without opening it that way.
    EXPECT_FALSE(copy_file(at("pipe"), at("dst.txt"))); // and does not wait for a writer
    EXPECT_EQ(read_text(at("dst.txt")), "new");
    // Exactly three entries proves that none of the failed copies left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 3); // src, dst, pipe
}

TEST_F(FileSystem, FolderCopyTakesLinksAsLinksAndRefusesToCopyIntoItself) {
    PrivateTempDir outside = PrivateTempDir::create();
    write_text(outside.path() / "secret.txt", "outside");
    write_text(at("src/a.txt"), "a");
    write_text(at("src/sub/b.txt"), "b");
    // The link points outside the tree, so a copy that followed it would bring secret.txt into
    // dst.
    fs::create_directory_symlink(outside.path(), at("src/link"));
    ASSERT_TRUE(copy_folder(at("src"), at("dst")));
    EXPECT_EQ(read_text(at("dst/sub/b.txt")), "b");
    EXPECT_TRUE(fs::is_symlink(at("dst/link")));
    EXPECT_EQ(fs::read_symlink(at("dst/link")), outside.path());

    // Copying into its own subtree is refused and must not even create the target folder.
    EXPECT_FALSE(copy_folder(at("src"), at("src/sub/inner")));
    EXPECT_FALSE(fs::exists(at("src/sub/inner")));
    EXPECT_FALSE(copy_folder(at("src"), at("src")));
    // The size counts files below, not what links lead to.
    EXPECT_EQ(folder_size(at("src")), 2u);
}

TEST_F(FileSystem, MoveNeverReplacesAndCrossesFileSystemsForFiles) {
    write_text(at("a.txt"), "a");
    write_text(at("b.txt"), "b");
    // b.txt already exists, so the move fails and b.txt keeps its content.
    EXPECT_FALSE(move_entry(at("a.txt"), at("b.txt")));
    EXPECT_EQ(read_text(at("b.txt")), "b");
    EXPECT_TRUE(move_entry(at("a.txt"), at("c.txt")));
    EXPECT_FALSE(fs::exists(at("a.txt")));

    // /dev/shm is a file system of its own on most machines.
    struct stat here {
    }, shm{};
    // Skips when /dev/shm is missing, is not writable, or is on the same device as the test
    // folder, because then no move across file systems would be exercised.
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 ||
        (::stat(dir_.path().c_str(), &here) == 0 && here.st_dev == shm.st_dev))
        GTEST_SKIP() << "no second file system to move to";
    PrivateTempDir other = PrivateTempDir::create_in("/dev/shm");
    EXPECT_TRUE(move_entry(at("c.txt"), (other.path() / "c.txt").string()));
    EXPECT_EQ(read_text(other.path() / "c.txt"), "a");
    EXPECT_FALSE(fs::exists(at("c.txt")));
    write_text(at("d.txt"), "d");
    // The name is already taken on the other file system, so the move across file systems must
    // refuse to overwrite as well.
    EXPECT_FALSE(move_entry(at("d.txt"), (other.path() / "c.txt").string())); // taken there too
    EXPECT_TRUE(fs::exists(at("d.txt")));
}

TEST_F(FileSystem, ListingsSortNamesAndTellFoldersFromFiles) {
    write_text(at("b.txt"), "");
    write_text(at("a.txt"), "");
    fs::create_directory(at("z"));
    fs::create_directory_symlink(at("z"), at("zlink"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    // Names come back sorted though they were created out of order. The dangling link counts as a
    // non-folder, while the link to z counts as a folder.
    EXPECT_EQ(*list_folder(dir_.path().string(), false),
              (std::vector<std::string>{"a.txt", "b.txt", "dangling"}));
    EXPECT_EQ(*list_folder(dir_.path().string(), true), (std::vector<std::string>{"z", "zlink"}));
    // A missing folder gives an empty optional, not an empty list.
    EXPECT_FALSE(list_folder(at("missing"), false));
}

} // namespace
