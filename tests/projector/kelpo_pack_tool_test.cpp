// Runs the built kelpo-pack the way a user does: make a projector from a description, dump it,
// unpack it, and check what comes out against what went in.
#include "platform/private_temp_dir.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/packed_block.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/settings_record.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelpo::pack {
namespace {

namespace fs = std::filesystem;
using test::run_command;
using test::shell_quote;

// Path of the built tool, supplied to this test at compile time.
const std::string kTool = KELPO_PACK_TOOL;

// Description that uses every section; SetUp writes each file it names. The tests below edit this
// text by exact substring replacement, so changing one of its lines can break their find() calls.
constexpr char kDescription[] = R"(# A project using every kind of key
[project]
id = Acme/Demo\1.0
output = out/demo
aboutBitmap = art/about.bmp
additionalFiles = extra

[settings]
appName = "Demo Player"
appText1 = reserved one
companyName = Acme
copyright = "(c) Acme"
appText5 = ""
version = 2.1
windowShape = $WSTRANSPARENT
borderStyle = $BSSINGLE | $BSHIDETASKBUTTON
borderIcons = 0x110
scaleMode = $SMNOBORDER
shapeSource = round
caption = "Demo \"quoted\" caption"
windowSize = $SSCUSTOMIZED
width = 640
height = 480
pos = 9
x = -5
y = 7
bKeepRatio = true
lBtnClk = $LBDRAG
rBtnClk = $RBCONTEXTMENU
keyPress = $KPSEND | $KPDISABLEWINDOWKEYS
exitKeys = $EKESC | $EKHOTKEY
bDisableCursor = yes
hotKey = ctrl+alt+f12
extendContextMenu = $CMABOUT | $CMHELP
bAllowExtendContextMenu = false
bStartMinimized = true
bAutoPlay = false
bMute = on
backgroundColor = #102030
helpFile = docs/help.chm
link1Caption = Home
link1Target = https://example.invalid/
link2Target = someone@example.invalid
link1Color = #0000FF
reserved42 = 42
aboutPicture = art/about.bmp
reserved44 = kept

[link1Font]
faceName = Arial
height = -12
weight = 700
italic = 1

[packagerBlock]
body = 01 02 03 04 05 06 07 08 09
text = "block text"

[packagerData]
value1 = 11
text1 = first
timeStamp = 2024-05-03 17:13:14.015
short2 = -3

[movies]
mode = extract
random = true
movie = movies/intro.swf
plugin = plugins/helper.so
movie = movies/main.swf

[masks]
round = masks/round.msk
bare =

[scripts]
INITIALIZE = scripts/init.kpc
onClick = scripts/click.kpc

[resources]
MENUS/MAIN = masks/round.msk
)";

class KelpoPackTool : public ::testing::Test {
  protected:
    // main.swf and data.bin are 50000 and 100000 bytes, the sizes the dump test looks for. The
    // empty file and the empty directory check that empty entries survive packing and unpacking.
    void SetUp() override {
        const fs::path d = dir();
        test::write_text(d / "project.ini", kDescription);
        test::write_text(d / "art" / "about.bmp", "BM pretend bitmap");
        test::write_text(d / "docs" / "help.chm", "help contents");
        test::write_text(d / "movies" / "intro.swf", "FWS intro");
        auto main_movie = test::random_bytes(50000, 4);
        test::write_text(d / "movies" / "main.swf",
                         std::string(main_movie.begin(), main_movie.end()));
        test::write_text(d / "plugins" / "helper.so", "plug-in");
        test::write_text(d / "masks" / "round.msk", "mask bytes");
        test::write_text(d / "scripts" / "init.kpc", "KP1b init image");
        // The script image begins with a "#!" line and is expected back byte for byte: 17 + 16 =
        // 33 bytes, beside init.kpc's 15, as the dump reports. The "KP1b" text is also the start
        // that a compiled source produces.
        test::write_text(d / "scripts" / "click.kpc", "#!/usr/bin/kelpo\nKP1b click image");
        test::write_text(d / "extra" / "readme.txt", "read me");
        test::write_text(d / "extra" / "empty.txt", "");
        auto big = test::random_bytes(100000, 8);
        test::write_text(d / "extra" / "sub" / "data.bin", std::string(big.begin(), big.end()));
        fs::create_directories(d / "extra" / "sub" / "empty dir");
    }

