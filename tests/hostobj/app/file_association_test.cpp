// File associations on a freedesktop desktop: the MIME package and desktop entry written for an
// extension and a program id, in a scratch XDG data folder, and the arguments refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostobj/app/file_association.h"
#include "platform/private_temp_dir.h"
#include "platform/process_launch.h"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;

// Copies the whole file through its stream buffer; a file that cannot be opened gives an empty
// string, so the comparisons fail rather than throw.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileAssociationTest, EntryRunsTheQuotedExecutableForTheNewType) {
    // The id's upper case and its space are both lowered in the type and entry names below, and
    // the executable holds $, a quote, a backslash and a percent sign, each of which Exec must
    // escape.
    auto a = make_file_association(".kdoc", "Acme.Doc 2", "/opt/my app/run$\"x\\%");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mime_type, "application/x-kelpo-acme.doc-2");
    EXPECT_EQ(a->desktop_id, "kelpo-acme.doc-2.desktop");
    // In Exec the path is quoted, each $, quote and backslash gets a backslash that is then
    // doubled (a backslash becomes four), % becomes %%, and %f hands over the opened file.
    EXPECT_EQ(a->desktop_file, "[Desktop Entry]\nType=Application\nName=Acme.Doc 2\n"
                               "Exec=\"/opt/my app/run\\\\$\\\\\"x\\\\\\\\%%\" %f\n"
                               "MimeType=application/x-kelpo-acme.doc-2;\nNoDisplay=true\n"
                               "Terminal=false\n");
    EXPECT_NE(a->mime_xml.find("<comment>Acme.Doc 2</comment>"), std::string::npos);
    // The glob is "*." plus the extension with its leading dot dropped; "kdoc" without a dot gives
    // the same glob in the install test.
    EXPECT_NE(a->mime_xml.find("<glob pattern=\"*.kdoc\"/>"), std::string::npos);
    // The XML escapes & as &amp; in the glob and < > as &lt; &gt; in the comment.
    auto escaped = make_file_association("a&b", "<Id>", "/p");
    ASSERT_TRUE(escaped);
    EXPECT_NE(escaped->mime_xml.find("*.a&amp;b"), std::string::npos);
    EXPECT_NE(escaped->mime_xml.find("&lt;Id&gt;"), std::string::npos);
}

TEST(FileAssociationTest, RefusesWhatCannotBeWrittenSafely) {
    // Each case is refused: an empty extension or a lone dot, an empty id, a slash or * in the
    // extension, or a newline in any of the three arguments.
    for (auto [ext, id, exe] : {std::tuple{"", "Id", "/p"},
                                {".", "Id", "/p"},
                                {"txt", "", "/p"},
                                {"a/b", "Id", "/p"},
                                {"*", "Id", "/p"},
                                {"t\nx", "Id", "/p"},
                                {"txt", "I\nd", "/p"},
                                {"txt", "Id", "/p\n"}})
        EXPECT_FALSE(make_file_association(ext, id, exe)) << ext << " " << id;
}

// The files land in the user's data folder; where xdg-utils is installed, the entry is the
// type's default application.
TEST(FileAssociationTest, InstallsIntoTheUsersFolders) {
    // The private folder takes the place of the user's home: both XDG variables point inside it
    // (overwriting any set value), so the install writes nowhere else.
    platform::PrivateTempDir home = platform::PrivateTempDir::create();
    fs::path data = home.path() / "data", config = home.path() / "config";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto a = make_file_association("kdoc", "Acme.Doc", "/opt/acme/run");
    ASSERT_TRUE(a);
    // The desktop entry goes under applications/ and the MIME package under mime/packages/, both
    // named from the desktop id.
    ASSERT_TRUE(install_file_association(*a));
    EXPECT_EQ(read_file(data / "applications/kelpo-acme.doc.desktop"), a->desktop_file);
    EXPECT_EQ(read_file(data / "mime/packages/kelpo-acme.doc.xml"), a->mime_xml);
    // These checks run only where the tool starts and exits 0 within ten seconds; elsewhere only
    // the written files are checked.
    if (platform::run_quietly({"xdg-mime", "--version"}, std::chrono::seconds(10)) == 0) {
        std::string list = read_file(config / "mimeapps.list");
        EXPECT_NE(list.find("application/x-kelpo-acme.doc=kelpo-acme.doc.desktop"),
                  std::string::npos)
            << list;
    }
    if (platform::run_quietly({"update-mime-database", "-v"}, std::chrono::seconds(10)) == 0) {
        EXPECT_NE(read_file(data / "mime/globs2").find("application/x-kelpo-acme.doc:*.kdoc"),
                  std::string::npos);
    }
    // Unsetting leaves later tests in the process with the default XDG folders.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    home.remove();
}

} // namespace
} // namespace kelpo::app
