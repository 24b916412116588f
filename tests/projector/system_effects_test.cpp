// What the projector does beyond its window: the interaction flags (the keyboard held while
// the frame is active, screen savers held off), muting the speakers, and the tray icon's
// balloon and script events.
#include "projector/main_frame.h"
#include "projector/speaker_mute.h"
#include "projector/system_interaction.h"
#include "projector/tray_icon.h"
#include "tests/projector/event_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace kelpo::projector {
namespace {

using test::wait_for;

// Records the holds a screen saver was asked for.
struct FakeScreenSaver : ScreenSaverInhibitor {
    std::vector<std::string>* log;
    bool present = true;
    explicit FakeScreenSaver(std::vector<std::string>* l) : log(l) {}
    std::optional<uint32_t> inhibit(const QString& app, const QString&) override {
        log->push_back("inhibit " + app.toStdString());
        if (!present) return std::nullopt;
        return 42;
    }
    void uninhibit(uint32_t cookie) override {
        log->push_back("uninhibit " + std::to_string(cookie));
    }
};

TEST(SystemInteraction, ScreenSaverIsHeldOffUntilTheFlagGoesOrTheFrameDoes) {
    QWidget frame;
    frame.setWindowTitle("Movie");
    QWidget keys(&frame);
    std::vector<std::string> log;
    {
        SystemInteraction interaction(frame, keys, std::make_unique<FakeScreenSaver>(&log));
        interaction.apply(0x100);
        EXPECT_EQ(interaction.restore_word(), interaction_done::kScreenSaverHeld);
        EXPECT_TRUE(interaction.swallows(0xF140));
        EXPECT_TRUE(interaction.swallows(0xF14F));
        EXPECT_FALSE(interaction.swallows(0xF150));
        interaction.apply(0x110); // undone, then held again
        interaction.apply(0x10);  // the cursor flag is the frame's own
        EXPECT_EQ(interaction.restore_word(), 0);
        EXPECT_FALSE(interaction.swallows(0xF140));
        interaction.apply(0x100);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inhibit Movie", "uninhibit 42", "inhibit Movie",
                                             "uninhibit 42", "inhibit Movie", "uninhibit 42"}));
}

TEST(SystemInteraction, NoScreenSaverMeansNothingToUndo) {
    QWidget frame, keys;
    std::vector<std::string> log;
    auto saver = std::make_unique<FakeScreenSaver>(&log);
    saver->present = false;
    SystemInteraction interaction(frame, keys, std::move(saver));
    interaction.apply(0x100);
    EXPECT_EQ(interaction.restore_word(), 0);
    EXPECT_TRUE(interaction.swallows(0xF140)); // the commands still go
    interaction.undo();
    // Asked once (named after the application, the frame having no title), never let go.
    EXPECT_EQ(log, std::vector<std::string>{"inhibit " +
                                            QCoreApplication::applicationName().toStdString()});
}