    fs::path dir() const { return scratch_.path(); }
    // The output path comes from the description's output key, resolved against the directory the
    // description is in.
    fs::path projector() const { return dir() / "out" / "demo"; }

    test::CommandResult tool(const std::string& args) {
        return run_command(shell_quote(kTool) + " " + args);
    }
    test::CommandResult make(const std::string& description = "project.ini") {
        // The projector starts as a copy of the base executable with payloads appended; the first
        // test confirms this by running it and measuring its image.
        return tool("--base /bin/true " + shell_quote((dir() / description).string()));
    }

    // The scratch directory is created when the fixture is constructed, before SetUp writes into
    // it.
    PrivateTempDir scratch_ = PrivateTempDir::create();
};

TEST_F(KelpoPackTool, TheProjectorRunsAndCarriesEverythingItWasGiven) {
    auto made = make();
    ASSERT_EQ(made.status, 0) << made.output;
    // A successful build prints nothing.
    EXPECT_EQ(made.output, "");

    // The base executable still works with the payloads appended.
    EXPECT_EQ(run_command(shell_quote(projector().string())).status, 0);

    auto payloads = ProjectorPayloads::open(projector(), {});
    // The executable part must be exactly the size of the base, so appending the payloads left the
    // base unchanged.
    EXPECT_EQ(payloads.image().size(), fs::file_size("/bin/true"));
    auto id = read_profile_identity(*payloads.read_raw("VANTOR", "ID"), "");
    EXPECT_EQ(id->text, "Acme/Demo\\1.0");
    EXPECT_EQ(payloads.read_raw("VANTOR", "CS")->size(), kStampSize);
    for (const char* name : {"$1", "$2", "$3", "$4"}) {
        // The description gives none of these, yet each entry is still present and marked absent.
        EXPECT_TRUE(is_absent_payload(*payloads.read_raw("SUPPORT", name)));
    }
    EXPECT_TRUE(is_absent_payload(*payloads.read_raw("VANTOR", "FP")));
    EXPECT_EQ(*payloads.read_packed("VANTOR", "BK"), test::bytes_of("BM pretend bitmap"));
    // The onClick script is stored under a lower-case name in the "kelpo" group, with its "#!"
    // line kept.
    EXPECT_EQ(*payloads.read_packed("kelpo", "onclick"),
              test::bytes_of("#!/usr/bin/kelpo\nKP1b click image"));
    EXPECT_EQ(*payloads.read_packed("MENUS", "MAIN"), test::bytes_of("mask bytes"));

    auto temp = PrivateTempDir::create();
    // read_settings writes the files the settings carry into the temporary directory, so help_file
    // and about_picture become paths that can be read.
    SettingsRecord r = read_settings(*payloads.read_packed("VANTOR", "ST"), temp.path(), {});
    EXPECT_EQ(r.app_texts[0], "Demo Player");
    EXPECT_EQ(r.app_texts[1], "reserved one");
    EXPECT_EQ(r.app_texts[4], std::nullopt);
    // appText4 is not given and reads back as nullopt, while appText5 is given as "" and reads
    // back as an empty string.
    EXPECT_EQ(r.app_texts[5], "");
    EXPECT_EQ(r.window_shape, 1);
    EXPECT_EQ(r.border_style, 0x10010);
    EXPECT_EQ(r.scale_mode, 2);
    EXPECT_EQ(r.caption, "Demo \"quoted\" caption");
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.x, -5);
    EXPECT_EQ(r.keep_ratio, 1);
    EXPECT_EQ(r.key_press, 0x101);
    EXPECT_EQ(r.interaction, 0x10);
    EXPECT_EQ(r.hot_key_code, 0x7B);
    // "ctrl+alt+f12" gives code 0x7B and modifiers 6, the Ctrl 2 and Alt 4 of the hot key test.
    EXPECT_EQ(r.hot_key_mods, 6);
    EXPECT_EQ(r.context_menu, 0x1102);
    EXPECT_EQ(r.behaviour, 0x10);
    EXPECT_EQ(r.misc, 0x1101); // mute, plus the help file and background colour it was given
    // Colours are stored with their bytes reversed: #102030 becomes 0x302010, and #0000FF becomes
    // 0xFF0000.
    EXPECT_EQ(r.background, 0x302010);
    EXPECT_EQ(test::read_text(r.help_file), "help contents");
    EXPECT_EQ(r.link2_caption, std::nullopt);
    EXPECT_EQ(r.link1_color, 0xFF0000);
    EXPECT_EQ(r.link1_font.face_name, "Arial");
    EXPECT_EQ(r.link1_font.italic, 1);
    EXPECT_EQ(r.about_flags, 0x100);
    EXPECT_EQ(test::read_text(r.about_picture), "BM pretend bitmap");
    EXPECT_EQ(r.reserved44, "kept");
    // The nine given bytes are padded to 16, which the dump shows as seven trailing zero bytes.
    EXPECT_EQ(r.packager_block.body.size(), 16u);
    EXPECT_EQ(r.packager_block.text, "block text");
    EXPECT_EQ(r.packager_data.value1, 11);
    EXPECT_EQ(decode_system_time(r.packager_data.time_stamp).milliseconds, 15);

    MovieList movies = load_movie_list(payloads, temp.path(), {});
    EXPECT_EQ(movies.flags, kMovieListExtract | kMovieListRandom);
    // The entries keep the order of the description, so the plug-in given between the two movies
    // is at index 1.
    ASSERT_EQ(movies.entries.size(), 3u);
    EXPECT_EQ(movies.entries[1].kind, kPlugInKind);
    EXPECT_EQ(test::read_bytes(movies.entries[2].path),
              test::read_bytes(dir() / "movies/main.swf"));
}

