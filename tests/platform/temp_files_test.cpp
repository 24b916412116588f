/*
 * Checks how temp_folder chooses its folder: the first non-empty value of TMP, TEMP and TMPDIR
 * wins, with a trailing slash dropped, and "/tmp" is used when none is set. create_temp_file makes
 * a new owner-only file with the given name prefix on each call. open_anonymous_temp_file gives a
 * readable and writable stream that never shows in its folder, and fails when the folder is
 * missing.
 */
#include "platform/temp_files.h"
#include "scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

TEST(TempFolder, FirstSetVariableWinsThenSlashTmp) {
    ScopedEnv env;
    env.set("TMP", nullptr);
    env.set("TEMP", "");
    env.set("TMPDIR", "/var/tmp/");
    // TMP is unset and TEMP is empty, so both are skipped and TMPDIR is used without its trailing
    // slash.
    EXPECT_EQ(temp_folder(), "/var/tmp");
    env.set("TEMP", "/srv/t");
    // TEMP now has a value, and it comes before TMPDIR.
    EXPECT_EQ(temp_folder(), "/srv/t");
    env.set("TMP", "/a");
    EXPECT_EQ(temp_folder(), "/a");
    env.set("TMP", nullptr);
    env.set("TEMP", nullptr);
    env.set("TMPDIR", nullptr);
    // With all three unset the fallback is "/tmp".
    EXPECT_EQ(temp_folder(), "/tmp");
}

TEST(TempFiles, EachCallMakesANewPrivateFile) {
    fs::path dir = fs::temp_directory_path() / ("kelpo-temp-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string a, b;
    // The call returns a descriptor and fills the path argument with the name it chose.
    int fa = create_temp_file(dir.string(), "~sk", a);
    int fb = create_temp_file(dir.string(), "~sk", b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_NE(a, b);
    // rfind with a start of 0 gives 0 only when the file name begins with the prefix.
    EXPECT_EQ(fs::path(a).filename().string().rfind("~sk", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fa);
    close(fb);
    fs::remove_all(dir);
}

TEST(TempFiles, AnonymousFileLeavesNoName) {
    fs::path dir = fs::temp_directory_path() / ("kelpo-anon-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ScopedEnv env;
    // TMP points at an empty private folder, so a name left behind would show up there.
    env.set("TMP", dir.c_str());
    {
        UniqueFile file = open_anonymous_temp_file("~sk");
        ASSERT_TRUE(file);
        // The folder stays empty even while the file is open.
        EXPECT_TRUE(fs::is_empty(dir));
        ASSERT_GE(std::fputs("kept while open", file.get()), 0);
        std::rewind(file.get());
        char text[32] = {};
        ASSERT_NE(std::fgets(text, sizeof text, file.get()), nullptr);
        EXPECT_STREQ(text, "kept while open");
    }
    // Closing the file still leaves nothing in the folder.
    EXPECT_TRUE(fs::is_empty(dir));
    env.set("TMP", (dir / "missing").c_str());
    // A TMP folder that does not exist makes the call fail instead of falling back.
    EXPECT_FALSE(open_anonymous_temp_file("~sk"));
    fs::remove_all(dir);
}

} // namespace
