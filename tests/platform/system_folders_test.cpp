/*
 * Checks that data_folder follows XDG_DATA_HOME when it holds an absolute path and otherwise
 * HOME/.local/share, with "kelpo" appended. windows_folder and system_folder add "windows" and
 * "windows/system" below it and create their folders. The test points HOME at a private temporary
 * root and restores both variables at the end.
 */
#include "platform/system_folders.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace kelpo::platform;
namespace fs = std::filesystem;

TEST(SystemFolders, FollowTheDataHomeAndAreMadeOnFirstUse) {
    fs::path root = fs::temp_directory_path() / ("kelpo-folders-" + std::to_string(getpid()));
    fs::remove_all(root);
    // HOME is copied into a string here, because the pointer getenv returns is not guaranteed to
    // stay valid after setenv.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* old_data = std::getenv("XDG_DATA_HOME");
    std::string saved_data = old_data ? old_data : "";

    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_folder(), (root / ".local/share/kelpo").string());
    EXPECT_EQ(system_folder(), (root / ".local/share/kelpo/windows/system").string());
    // Asking for the system folder creates it along with its parents.
    EXPECT_TRUE(fs::is_directory(root / ".local/share/kelpo/windows/system"));

    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    EXPECT_EQ(windows_folder(), (root / "data/kelpo/windows").string());
    EXPECT_TRUE(fs::is_directory(root / "data/kelpo/windows"));
    // A relative data home is not used (the base directory rules ask for absolute paths).
    setenv("XDG_DATA_HOME", "relative", 1);
    // The relative XDG_DATA_HOME is ignored, so the folder falls back to HOME/.local/share.
    EXPECT_EQ(data_folder(), (root / ".local/share/kelpo").string());

    setenv("HOME", old_home.c_str(), 1);
    if (old_data)
        setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

} // namespace