TEST_F(KelpoPackTool, DumpShowsEverythingItWasGiven) {
    ASSERT_EQ(make().status, 0);
    auto dump = tool("--dump " + shell_quote(projector().string()));
    ASSERT_EQ(dump.status, 0) << dump.output;
    // Each expected line must appear whole, followed by a newline, so a longer line that merely
    // begins the same way does not match.
    for (const char* line :
         {"#   VANTOR/FP  1033  1 bytes  absent",
          "id = \"Acme/Demo\\\\1.0\"",
          "# profile key: Software\\Acme\\Demo\\1.0",
          "# aboutBitmap: 17 bytes",
          "appName = \"Demo Player\"",
          "appText1 = \"reserved one\"",
          "# appText4: absent",
          "appText5 = \"\"",
          "borderStyle = 0x10010",
          "caption = \"Demo \\\"quoted\\\" caption\"",
          "x = -5",
          "bKeepRatio = true",
          "hotKeyCode = 123",
          "# hotKey: CTRL+ALT+F12",
          "extendContextMenu = 0x1102",
          "miscFlags = 0x1101",
          "backgroundColor = 0x302010",
          "helpFile = \"help.chm\"",
          "# 13 bytes",
          "link2Target = \"someone@example.invalid\"",
          "aboutPicture = \"about.bmp\"",
          "reserved42 = 42",
          "reserved44 = \"kept\"",
          "faceName = \"Arial\"",
          "body = 01 02 03 04 05 06 07 08 09 00 00 00 00 00 00 00",
          "text = \"block text\"",
          "text1 = \"first\"",
          "timeStamp = 2024-05-03 17:13:14.015",
          "short2 = -3",
          "mode = extract",
          "random = true",
          "movie = \"intro.swf\"",
          "plugin = \"helper.so\"",
          "movie = \"main.swf\"",
          "# 50000 bytes",
          "round = \"round.msk\"",
          "bare =",
          "#   INITIALIZE: 15 bytes, compiled image",
          "#   onClick: 33 bytes, compiled image",
          "#     readme.txt  7 bytes",
          "#     empty.txt  0 bytes",
          "#     sub/",
          "#       data.bin  100000 bytes",
          "#       empty dir/",
          "# flags set: bDisableCursor bStartMinimized bCustomBackground bMute bUseHelpFile "
          "bAboutShowsPicture"}) {
        EXPECT_NE(dump.output.find(std::string(line) + "\n"), std::string::npos) << line;
    }
    // Only the fixed start of these resource lines is checked, because their sizes depend on how
    // the data packs.
    for (const char* fragment : {"\n#   VANTOR/ST  1033  ", "\n#   MENUS/MAIN  1033  "}) {
        EXPECT_NE(dump.output.find(fragment), std::string::npos) << fragment;
    }
}