TEST(SystemInteraction, TheKeyboardIsHeldOnlyWhileTheFrameIsActive) {
    QWidget frame;
    QWidget keys(&frame);
    QWidget other;
    std::vector<std::string> log;
    SystemInteraction interaction(frame, keys, std::make_unique<FakeScreenSaver>(&log));
    interaction.apply(0x1);
    EXPECT_EQ(interaction.restore_word(), interaction_done::kKeyboardHeld);
    EXPECT_FALSE(interaction.keyboard_grabbed()); // not shown, not active
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(wait_for([&] { return frame.isActiveWindow(); }));
    EXPECT_TRUE(wait_for([&] { return interaction.keyboard_grabbed(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), &keys);

    other.show();
    other.activateWindow();
    EXPECT_TRUE(wait_for([&] { return !interaction.keyboard_grabbed(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    frame.activateWindow();
    EXPECT_TRUE(wait_for([&] { return interaction.keyboard_grabbed(); }));
    interaction.apply(0);
    EXPECT_FALSE(interaction.keyboard_grabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(SystemInteraction, TheFrameSwallowsScreenSaverCommandsWhileTheFlagIsSet) {
    pack::SettingsRecord settings;
    settings.interaction = 0x100;
    auto dir = std::filesystem::temp_directory_path();
    MainFrame frame(player::create_player_control(), settings, dir, {});
    frame.apply_interaction();
    EXPECT_TRUE(frame.system_command(0xF140));
    settings.interaction = 0;
    frame.apply_interaction();
    EXPECT_FALSE(frame.system_command(0xF140));
}

// A speaker switch with channels; every change is logged.
struct FakeSwitch : SpeakerSwitch {
    std::vector<int>* state;
    int* opened;
    bool fail_sets = false;
    FakeSwitch(std::vector<int>* s, int* o) : state(s), opened(o) { ++*opened; }
    std::vector<int> channels() override { return *state; }
    bool set_channels(const std::vector<int>& on) override {
        if (fail_sets) return false;
        *state = on;
        return true;
    }
};

TEST(SpeakerMute, MutesSoundingSpeakersAndSetsThemBackAsTheyWere) {
    struct Case {
        std::vector<int> before;
        bool changed;
    };
    for (const Case& c : std::vector<Case>{
             {{1, 1}, true}, {{1, 0}, true}, {{0, 0}, false}, {{1}, true}, {{}, false}}) {
        std::vector<int> state = c.before;
        int opened = 0;
        {
            SpeakerMute mute([&] { return std::make_unique<FakeSwitch>(&state, &opened); });
            mute.mute();
            mute.mute(); // a second request changes nothing
            EXPECT_EQ(mute.changed(), c.changed);
            EXPECT_EQ(state, std::vector<int>(c.before.size(), 0));
        } // the projector ends
        EXPECT_EQ(state, c.before);
        EXPECT_EQ(opened, 1);
    }
}

TEST(SpeakerMute, NoMixerMeansNothingHappens) {
    SpeakerMute mute([] { return std::unique_ptr<SpeakerSwitch>(); });
    mute.mute();
    EXPECT_FALSE(mute.changed());
    mute.restore();
    // Whatever this machine has: muting and restoring never fails.
    std::vector<int> before;
    if (auto speakers = open_alsa_speakers()) before = speakers->channels();
    {
        SpeakerMute real;
        real.mute();
    }
    if (auto speakers = open_alsa_speakers()) {
        EXPECT_EQ(speakers->channels(), before);
    }
}

TEST(TrayIcon, ClicksBecomeScriptEventsAndBalloonsNeedAShownIcon) {
    EXPECT_EQ(tray_event_for(QSystemTrayIcon::Trigger), TrayEvent::LClicked);
    EXPECT_EQ(tray_event_for(QSystemTrayIcon::Context), TrayEvent::RClicked);
    EXPECT_EQ(tray_event_for(QSystemTrayIcon::DoubleClick), TrayEvent::LDblClicked);
    EXPECT_EQ(tray_event_for(QSystemTrayIcon::MiddleClick), std::nullopt);

    QWidget frame;
    TrayIcon tray({&frame, nullptr, [] { return 0; }, nullptr});
    EXPECT_TRUE(tray.use_default_handler());
    tray.set_use_default_handler(false);
    EXPECT_FALSE(tray.use_default_handler());
    // Offscreen there is no tray: nothing shows, so no balloon either.
    EXPECT_FALSE(tray.add(tray_icon_for(0), "tip"));
    EXPECT_FALSE(tray.show_balloon("text", "title", 1000, BalloonIcon::Info));
}

// Under the fake screen saver of the session bus (fake_screen_saver): the real D-Bus calls.
TEST(ScreenSaverBus, HoldsAndLetsGoThroughTheSessionBus) {
    if (!qEnvironmentVariableIsSet("KELPO_FAKE_SCREEN_SAVER"))
        GTEST_SKIP() << "no fake screen saver";
    ScreenSaverInhibitor bus;
    std::optional<uint32_t> cookie = bus.inhibit("Movie", "testing");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_GE(*cookie, 7u);
    bus.uninhibit(*cookie);

    QWidget frame, keys;
    frame.setWindowTitle("Frame");
    SystemInteraction interaction(frame, keys);
    interaction.apply(0x100);
    EXPECT_EQ(interaction.restore_word(), interaction_done::kScreenSaverHeld);
} // the frame goes: the hold is let go

TEST(ScreenSaverBus, WithoutTheServiceNothingIsHeld) {
    if (qEnvironmentVariableIsSet("KELPO_FAKE_SCREEN_SAVER")) GTEST_SKIP() << "a screen saver runs";
    // No session bus at all (whatever the desktop running the tests has).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelpo-no-bus");
    QWidget frame, keys;
    SystemInteraction interaction(frame, keys);
    interaction.apply(0x100);
    EXPECT_EQ(interaction.restore_word(), 0);
}

} // namespace
} // namespace kelpo::projector
