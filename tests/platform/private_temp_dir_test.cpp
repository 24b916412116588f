/*
 * Tests that PrivateTempDir::create makes a directory with a random GUID name and mode 0700 inside
 * the folder TMPDIR names, that create_in throws std::system_error where it cannot make one, and
 * that destroying the object removes the tree without touching what its links point to. ScopedEnv
 * steers the location by setting or clearing variables for one scope. remove_tree is checked on a
 * file, a link, a missing path and a tree it can only partly remove.
 */
#include "platform/private_temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

// Sets an environment variable (null: unsets it) for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv or unsetenv can reuse the storage getenv returned.
        // A variable that was unset leaves old_ empty, so the destructor unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits, a version-4
// GUID (Y is 8, 9, A or B).
bool is_random_guid(const std::string& s) {
    const std::string form = "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}";
    if (s.size() != form.size()) return false;
    // Each position of form is a rule: X needs an upper-case hex digit, Y one of 8, 9, A or B, and
    // any other character must match exactly. A lower-case 'a' therefore fails at an X.
    for (size_t i = 0; i < s.size(); ++i) {
        bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F');
        if (form[i] == 'X' && !hex) return false;
        if (form[i] == 'Y' && std::string("89AB").find(s[i]) == std::string::npos) return false;
        if (form[i] != 'X' && form[i] != 'Y' && form[i] != s[i]) return false;
    }
    return true;
}

TEST(PrivateTempDir, FreshUnpredictablePrivateAndInTheTempFolder) {
    auto base = PrivateTempDir::create();
    // base is made before TMPDIR changes. TMP and TEMP are cleared so that TMPDIR alone decides
    // where a and b go.
    ScopedEnv tmp("TMP", nullptr), temp("TEMP", nullptr);
    ScopedEnv tmpdir("TMPDIR", base.path().c_str());
    // A directory made with wider bits would keep them under umask 0 and would be 0755 under 022.
    // Expecting 0700 under both shows the mode does not come from the umask.
    mode_t old_mask = ::umask(0);
    auto a = PrivateTempDir::create();
    ::umask(022);
    auto b = PrivateTempDir::create();
    ::umask(old_mask);

    for (const auto* d : {&a, &b}) {
        EXPECT_EQ(d->path().parent_path(), base.path());
        EXPECT_TRUE(is_random_guid(d->path().filename().string())) << d->path();
        struct stat st {};
        ASSERT_EQ(::stat(d->path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_NE(a.path(), b.path());
}

TEST(PrivateTempDir, FailsLoudlyWhereItCannotBeMade) {
    EXPECT_THROW(PrivateTempDir::create_in("/nonexistent/kelpo"), std::system_error);
}

// Links inside the tree, to a folder and to a file outside it, go as links: what they point
// to stays, even in a folder reached only through a link.
TEST(PrivateTempDir, RemovesItsTreeButNotWhatLinksPointTo) {
    auto outside = PrivateTempDir::create();
    write_text(outside.path() / "keep.txt", "keep");
    write_text(outside.path() / "sub" / "deep.txt", "deep");
    fs::path path;
    {
        auto d = PrivateTempDir::create();
        path = d.path();
        write_text(d.path() / "a" / "b" / "c.txt", "x");
        fs::create_directory_symlink(outside.path(), d.path() / "link");
        fs::create_directory_symlink(outside.path() / "sub", d.path() / "a" / "sublink");
        fs::create_symlink(outside.path() / "keep.txt", d.path() / "a" / "filelink");
        // After the move only moved owns the tree, so the tree is still there until moved leaves
        // the scope.
        auto moved = std::move(d);
        EXPECT_TRUE(fs::exists(path / "a" / "b" / "c.txt"));
    }
    // symlink_status makes a leftover link at path count as existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside.path() / "sub" / "deep.txt"));
}

TEST(RemoveTree, RemovesFilesLinksAndTreesAndReportsWhatIsLeft) {
    auto base = PrivateTempDir::create();
    write_text(base.path() / "file", "f");
    EXPECT_TRUE(remove_tree((base.path() / "file").string()));
    EXPECT_FALSE(fs::exists(base.path() / "file"));

    // A link given as the path itself is removed, never its target.
    write_text(base.path() / "target" / "t.txt", "t");
    fs::create_directory_symlink(base.path() / "target", base.path() / "link");
    EXPECT_TRUE(remove_tree((base.path() / "link").string()));
    EXPECT_TRUE(fs::exists(base.path() / "target" / "t.txt"));

    // A path that does not exist counts as success.
    EXPECT_TRUE(remove_tree((base.path() / "missing").string()));

    // A folder whose entries cannot be removed is reported, and left.
    if (::geteuid() != 0) {
        write_text(base.path() / "locked" / "in" / "x", "x");
        // Without write permission on in, its entry x cannot be unlinked, so removal must report
        // false and leave x.
        fs::permissions(base.path() / "locked" / "in",
                        fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(remove_tree((base.path() / "locked").string()));
        EXPECT_TRUE(fs::exists(base.path() / "locked" / "in" / "x"));
        // Permission is given back so that base can still remove its tree.
        fs::permissions(base.path() / "locked" / "in", fs::perms::owner_all);
    }
}

} // namespace