TEST_F(KelpoPackTool, ExtractUnpacksATreeIdenticalToTheSource) {
    ASSERT_EQ(make().status, 0);
    fs::path out = dir() / "unpacked";
    auto extracted =
        tool("--extract " + shell_quote(out.string()) + " " + shell_quote(projector().string()));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    // The extra files are compared twice, by diff -r and by same_tree. They come out under _extra,
    // plug-ins under Plug_Ins, masks and the help file at the top, and the about bitmap as
    // Vantor.BK.
    EXPECT_EQ(run_command("diff -r " + shell_quote((out / "_extra").string()) + " " +
                          shell_quote((dir() / "extra").string()))
                  .status,
              0);
    EXPECT_TRUE(test::same_tree(out / "_extra", dir() / "extra"));
    EXPECT_EQ(test::read_text(out / "Plug_Ins" / "helper.so"), "plug-in");
    EXPECT_EQ(test::read_text(out / "round.msk"), "mask bytes");
    EXPECT_EQ(test::read_text(out / "help.chm"), "help contents");
    EXPECT_EQ(test::read_text(out / "Vantor.BK"), "BM pretend bitmap");
}

TEST_F(KelpoPackTool, RepackingReplacesTheResourcesABaseCarries) {
    ASSERT_EQ(make().status, 0);
    std::string text = test::read_text(dir() / "project.ini");
    // The counts 13 and 17 are the lengths of the texts being replaced.
    text.replace(text.find("Acme/Demo\\1.0"), 13, "Other/Product");
    text.replace(text.find("output = out/demo"), 17, "output = out/again");
    test::write_text(dir() / "again.ini", text);
    auto again = tool("--base " + shell_quote(projector().string()) + " " +
                      shell_quote((dir() / "again.ini").string()));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("already carries resources"), std::string::npos);
    auto payloads = ProjectorPayloads::open(dir() / "out" / "again", {});
    // The base is now a built projector, yet the new image has the size of the original
    // executable: the old resources were replaced rather than kept inside the new image.
    EXPECT_EQ(payloads.image().size(), fs::file_size("/bin/true"));
    EXPECT_EQ(read_profile_identity(*payloads.read_raw("VANTOR", "ID"), "")->text, "Other/Product");
}

