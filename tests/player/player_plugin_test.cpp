// The control backed by a player plug-in: loading, forwarding, callbacks, and falling back to
// the built-in player when a plug-in cannot be used.
#include <gtest/gtest.h>

#include <QImage>

#include "player/player_control.h"
#include "temp_dir.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

namespace {

// The fake plug-in's record of calls since the last look.
std::string calls(PlayerControl& control) {
    // "?" stands for an unreadable log. Clearing the log afterwards means each check sees only the
    // calls made since the last one.
    std::string log = control.GetVariable("log").value_or("?");
    control.SetVariable("log", "");
    return log;
}

TEST(PlayerPlugin, LoadsAndForwardsTheControlsMembers) {
    std::vector<std::string> errors;
    auto control = create_player_control(KELPO_FAKE_PLUGIN,
                                         [&](const std::string& e) { errors.push_back(e); });
    // The message is only evaluated when the assertion fails, so front() is only called on a
    // non-empty vector.
    ASSERT_TRUE(errors.empty()) << errors.front();
    // A plug-in-backed control has no dictionary.
    EXPECT_EQ(control->dictionary(), nullptr);
    EXPECT_EQ(control->TotalFrames(), 0); // no movie yet
    EXPECT_EQ(control->PercentLoaded(), 0);

    control->base = "/movies";
    control->flash_vars = "a=1";
    ASSERT_TRUE(control->SetMovie("intro.swf"));
    // base is joined to the movie name, and flash_vars arrives as the variables of a load at level
    // 0.
    EXPECT_EQ(calls(*control), "load 0 /movies/intro.swf a=1\n");
    EXPECT_EQ(control->Movie(), "intro.swf");
    // These values, and the 100 ms interval below, come from the fake's fixed stage answer.
    EXPECT_EQ(control->TotalFrames(), 5);
    EXPECT_EQ(control->PercentLoaded(), 100);
    EXPECT_EQ(control->BackgroundColor(), 0x336699);
    EXPECT_EQ(control->frame_interval(), std::chrono::milliseconds(100));
    EXPECT_FALSE(control->SetMovie("/movies/missing.swf"));
    // The plug-in's error text comes through unchanged.
    EXPECT_EQ(control->last_error(), "no such movie: /movies/missing.swf");

    EXPECT_TRUE(control->SetVariable("score", "12"));
    EXPECT_EQ(control->GetVariable("score"), "12");
    EXPECT_EQ(control->GetVariable("nothing"), std::nullopt);
    EXPECT_EQ(control->TCurrentFrame("/clip"), 7);
    EXPECT_EQ(control->TCurrentFrame("/none"), std::nullopt);
    EXPECT_FALSE(control->TPlay("/none"));
    // The full 306-character label arrives although it is longer than 256 bytes.
    EXPECT_EQ(control->TCurrentLabel("/clip"), "label-" + std::string(300, 'x')); // > 256 bytes
    EXPECT_EQ(control->TCurrentLabel("/none"), std::nullopt);
    EXPECT_EQ(control->TGetProperty("/clip", 11), "/clip");
    EXPECT_EQ(control->TGetPropertyNum("/clip", 0), 42.5);
    EXPECT_FALSE(control->TGotoLabel("/", "nowhere"));
    // Throws away the record of the queries above.
    calls(*control);

    control->GotoFrame(2);
    control->Forward();
    control->Rewind();
    EXPECT_FALSE(control->IsPlaying());
    control->Play();
    control->SetBackgroundColor(0x102030);
    control->SetBackgroundColor(-1);
    EXPECT_TRUE(control->TCallFrame("/clip", 3));
    EXPECT_TRUE(control->TCallLabel("/clip", "start"));
    EXPECT_TRUE(control->TSetProperty("/clip", 13, "named"));
    EXPECT_TRUE(control->TSetPropertyNum("/clip", 0, 1.5));
    EXPECT_TRUE(control->LoadMovie(2, "other.swf"));
    // GotoFrame passes play -1, which leaves playback alone. Forward asks for 3, one past the 2
    // just set. Rewind asks for 0 stopped. Play sets playing. 0x102030 appears as 1056816.
    // LoadMovie uses level 2 with empty variables, hence the trailing space.
    EXPECT_EQ(calls(*control), "goto [] 2 -1\n"
                               "goto [] 3 0\n"
                               "goto [] 0 0\n"
                               "playing [] 1\n"
                               "background 1056816\n"
                               "background -1\n"
                               "call [/clip] 3\n"
                               "call [/clip] start\n"
                               "set text [/clip] 13 named\n"
                               "set number [/clip] 0 1.5\n"
                               "load 2 /movies/other.swf \n");
}

TEST(PlayerPlugin, CallbacksInputAndDrawing) {
    auto control = create_player_control(KELPO_FAKE_PLUGIN);
    std::vector<std::string> events;
    control->on_fscommand = [&](const std::string& c, const std::string& a) {
        events.push_back("fscommand " + c + " " + a);
    };
    control->on_trace = [&](const std::string& line) { events.push_back("trace " + line); };
    control->on_error = [&](const std::string& e) { events.push_back("error " + e); };
    ASSERT_TRUE(control->SetMovie("/m.swf"));
    control->loop = false;
    for (int i = 0; i < 3; ++i) control->tick();
    // Three ticks go to frames 1, 2 and 3. Frame 3 adds the error after its fscommand.
    EXPECT_EQ(events,
              (std::vector<std::string>{"trace frame 1", "fscommand ticked 1", "trace frame 2",
                                        "fscommand ticked 2", "trace frame 3", "fscommand ticked 3",
                                        "error frame three"}));
    EXPECT_EQ(control->last_error(), "frame three");
    EXPECT_FALSE(control->quit_requested());
    control->tick();
    // The fourth tick reaches frame 4, which makes the fake ask to quit.
    EXPECT_TRUE(control->quit_requested());
    calls(*control);

    // A 200×50 view of the 100×50 stage: shown at twice the size, centred.
    control->mouse_move(60, 10, 200, 100);
    EXPECT_TRUE(control->pointer_over_button());
    control->mouse_down(150, 60, 200, 100);
    EXPECT_FALSE(control->pointer_over_button());
    control->mouse_up(150, 60, 200, 100);
    control->key_down(65, U'a');
    control->key_up(65);
    QImage view(200, 100, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::black);
    {
        QPainter painter(&view);
        control->paint(painter, 200, 100);
    }
    // The centre pixel shows the background that the fake's render filled in.
    EXPECT_EQ(view.pixelColor(100, 50), QColor(0x33, 0x66, 0x99));
    // Pointer kinds 0, 1 and 2 follow move, down and up. A key release passes character 0. A scale
    // of 0.1 turns the 2000-twip stage width into the 200-pixel view.
    EXPECT_EQ(calls(*control), "pointer 0 30 5\n"
                               "pointer 1 75 30\n"
                               "pointer 2 75 30\n"
                               "key 1 65 97\n"
                               "key 0 65 0\n"
                               "render 200x100 0.1 0 0 0.1 0 0\n");
}

TEST(PlayerPlugin, UnusablePluginsLeaveTheBuiltInPlayerWithTheReason) {
    TempDir temp("kelpo-plugin-test");
    const std::filesystem::path& dir = temp.path;
    // A file that is not a shared library.
    temp.write("text.so", Bytes{'n', 'o', 't', ' ', 'E', 'L', 'F'});
    struct Case {
        std::string path;
        std::string why; // part of the reason given
    };
    const Case cases[] = {
        {(dir / "absent.so").string(), "absent.so"},
        {(dir / "text.so").string(), "text.so"},
        {KELPO_NO_FACTORY_PLUGIN, "has no kelpo_player_plugin function"},
        {KELPO_WRONG_ABI_PLUGIN, "does not serve interface version 1 (it has version 99)"},
    };
    // Each unusable plug-in yields one error that starts with the standard prefix and gives the
    // reason, and the control falls back to the built-in player.
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        auto control =
            create_player_control(c.path, [&](const std::string& e) { errors.push_back(e); });
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(errors.size(), 1u) << c.path;
        // rfind starting at 0 only matches at the front, so this checks a prefix.
        EXPECT_EQ(errors[0].rfind("player plug-in " + c.path + " not used: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.why), std::string::npos) << errors[0];
        // The built-in player answers: it reads movies itself and says why one fails.
        EXPECT_FALSE(control->SetMovie((dir / "missing.swf").string()));
        EXPECT_NE(control->last_error().find("cannot open"), std::string::npos) << c.path;
    }
    std::vector<std::string> errors;
    // An empty path chooses the built-in player without reporting anything.
    auto builtin = create_player_control({}, [&](const std::string& e) { errors.push_back(e); });
    EXPECT_TRUE(errors.empty());
}

} // namespace
