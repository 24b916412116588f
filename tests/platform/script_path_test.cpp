/*
 * Checks how script paths map to POSIX paths: backslashes become slashes, a drive letter with a
 * separator becomes the folder it is mounted at, and a letter that names no drive is left alone.
 * It also checks that path_fits refuses a name or path the system would refuse, that
 * executable_path names the running test, and that drives lists C at "/" followed by consecutive
 * letters for mounted folders, with disk_space reporting sizes in a consistent order.
 */
#include "platform/drives.h"
#include "platform/script_path.h"

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using namespace kelpo::platform;

TEST(NativePath, BackslashesAndDriveLettersBecomePosixPaths) {
    struct Case {
        const char* script;
        const char* native;
    } cases[] = {
        {"a\\b/c.txt", "a/b/c.txt"},
        {"C:\\temp\\x.txt", "/temp/x.txt"},
        {"c:/temp", "/temp"},
        {"C:\\", "/"},
        {"C:", "/"},
        {"C:name", "C:name"}, // no separator after the colon: an ordinary name
        {"\\\\server\\share", "//server/share"},
    };
    // On a failure the script path is streamed into the message, so the failing case can be told
    // apart.
    for (const Case& c : cases) EXPECT_EQ(native_path(c.script), c.native) << c.script;
    // A letter that names no drive stays as it is (A: and B: never exist).
    EXPECT_EQ(native_path("A:\\x"), "A:/x");
}

TEST(PathFits, RefusesWhatTheSystemWouldRefuseInsteadOfCuttingIt) {
    EXPECT_TRUE(path_fits("/tmp/" + std::string(NAME_MAX, 'n')));
    // A component of NAME_MAX + 1 bytes is refused even though a short component follows it.
    EXPECT_FALSE(path_fits("/tmp/" + std::string(NAME_MAX + 1, 'n') + "/x"));
    std::string deep;
    while (deep.size() < PATH_MAX - 1) deep += "/d";
    // The "/d" pairs can overshoot by one, so the string is cut to exactly PATH_MAX - 1 bytes,
    // which leaves room for the terminating null; one byte more is refused.
    deep.resize(PATH_MAX - 1);
    EXPECT_TRUE(path_fits(deep));
    EXPECT_FALSE(path_fits(deep + "d"));
}

TEST(ExecutablePath, IsThisTestProgram) {
    std::string path = executable_path();
    ASSERT_FALSE(path.empty());
    // equivalent compares the files themselves, so a path whose text differs from the /proc link's
    // target still matches.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

TEST(Drives, RootIsCAndEveryDriveIsAMountedFolder) {
    std::vector<Drive> list = drives();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().letter, 'C');
    EXPECT_EQ(list.front().mount_point, "/");
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].letter, list[i - 1].letter + 1);
        EXPECT_TRUE(std::filesystem::is_directory(list[i].mount_point));
        // A path beneath a mount point belongs to that mount point's drive.
        EXPECT_EQ(drive_of_path(list[i].mount_point + "/x").letter, list[i].letter);
    }
    EXPECT_EQ(find_drive('c')->mount_point, "/");
    EXPECT_FALSE(find_drive('A'));
    EXPECT_EQ(drive_of_path("/").letter, 'C');

    auto space = disk_space("/");
    ASSERT_TRUE(space);
    EXPECT_GE(space->total, space->free);
    // Sizes must satisfy total >= free >= available.
    EXPECT_GE(space->free, space->available);
    EXPECT_FALSE(disk_space("/nonexistent/kelpo"));
}

} // namespace
