/*
 * Checks the INI reader and writer, which follow the Windows private-profile rules over a plain
 * file. Each IniFileTest gets a fresh folder named after the process and the test. It writes raw
 * bytes with put and reads them back with content, so the tests compare the exact file text. The
 * cases cover case-insensitive lookup where the first match wins, quote stripping, leading-integer
 * parsing that saturates, and edits that keep every other line and line ending. They also cover
 * whole-file replacement that keeps the mode and leaves no temporary file, refusal of text the
 * format cannot hold, and the codes reported by last_error.
 */
#include "platform/ini_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kelpo::platform::IniFile;
namespace fs = std::filesystem;

// Blanks are skipped, an optional sign is taken, then digits up to the first non-digit. With no
// digit the result is nullopt, and values out of range clamp to the int64 bounds, so twenty nines
// give INT64_MAX.
TEST(IniValue, LeadingIntegersSaturateAndNeedADigit) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"42", 42},
        {" \t-7", -7},
        {"+3", 3},
        {"12abc", 12},
        {"x", std::nullopt},
        {"-", std::nullopt},
        {"- 5", std::nullopt},
        {"", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelpo::platform::leading_integer(c.text), c.value) << c.text;
}

class IniFileTest : public ::testing::Test {
  protected:
    // The pid and the test name keep runs and tests apart, and removing the folder first clears
    // what a crashed earlier run left.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("kelpo-ini-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "test.ini").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Binary mode lets CR LF and odd bytes reach the file unchanged.
    void put(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string content() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only the INI file itself: no temporary file may be left beside it.
    size_t files_in_folder() {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
    }

    fs::path folder_;
    std::string path_;
};

TEST_F(IniFileTest, ReadsWithThePrivateProfileRules) {
    put("; leading comment\n"
        "stray=before any section\n"
        "[General]\n"
        "  Name = Alice  \n"
        "name=second, never seen\n"
        "Quoted=\"  padded  \"\n"
        "Single='x'\n"
        "Half=\"x\n"
        "Count= -42xyz\n"
        "# hash comment=no\n"
        "no equals sign\n"
        "[ general ]\n"
        "Other=in the second General\n"
        "[Ünïcode]\n"
        "Key=v\n");
    IniFile ini(path_);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"GENERAL", "name", "Alice"},
        {"general", "Quoted", "  padded  "},
        {"General", "single", "x"},
        {"General", "half", "\"x"},
        {"General", "Other", std::nullopt},
        {"General", "stray", std::nullopt},
        {"General", "# hash comment", std::nullopt},
        {"ÜNÏCODE", "key", "v"},
        {"Missing", "Name", std::nullopt},
    };
    // Sections and keys match without regard to case and the first entry wins, so "name=second"
    // and the second [ general ] are hidden. Only a matching pair of quotes is stripped, so Half
    // keeps its lone quote. Lines before any section and comment lines never become keys.
    for (const Case& c : cases) EXPECT_EQ(ini.read_string(c.section, c.key), c.value) << c.key;
    // " -42xyz" gives -42 through its leading integer, while "Alice" has no digit and falls back
    // to the default.
    EXPECT_EQ(ini.read_int("General", "Count", 7), -42);
    EXPECT_EQ(ini.read_int("General", "Name", 7), 7);
    EXPECT_EQ(ini.read_int("General", "Missing", 7), 7);
    // Each section name appears once, in first-seen order, with its first spelling and the padding
    // inside the brackets trimmed.
    EXPECT_EQ(ini.section_names(), (std::vector<std::string>{"General", "Ünïcode"}));
    // Keys keep file order and their first spelling; the hidden duplicate and the line without "="
    // are left out.
    EXPECT_EQ(ini.key_names("general"),
              (std::vector<std::string>{"Name", "Quoted", "Single", "Half", "Count"}));
}

TEST_F(IniFileTest, WritesKeepEverythingElseAndReplaceTheFileWhole) {
    std::string original = "; keep me\r\n[A]\r\nx=1\r\n; inside\r\n\r\n[B]\r\ny=2\r\n";
    put(original);
    chmod(path_.c_str(), 0640);
    IniFile ini(path_);
    // The existing line keeps its own spelling "x" and the file's CR LF ending.
    ASSERT_TRUE(ini.write_string("a", "X", "one"));    // existing key: its spelling stays
    // Leading and trailing blanks force quotes, and the new line goes after "; inside" but before
    // the blank line that comes ahead of [B].
    ASSERT_TRUE(ini.write_string("A", "New", " sp ")); // new key after the section's last line
    // A new section is set off by a blank line. The value gets one more pair of quotes, so reading
    // strips only the outer pair and gives back "q" with its quotes.
    ASSERT_TRUE(ini.write_string("C", "z", "\"q\""));  // new section at the end
    EXPECT_EQ(content(), "; keep me\r\n[A]\r\nx=one\r\n; inside\r\nNew=\" sp \"\r\n\r\n[B]\r\n"
                         "y=2\r\n\r\n[C]\r\nz=\"\"q\"\"\r\n");
    EXPECT_EQ(ini.read_string("A", "new"), " sp ");
    EXPECT_EQ(ini.read_string("C", "Z"), "\"q\"");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // Replacing the file keeps its mode of 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A single entry means no temporary file from the replacement was left beside the INI file.
    EXPECT_EQ(files_in_folder(), 1u);

    ASSERT_TRUE(ini.delete_key("A", "x"));
    ASSERT_TRUE(ini.delete_section("b"));
    // write_section replaces the whole body of C with the given lines.
    ASSERT_TRUE(ini.write_section("C", {"p=1", "q=2"}));
    EXPECT_EQ(content(),
              "; keep me\r\n[A]\r\n; inside\r\nNew=\" sp \"\r\n\r\n[C]\r\np=1\r\nq=2\r\n");
    EXPECT_EQ(ini.section_entries("c"),
              (std::vector<std::pair<std::string, std::string>>{{"p", "1"}, {"q", "2"}}));
}

