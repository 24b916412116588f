// Application's settings sub-objects on a settings record of the test's: what each member
// reads and writes, which part of the window each write asks to re-apply, and the writes that
// are ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/engine.h"
#include "hostobj/app/app_services.h"
#include "tests/hostobj/app/app_test_engine.h"

namespace kelpo::app {
namespace {

using Change = SettingsChange;

// The fixture's services() override gives scripts a settings accessor that returns settings_ and
// an apply callback that logs into changes_, so each test can preset the record, run a script,
// then check both the record and the apply requests.
class SettingsObjectsTest : public testing::AppEngineTest {
  protected:
    AppServices services() override {
        AppServices services;
        // Scripts read and write settings_ itself, so fields set before run() are what scripts
        // read, and writes are visible to the checks after it.
        services.settings = [this] { return &settings_; };
        // Each apply request is appended in the order it comes, so a script that asks twice
        // records two entries.
        services.apply_settings = [this](Change c) { changes_.push_back(c); };
        return services;
    }

    pack::SettingsRecord settings_;
    std::vector<Change> changes_;
};

// Sub-objects print as their class names; _Appearance_ built with new and _Behaviour_ called
// without new both give objects of those classes, while SysTray and clipboard are not members at
// all.
TEST_F(SettingsObjectsTest, ObjectsAreTheGlobalsOfTheirClasses) {
    EXPECT_EQ(run("var A = Application;"
                  "trace([A.Appearance, A.SizeAndPos, A.Interaction, A.Behaviour,"
                  "       new _Appearance_(), _Behaviour_()].join('|'));"),
              "[object Appearance]|[object SizeAndPos]|[object Interaction]|[object "
              "Behaviour]|[object Appearance]|[object Behaviour]");
    EXPECT_EQ(run("trace(typeof Application.SysTray + typeof Application.clipboard);"),
              "undefinedundefined");
}

// Each write lands in the record and asks for its part of the window to be applied again;
// writes of the wrong kind change nothing and apply nothing.
TEST_F(SettingsObjectsTest, WritesChangeTheRecordAndApplyTheirPart) {
    // A script paired with the exact sequence of apply requests it must cause; an empty list means
    // the script changes nothing that is re-applied.
    struct Case {
        const char* script;
        std::vector<Change> changes;
    };
    // The cases run in order on one settings_, so the checks after the loop see the combined
    // record; for example, borderStyle = '1' is ignored and border_style stays at the 1 that
    // $BSNONE wrote.
    const Case cases[] = {
        {"Application.Appearance.borderStyle = $BSNONE;", {Change::Appearance}},
        {"Application.Appearance.borderIcons = 0x1111;", {Change::Appearance}},
        {"Application.Appearance.scaleMode = $SMNOBORDER;", {Change::ScaleMode}},
        {"Application.Appearance.caption = 'Hello';", {Change::Caption}},
        {"Application.Appearance.windowShape = 'round';", {Change::WindowShape}},
        {"Application.SizeAndPos.windowSize = $SSPERCENT;", {Change::SizeAndPosition}},
        {"Application.SizeAndPos.pos = $ASSCREENCENTER;", {Change::SizeAndPosition}},
        {"Application.SizeAndPos.setCustomSizeAndPos(65535, 20, 300, 200);",
         {Change::SizeAndPosition}},
        {"Application.SizeAndPos.bKeepRatio = 1;", {}},
        {"Application.Interaction.lBtnClk = $LBDRAG; Application.Interaction.exitKeys = 17;", {}},
        {"Application.Interaction.bDisableCursor = true;", {Change::InteractionFlags}},
        {"Application.Behaviour.extendContextMenu = $CMABOUT;", {Change::ContextMenu}},
        {"Application.Behaviour.bAlwaysOnTop = true;", {Change::Behaviour}},
        {"Application.Behaviour.bShowInSystemTray = true;", {Change::TrayIcon}},
        // the wrong kinds, and values a settings word cannot hold
        {"var P = Application.Appearance; P.borderStyle = '1'; P.caption = 5; P.windowShape = "
         "null; P.scaleMode = 1.5; P.borderIcons = 0x100000000;",
         {}},
        {"var S = Application.SizeAndPos; S.setCustomSize(1); S.setCustomSize('a', 2);"
         "S.setCustomPos(70000, 1); S.windowSize = true;",
         {}},
        {"Application.Interaction.hotKey = 5; Application.Behaviour.extendContextMenu = 'x';", {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a case is judged only by the requests its own script makes.
        changes_.clear();
        run(c.script);
        EXPECT_EQ(changes_, c.changes) << c.script;
    }
    // 0x100000000 does not fit a 32-bit word, so that later write is dropped and border_icons
    // keeps 0x1111.
    EXPECT_EQ(settings_.border_style, 1);
    EXPECT_EQ(settings_.border_icons, 0x1111);
    EXPECT_EQ(settings_.scale_mode, 2);
    EXPECT_EQ(settings_.caption, "Hello");
    // A string shape stores 2 as the shape number and keeps the text in shape_source.
    EXPECT_EQ(settings_.window_shape, 2);
    EXPECT_EQ(settings_.shape_source, "round");
    EXPECT_EQ(settings_.window_size, 3);
    // Compared through uint16_t, so only the low 16 bits of the 65535 that was passed to
    // setCustomSizeAndPos matter.
    EXPECT_EQ(uint16_t(settings_.x), 65535);
    EXPECT_EQ(settings_.y, 20);
    EXPECT_EQ(settings_.width, 300);
    EXPECT_EQ(settings_.height, 200);
    EXPECT_EQ(settings_.pos, 9);
    // bKeepRatio and the Interaction click and key writes are stored even though they asked for
    // nothing to be re-applied.
    EXPECT_EQ(settings_.keep_ratio, 1);
    EXPECT_EQ(settings_.lbtn_clk, 1);
    EXPECT_EQ(settings_.exit_keys, 17);
    EXPECT_EQ(settings_.interaction, 0x10);
    EXPECT_EQ(settings_.context_menu, 0x100);
    EXPECT_EQ(settings_.behaviour, 0x100 | 0x1000 | 0x2); // the tray takes the app icon
}

// Preset fields read back through the script: keep_ratio 7 reads as true, interaction 0x101 sets
// bDisableAltTab and bDisableScr but not bDisableCursor, bShowInSystemTray gives the raw 4096 bit,
// and an unset hot key reads as None.
TEST_F(SettingsObjectsTest, ReadsGiveTheRecordsValues) {
    settings_.window_shape = 1;
    settings_.context_menu = 0x2 | 0x10 | 0x20000;
    settings_.behaviour = 0x1 | 0x1000;
    settings_.interaction = 0x101;
    settings_.keep_ratio = 7;
    EXPECT_EQ(
        run("var A = Application, B = A.Behaviour, I = A.Interaction;"
            "trace([A.Appearance.windowShape, typeof A.Appearance.icon, B.bAllowExtendContextMenu,"
            "       B.extendContextMenu, B.bAutoPlay, B.bShowInSystemTray, B.bAlwaysOnTop,"
            "       I.bDisableAltTab, I.bDisableCursor, I.bDisableScr, I.hotKey,"
            "       A.SizeAndPos.bKeepRatio].join());"),
        "1,undefined,false,16,true,4096,false,true,false,true,None,true");
    // a string shape reads back as the string; its number is then 2
    EXPECT_EQ(run("var P = Application.Appearance; P.windowShape = 'clip a';"
                  "var s = P.windowShape; P.windowShape = 0; trace(s + '|' + P.windowShape);"),
              "clip a|0");
}

// extendContextMenu only ORs bits in, so 0 leaves 0x11 and 0x100 makes 0x111;
// bAllowExtendContextMenu works inversely on 0x2, so false sets it (0x113) and true clears it
// again (0x111).
TEST_F(SettingsObjectsTest, ContextMenuBitsAreOnlyAdded) {
    settings_.context_menu = 0x11;
    run("var B = Application.Behaviour; B.extendContextMenu = 0;");
    EXPECT_EQ(settings_.context_menu, 0x11);
    run("B.extendContextMenu = 0x100; B.bAllowExtendContextMenu = false;");
    EXPECT_EQ(settings_.context_menu, 0x113);
    run("B.bAllowExtendContextMenu = true;");
    EXPECT_EQ(settings_.context_menu, 0x111);
}

// Text is matched case-insensitively and reads back upper-cased; ctrl+shift gives modifier bits 3,
// and the key code is the letter 'Q'.
TEST_F(SettingsObjectsTest, HotKeyTextGoesIntoCodeAndModifiers) {
    EXPECT_EQ(run("var I = Application.Interaction; I.hotKey = 'ctrl+shift+q'; trace(I.hotKey);"),
              "CTRL+SHIFT+Q");
    EXPECT_EQ(settings_.hot_key_code, 'Q');
    EXPECT_EQ(settings_.hot_key_mods, 3);
}

TEST_F(SettingsObjectsTest, WithoutAProjectorTheMembersAreNotThere) {
    // Empty services provide no settings accessor: the sub-objects still exist, but their members
    // read as undefined.
    set_app_services({});
    EXPECT_EQ(run("trace(typeof Application.Appearance.borderStyle + ' ' +"
                  "      Application.SizeAndPos);"),
              "undefined [object SizeAndPos]");
}

} // namespace
} // namespace kelpo::app