TEST_F(KelpoPackTool, FaultsInTheDescriptionAreReportedWithTheirLine) {
    struct Case {
        const char* replace;
        const char* with;
        const char* message;
    };
    // Each case changes one line of the valid description; the build must exit with 2, report the
    // message together with the description's name, and write no projector.
    const Case cases[] = {
        {"INITIALIZE = scripts/init.kpc", "INITIALIZE = scripts/init.kps",
         "scripts/init.kps does not compile:\nerror: line 1: syntax error: invalid expression"},
        {"onClick = scripts/click.kpc", "onClick = masks/round.msk",
         "is not a compiled script image"},
        {"width = 640", "width = 70000", "\"width\": out of range"},
        {"width = 640", "widht = 640", "unknown key \"widht\" in [settings]"},
        {"bKeepRatio = true", "bKeepRatio = maybe", "expected true or false"},
        {"helpFile = docs/help.chm", "helpFile = docs/missing.chm", "no such file"},
        {"mode = extract", "mode = reference\nmovie = ../up.swf", "unsuitable movie name"},
        {"mode = extract", "mode = reference", "plug-ins are carried in extract mode only"},
        {"id = Acme/Demo\\1.0", "", "must give the profile identity"},
        {"[masks]", "[masks]\n../evil = masks/round.msk", "unsuitable mask name"},
        {"[resources]", "[resources]\nVANTOR/ST = masks/round.msk", "come from their own keys"},
        {"[scripts]", "[bogus]", "unknown section [bogus]"},
        {"timeStamp = 2024-05-03 17:13:14.015", "timeStamp = 2024-02-30 00:00:00",
         "expected \"now\""},
        {"version = 2.1", "version = \"unclosed", "the quoted text is not closed"},
        {"aboutBitmap = art/about.bmp", "aboutBitmap = docs/help.chm", "must be a BMP file"},
    };
    for (const auto& c : cases) {
        std::string text = kDescription;
        text.replace(text.find(c.replace), std::string(c.replace).size(), c.with);
        test::write_text(dir() / "bad.ini", text);
        // The faulty source is rewritten on every pass, but only the first case refers to it.
        test::write_text(dir() / "scripts" / "init.kps", "x = 1;\ny = ;\n");
        auto result = make("bad.ini");
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("bad.ini"), std::string::npos) << result.output;
        EXPECT_FALSE(fs::exists(projector())) << c.message;
    }
}

TEST_F(KelpoPackTool, ScriptSourcesAreCompiledIntoTheProjector) {
    std::string text = kDescription;
    std::string from = "INITIALIZE = scripts/init.kpc";
    text.replace(text.find(from), from.size(), "INITIALIZE = scripts/init.kps");
    test::write_text(dir() / "src.ini", text);
    test::write_text(dir() / "scripts" / "init.kps", "trace(\"hello\");\nreturn true;\n");
    auto result = make("src.ini");
    ASSERT_EQ(result.status, 0) << result.output;
    auto payloads = ProjectorPayloads::open(projector(), {});
    // The compiled script is read as a raw block and unpacked before its first four bytes are
    // checked.
    auto raw = payloads.read_raw("KELPO", "initialize");
    ASSERT_TRUE(raw);
    std::vector<uint8_t> image = unpack_block(*raw);
    ASSERT_GE(image.size(), 4u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "KP1b");
}

TEST_F(KelpoPackTool, AFailedBuildLeavesNoOutputBehind) {
    test::write_text(dir() / "extra" / "back\\slash.txt", "cannot be carried");
    auto result = make();
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("Cannot carry a file of this name"), std::string::npos)
        << result.output;
    // The out directory exists but is empty: the failed build removed what it had started.
    EXPECT_TRUE(fs::is_empty(dir() / "out"));
}

TEST_F(KelpoPackTool, UnpackingRefusesNamesThatLeaveTheDirectory) {
    fs::path out = dir() / "unpacked";
    // The fixture carries an entry named "../evil.txt". Extraction exits with 1, but every other
    // entry is still written, as the listing below shows.
    auto result = tool("--extract " + shell_quote(out.string()) + " " +
                       shell_quote(test::fixture("traversal_projector.bin").string()));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("unsafe name \"../evil.txt\""), std::string::npos)
        << result.output;
    EXPECT_EQ(
        test::tree_listing(dir() / "unpacked"),
        (std::vector<std::string>{"Plug_Ins/", "Plug_Ins/plug.so", "_extra/", "_extra/ok.txt",
                                  "_extra/sub/", "_extra/sub/fine.txt", "ok.swf", "okmask.msk"}));
    auto dump = tool("--dump " + shell_quote(test::fixture("traversal_projector.bin").string()));
    EXPECT_EQ(dump.status, 1);
    // Dumping the same file also exits with 1 and warns that it has no valid profile identity.
    EXPECT_NE(dump.output.find("# warning: no valid profile identity"), std::string::npos);
}

} // namespace
} // namespace kelpo::pack