TEST_F(IniFileTest, AMissingFileIsMadeOnWriteAndDeletesOfNothingChangeNothing) {
    IniFile ini(path_);
    EXPECT_FALSE(ini.read_string("S", "k"));
    EXPECT_TRUE(ini.section_names().empty());
    // Deleting from a missing file succeeds and does not create the file.
    EXPECT_TRUE(ini.delete_key("S", "k"));
    EXPECT_TRUE(ini.delete_section("S"));
    EXPECT_FALSE(fs::exists(path_));
    ASSERT_TRUE(ini.write_string("S", "k", "v"));
    // A file made from nothing uses LF line endings.
    EXPECT_EQ(content(), "[S]\nk=v\n");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The umask can only be read by setting it, so the old mask is put back at once; a new file
    // gets 0666 less the mask.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(IniFileTest, ChangesByOthersAreSeen) {
    IniFile ini(path_);
    ASSERT_TRUE(ini.write_string("S", "k", "mine"));
    // Another writer changes the file behind ini. The next read must see the change, so reads are
    // not served from an older copy.
    put("[S]\nk=theirs, longer\n");
    EXPECT_EQ(ini.read_string("S", "k"), "theirs, longer");
    IniFile other(path_);
    ASSERT_TRUE(other.write_string("S", "k2", "v2"));
    EXPECT_EQ(ini.read_string("S", "k2"), "v2");
}

TEST_F(IniFileTest, TextTheFileCannotHoldIsRefused) {
    put("[S]\nk=v\n");
    IniFile ini(path_);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "two\nlines"}, {"S", "k\r", "v"}, {"S]", "k", "v"}, {"S", "a=b", "v"},
        {"S", "[k", "v"},         {"S", ";k", "v"},  {"S", "  ", "v"}, {"S\n[T", "k", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ini.write_string(c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(ini.last_error(), EINVAL);
    }
    EXPECT_FALSE(ini.write_section("S", {"a=1", "[T]"}));
    // The file is unchanged after every refused write.
    EXPECT_EQ(content(), "[S]\nk=v\n");
}

TEST_F(IniFileTest, WhatCannotBeReadIsNeverReplaced) {
    // A folder where the file should be: it opens, but reading it fails.
    fs::create_directories(path_);
    std::ofstream(path_ + "/inside") << "kept";
    IniFile ini(path_);
    EXPECT_FALSE(ini.write_string("S", "k", "v"));
    // The read failure is reported as EISDIR, and the folder and its content stay in place.
    EXPECT_EQ(ini.last_error(), EISDIR);
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_TRUE(fs::exists(path_ + "/inside"));
    EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(IniFileTest, AWriteIntoAMissingFolderFailsAndLeavesNothing) {
    IniFile ini((folder_ / "no" / "such.ini").string());
    EXPECT_FALSE(ini.write_string("S", "k", "v"));
    // The missing folder gives ENOENT, and nothing is created in the test folder.
    EXPECT_EQ(ini.last_error(), ENOENT);
    EXPECT_EQ(files_in_folder(), 0u);
}

TEST_F(IniFileTest, ANameWithoutAFolderLivesInTheWindowsFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    // A bare name resolves to kelpo/windows under XDG_DATA_HOME. A name with a backslash keeps its
    // folder, with the backslash turned into a slash.
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    IniFile ini("app.ini");
    EXPECT_EQ(ini.path(), (folder_ / "kelpo" / "windows" / "app.ini").string());
    EXPECT_EQ(IniFile("sub\\app.ini").path(), "sub/app.ini");
    // Restores the variable so that later tests see the environment as it was.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(IniFileTest, ByteOrderMarkAndUnknownLinesSurviveARoundTrip) {
    std::string original =
        "\xEF\xBB\xBF[S]\n\tcontinued line\r\r\nk=v\r\n\xFF\xFE odd bytes\n; no final break";
    put(original);
    IniFile ini(path_);
    ASSERT_TRUE(ini.write_string("S", "k", "v"));
    // Rewriting the value already there keeps the byte order mark, unknown lines and stray CR
    // bytes, and only adds a line break after the last line.
    EXPECT_EQ(content(), original + "\n");
}

TEST_F(IniFileTest, DeletesRemoveDuplicatesTheFirstMatchHid) {
    put("[S]\nk=1\nK=2\nother=x\n[T]\nt=1\n[s]\nk=3\n");
    IniFile ini(path_);
    // Both k and K go from the first [S], since K=2 would otherwise surface. The later [s] keeps
    // k=3 but is not read, because lookups stop at the first matching section.
    ASSERT_TRUE(ini.delete_key("S", "k"));
    EXPECT_FALSE(ini.read_string("S", "k"));
    EXPECT_EQ(content(), "[S]\nother=x\n[T]\nt=1\n[s]\nk=3\n");
    ASSERT_TRUE(ini.delete_section("s"));
    // Deleting "s" removes both [S] and [s], leaving only T.
    EXPECT_EQ(ini.section_names(), std::vector<std::string>{"T"});
}

} // namespace
