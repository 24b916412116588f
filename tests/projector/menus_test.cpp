// The system menu the context-menu flags build, its window-command states, the commands it
// and the tray menu hand to the frame and the player, and the tray icon without a tray.
#include "projector/main_frame.h"
#include "projector/menu_texts.h"
#include "projector/system_menu.h"
#include "projector/tray_icon.h"
#include "projector/window/win_constants.h"

#include <gtest/gtest.h>

#include <QSystemTrayIcon>

namespace kelpo::projector {
namespace {

namespace fs = std::filesystem;
namespace mc = menu_command;
using namespace player_command;

// A menu as text: "-" a separator, "Title>[...]" a pop-up, "Text=id" an item.
std::string describe(const QMenu& menu, qsizetype from = 0) {
    // Each action adds one token, with spaces between tokens. Sub-menus recurse from their first
    // action, and an item with no data shows as =0, since toInt yields 0 for an empty QVariant.
    std::string out;
    QList<QAction*> items = menu.actions();
    for (qsizetype i = from; i < items.size(); ++i) {
        QAction* a = items[i];
        if (!out.empty()) out += ' ';
        if (a->isSeparator())
            out += '-';
        else if (QMenu* sub = a->menu())
            out += sub->title().toStdString() + ">[" + describe(*sub) + "]";
        else
            out += a->text().toStdString() + "=" + std::to_string(a->data().toInt());
    }
    return out;
}

// Each test gets a fresh MainFrame over a scratch directory named by process id. Its hooks only
// count calls, so a test can check which frame command ran.
struct MenuFixture : ::testing::Test {
    pack::SettingsRecord settings;
    fs::path dir = fs::temp_directory_path() / ("kelpo-menus-test-" + std::to_string(getpid()));
    int configs = 0, abouts = 0, closes = 0;
    std::unique_ptr<MainFrame> frame;

