/*
 * Tests PrivateTempDir. create makes a fresh directory under TMPDIR, named as an upper-case
 * version-4 GUID in braces, with mode 0700 whatever the umask, and the object removes that tree
 * when it is destroyed. ScopedEnv points TMPDIR elsewhere for one test, then restores the old
 * value or unsets it.
 */
#include "projector/pack/private_temp_dir.h"
#include "test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is kept only if the variable was set, so the destructor knows whether to
        // restore it or unset it.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits, a version-4
// GUID (Y is 8, 9, A or B).
bool is_random_guid(const std::string& s) {
    const std::string form = "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}";
    if (s.size() != form.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F');
        if (form[i] == 'X' && !hex) return false;
        if (form[i] == 'Y' && std::string("89AB").find(s[i]) == std::string::npos) return false;
        // Every other character of the form must match exactly: the braces, the dashes and the 4.
        if (form[i] != 'X' && form[i] != 'Y' && form[i] != s[i]) return false;
    }
    return true;
}

TEST(PrivateTempDir, FreshUnpredictablePrivateAndUnderTmpdir) {
    auto base = PrivateTempDir::create();
    ScopedEnv env("TMPDIR", base.path().string());
    ::umask(0);
    auto a = PrivateTempDir::create();
    ::umask(022);
    auto b = PrivateTempDir::create();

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

TEST(PrivateTempDir, RemovesItsTreeButNotWhatLinksPointTo) {
    auto outside = PrivateTempDir::create();
    test::write_text(outside.path() / "keep.txt", "keep");
    fs::path path;
    {
        auto d = PrivateTempDir::create();
        path = d.path();
        test::write_text(d.path() / "a" / "b" / "c.txt", "x");
        fs::create_directory_symlink(outside.path(), d.path() / "link");
        // After the move only one object owns the directory, and it is removed once, at the end of
        // the scope.
        auto moved = std::move(d);
        EXPECT_TRUE(fs::exists(path / "a" / "b" / "c.txt"));
    }
    EXPECT_FALSE(fs::exists(path));
    // Removal deletes the link, not the directory it points to.
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
}

TEST(PrivateTempDir, BaseDirectoryDefaultsToTmp) {
    // An empty TMPDIR counts as unset.
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(temp_base_directory(), "/tmp");
}

} // namespace
} // namespace kelpo::pack