    void SetUp() override {
        fs::create_directories(dir);
        // The zoom counter lives outside the fixture and would carry over between tests, so it is
        // zeroed before each frame is built. The counts of 1 and 2 checked later depend on this.
        PlayerCommands::reset_zoom_counter();
        MainFrame::Hooks hooks;
        hooks.config = [this] { ++configs; };
        hooks.about = [this] { ++abouts; };
        hooks.close_request = [this] { ++closes; };
        frame = std::make_unique<MainFrame>(player::create_player_control(), settings, dir,
                                            std::move(hooks));
    }
    void TearDown() override {
        // The frame goes before its directory is removed.
        frame.reset();
        fs::remove_all(dir);
    }
    SystemMenu& menu() { return *frame->own_system_menu(); }
    std::string player_copy() { return describe(*frame->player_menu()); }
    // Only what the flags added: the actions after the base_count window commands. An empty string
    // means nothing was added.
    std::string added() { return describe(menu(), menu().base_count()); }
};

TEST_F(MenuFixture, WindowCommandsComeFirst) {
    EXPECT_EQ(describe(menu()), "&Restore=61728 &Move=61456 &Size=61440 Mi&nimize=61472 "
                                "Ma&ximize=61488 - &Close=61536");
    // Seven actions: six commands plus the separator before Close.
    EXPECT_EQ(menu().base_count(), 7);
}

TEST_F(MenuFixture, ContextFlagsExtendTheMenu) {
    const std::string player = "Macromedia Flash Player>[" + player_copy() + "]";
    // In these cases bit 0x100 adds About, 0x1 adds Config, 0x1000 adds Help and 0x10 adds the
    // player sub-menu. With 0x2 set nothing is added, whatever else is set, as the second and
    // third cases show.
    struct Case {
        int32_t flags;
        std::string added;
    } cases[] = {
        {0, ""},
        {0x2 | 0x111, ""},
        {0x2 | 0x1000, ""},
        {0x100, "- About...=32780"},
        {0x1, "- Config...=32777"},
        {0x1000, "- Help=32778"},
        {0x101, "- Config...=32777 - About...=32780"},
        {0x1111, "- " + player + " Config...=32777 Help=32778 - About...=32780"},
        {0x10, "- " + player},
    };
    for (const Case& c : cases) {
        settings.context_menu = 0x1111; // a full menu first: a rebuild replaces it
        frame->rebuild_system_menu();
        settings.context_menu = c.flags;
        frame->rebuild_system_menu();
        EXPECT_EQ(added(), c.added) << "flags 0x" << std::hex << c.flags;
    }
    // The player sub-menu copy carries the player's own command ids.
    EXPECT_NE(player_copy().find("Zoom In=20042"), std::string::npos);
    EXPECT_NE(player_copy().find("About Macromedia Flash Player...=20044"), std::string::npos);
}

TEST_F(MenuFixture, WindowCommandStatesFollowTheFrame) {
    // In these cases restore follows the first field, and minimize is off only when border_icons
    // lacks 0x10. Size and maximize are on only with border_style 0x100.
    struct Case {
        FrameMenuState state;
        bool restore, size, maximize, minimize;
    } cases[] = {
        {{false, 0x100, 0x11}, false, true, true, true},
        {{true, 0x100, 0x11}, true, true, true, true},
        {{false, 0x10, 0x10}, false, false, false, true}, // fixed border, no maximize box
        {{false, 0x1, 0x11}, false, false, false, true},  // no border: no maximize
        {{false, 0x100, 0x1}, false, true, true, false},
    };
    for (const Case& c : cases) {
        // prepare sets the enabled states from the given state alone, so each case stands on its
        // own without a rebuild.
        menu().prepare(c.state);
        SCOPED_TRACE(std::to_string(c.state.border_style) + "/" +
                     std::to_string(c.state.border_icons));
        EXPECT_EQ(menu().item(mc::kRestore)->isEnabled(), c.restore);
        EXPECT_EQ(menu().item(mc::kSize)->isEnabled(), c.size);
        EXPECT_EQ(menu().item(mc::kMaximize)->isEnabled(), c.maximize);
        EXPECT_EQ(menu().item(mc::kMinimize)->isEnabled(), c.minimize);
    }
}

TEST_F(MenuFixture, CommandsReachThePlayerAndTheFrame) {
    // Flags 0x1111 put the player copy, Config, Help and About into the system menu, so each can
    // be triggered.
    settings.context_menu = 0x1111;
    frame->rebuild_system_menu();
    menu().item(kZoomIn)->trigger(); // the copy in the system menu
    EXPECT_EQ(PlayerCommands::zoom_counter(), 1);
    bool loop = frame->player()->loop;
    menu().item(kLoop)->trigger();
    EXPECT_NE(frame->player()->loop, loop);
    // apply_player_state copies the player's current state onto the menu's items: their enabled
    // flags and the loop check mark.
    apply_player_state(menu(), frame->player_commands()->state());
    EXPECT_TRUE(menu().item(kZoomOut)->isEnabled());
    EXPECT_EQ(menu().item(kLoop)->isChecked(), frame->player()->loop);

    menu().item(mc::kConfig)->trigger();
    menu().item(mc::kAbout)->trigger();
    menu().item(mc::kHelp)->trigger(); // no help file: nothing
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(abouts, 1);

    auto& registry = win::WindowRegistry::instance();
    // A WM_SYSCOMMAND that carries a player command id and is sent through the window registry
    // takes the same path as choosing the item. The send returns 0 and the counter reaches 2.
    EXPECT_EQ(registry.send(frame->handle(), {win::WM_SYSCOMMAND, uint64_t(kZoomIn), 0}), 0);
    EXPECT_EQ(PlayerCommands::zoom_counter(), 2);
    // The player's About goes to default handling, like an unknown command.
    EXPECT_FALSE(frame->system_command(kAbout));
    // An unknown id is refused too and changes nothing.
    EXPECT_FALSE(frame->system_command(12345));
    EXPECT_EQ(PlayerCommands::zoom_counter(), 2);
    // kTrayClose runs the close_request hook.
    frame->run_menu_command(mc::kTrayClose);
    EXPECT_EQ(closes, 1);
}

TEST_F(MenuFixture, TrayMenuFollowsTheFrameAndTheFlags) {
    const std::string player = "Macromedia Flash Player>[" + player_copy() + "]";
    // Each expected menu starts with the show, restore or hide entry, whose text follows the
    // frame's state and carries the movie name, and ends with Close. The flags add the same items
    // as in the system menu.
    struct Case {
        FrameShown shown;
        int32_t flags;
        std::string items;
    } cases[] = {
        {FrameShown::Hidden, 0, "Show Movie=32784 - &Close=8"},
        {FrameShown::Minimized, 0, "Restore Movie=32784 - &Close=8"},
        {FrameShown::Visible, 0x100, "Hide Movie=32784 - About...=32780 &Close=8"},
        {FrameShown::Hidden, 0x10, "Show Movie=32784 - " + player + " - &Close=8"},
        {FrameShown::Visible, 0x1111,
         "Hide Movie=32784 - " + player +
             " Config...=32777 Help=32778 - About...=32780 - &Close=8"},
    };
    std::vector<int> chosen;
    QMenu tray; // filled again each time, as each time it opens
    for (const Case& c : cases) {
        // fill_tray_menu refills tray, and the callback receives the data id of the chosen item.
        fill_tray_menu(tray, c.shown, "Movie", c.flags, *frame->player_menu(),
                       [&](int id) { chosen.push_back(id); });
        EXPECT_EQ(describe(tray), c.items);
        // The show, restore or hide entry is made the default action.
        EXPECT_EQ(tray.defaultAction(), tray.actions().front());
        // Triggering the last item, Close, passes mc::kTrayClose to the callback once per case.
        tray.actions().back()->trigger();
    }
    EXPECT_EQ(chosen, std::vector<int>(std::size(cases), mc::kTrayClose));
    // Earlier player copies do not stay as children of the menu. Only the copy made for the last
    // case, which sets 0x10, remains.
    EXPECT_EQ(tray.findChildren<QMenu*>().size(), 1); // the last player copy only
}

TEST_F(MenuFixture, TrayToggleShowsAndHidesTheFrame) {
    // A new frame starts hidden, and toggle_frame shows a hidden frame and hides a visible one.
    ASSERT_FALSE(frame->isVisible());
    toggle_frame(*frame);
    EXPECT_TRUE(frame->isVisible());
    toggle_frame(*frame);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MenuFixture, NoTrayNoIcon) {
    // This test runs only where no system tray exists.
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a system tray is available";
    TrayIcon tray({frame.get(), frame->player_menu(), [] { return 0; }, nullptr});
    // Without a tray add returns false and the icon is not shown.
    EXPECT_FALSE(tray.add(tray_icon_for(0x2), "Movie"));
    EXPECT_FALSE(tray.shown());
    tray.update(tray_icon_for(0), "Other"); // no icon: nothing to change
    tray.remove();
    EXPECT_FALSE(tray.shown());
    // tray_icon_for yields a non-null icon for both flag values tried.
    EXPECT_FALSE(tray_icon_for(0).isNull());
    EXPECT_FALSE(tray_icon_for(0x2).isNull());
}

} // namespace
} // namespace kelpo::projector
