// Buttons and input: states drawn and hit-tested, the actions of pointer transitions and key
// presses, clips that take the pointer, mouse and key events, and the view's mapping.
#include <gtest/gtest.h>

#include "player/player_control.h"
#include "player/stage_renderer.h"
#include "temp_dir.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

namespace {

using Part = SwfWriter::ButtonPart;
using Condition = SwfWriter::ButtonCondition;

// Entry n is the name traced by the condition with bit 1 << n in traced_transitions, so this order
// decides which name each flag reports.
const char* const transition_names[] = {
    "IdleToOverUp",     "OverUpToIdle",      "OverUpToOverDown",
    "OverDownToOverUp", "OverDownToOutDown", "OutDownToOverDown",
    "OutDownToIdle",    "IdleToOverDown",    "OverDownToIdle",
};

// Red (up), blue (over) and green (down) squares of 100 px; the hit area is only their right
// half. A condition for every transition traces its name; keys "k" and Enter trace too.
SwfWriter& define_states(SwfWriter& movie) {
    // Sizes are in twips (20 per pixel): 2000 is 100 px, and shape 4 starts at 1000, which is 50
    // px, so it covers only the right half.
    movie.rect_shape(1, 0, 0, 2000, 2000, 255, 0, 0);
    movie.rect_shape(2, 0, 0, 2000, 2000, 0, 0, 255);
    movie.rect_shape(3, 0, 0, 2000, 2000, 0, 255, 0);
    movie.rect_shape(4, 1000, 0, 2000, 2000, 0, 0, 0);
    return movie;
}
// The first number is the state bit (1 up, 2 over, 4 down, 8 hit), as the pixel checks below bear
// out, and the second is the character shown in that state.
const std::vector<Part> state_parts = {{1, 1, 1}, {2, 2, 2}, {4, 3, 3}, {8, 4, 4}};

std::vector<Condition> traced_transitions() {
    std::vector<Condition> conditions;
    for (int bit = 0; bit < 9; ++bit)
        conditions.push_back({uint16_t(1 << bit), 0, Actions().trace(transition_names[bit])});
    conditions.push_back({0, 'k', Actions().trace("key k")});
    conditions.push_back({0, 13, Actions().trace("key enter")});
    return conditions;
}

// The button at (100, 100) px on the 550×400 stage: it shows at 100…200 and is hit at
// 150…200 across, 100…200 down.
Bytes button_movie(bool menu = false) {
    // The button is placed at depth 1 at 2000 twips on each axis, which is (100, 100) px.
    SwfWriter movie;
    define_states(movie).button2(10, state_parts, traced_transitions(), menu);
    movie.place(10, 1, "", 2000, 2000).show_frame();
    return movie.finish();
}

class ButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        control.on_trace = [this](const std::string& line) { traces.push_back(line); };
        control.on_error = [this](const std::string& line) { errors.push_back(line); };
    }
    void load(const Bytes& swf) {
        // SetMovie loads from a path, so the bytes are written to a temporary file first.
        ASSERT_TRUE(control.SetMovie(temp.write("movie.swf", swf))) << control.last_error();
    }
    // The view is the stage at its own size unless a test changes it.
    void move(double x, double y) { control.mouse_move(x, y, 550, 400); }
    void down(double x, double y) { control.mouse_down(x, y, 550, 400); }
    void up(double x, double y) { control.mouse_up(x, y, 550, 400); }
    // take hands back the traces gathered so far and clears them, so each check sees only what the
    // last event produced.
    std::vector<std::string> take() { return std::exchange(traces, {}); }
    QColor pixel(int x, int y) {
        // The whole stage is rendered at its own size before the one pixel is read.
        return render_stage_image(*control.dictionary(), control.stage()).pixelColor(x, y);
    }

    TempDir temp{"kelpo-button-test"};
    PlayerControl control;
    std::vector<std::string> traces, errors;
};

using Lines = std::vector<std::string>;

TEST_F(ButtonTest, TransitionsRunTheirConditionsInOrder) {
    load(button_movie());
    struct Step {
        char what; // m move, d down, u up
        double x, y;
        Lines expected;
    };
    // A 1 px move that stays inside the hit area fires nothing, and leaving the area fires
    // OverUpToIdle.
    const Step press_release_inside[] = {
        {'m', 175, 150, {"IdleToOverUp"}},     {'d', 175, 150, {"OverUpToOverDown"}},
        {'u', 175, 150, {"OverDownToOverUp"}}, {'m', 176, 150, {}},
        {'m', 20, 20, {"OverUpToIdle"}},
    };
    // Once pressed, leaving and re-entering fire the OutDown transitions, and a release outside
    // ends in Idle.
    const Step press_drag_out_release[] = {
        {'m', 175, 150, {"IdleToOverUp"}},      {'d', 175, 150, {"OverUpToOverDown"}},
        {'m', 300, 150, {"OverDownToOutDown"}}, {'m', 180, 120, {"OutDownToOverDown"}},
        {'m', 300, 300, {"OverDownToOutDown"}}, {'u', 300, 300, {"OutDownToIdle"}},
        {'m', 175, 150, {"IdleToOverUp"}},
    };
    // Pressed elsewhere: a push button lets the pointer pass until it is let go.
    const Step pressed_elsewhere[] = {
        {'m', 20, 20, {"OverUpToIdle"}},
        {'d', 20, 20, {}},
        {'m', 175, 150, {}},
        {'u', 175, 150, {"IdleToOverUp"}},
    };
    // All three sequences run on the same loaded movie, so each starts where the last one stopped:
    // the second sequence ends over the button, which is why the third begins with OverUpToIdle.
    int sequence = 0;
    // The arrays are copied into vectors so that one loop can walk all three.
    for (const std::vector<Step>& steps :
         {std::vector<Step>(std::begin(press_release_inside), std::end(press_release_inside)),
          std::vector<Step>(std::begin(press_drag_out_release), std::end(press_drag_out_release)),
          std::vector<Step>(std::begin(pressed_elsewhere), std::end(pressed_elsewhere))}) {
        ++sequence;
        for (const Step& s : steps) {
            if (s.what == 'm') move(s.x, s.y);
            if (s.what == 'd') down(s.x, s.y);
            if (s.what == 'u') up(s.x, s.y);
            EXPECT_EQ(take(), s.expected)
                << "sequence " << sequence << ": " << s.what << " at " << s.x << "," << s.y;
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(ButtonTest, MenuButtonsTakeAPointerPressedElsewhere) {
    load(button_movie(true));
    down(20, 20);
    move(175, 150);
    EXPECT_EQ(take(), Lines{"IdleToOverDown"});
    move(20, 20);
    EXPECT_EQ(take(), Lines{"OverDownToIdle"});
    move(175, 150);
    up(175, 150);
    // A menu button takes a pointer that was pressed elsewhere, and releasing over it goes from
    // OverDown to OverUp.
    EXPECT_EQ(take(), (Lines{"IdleToOverDown", "OverDownToOverUp"}));
}

TEST_F(ButtonTest, StatesAreDrawnAndTheHitAreaIsTheHitState) {
    load(button_movie());
    EXPECT_EQ(pixel(120, 150), QColor(255, 0, 0));
    // Before the pointer arrives, both halves show the up state.
    EXPECT_EQ(pixel(175, 150), QColor(255, 0, 0));
    move(120, 150); // shown there, but outside the hit area
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(control.pointer_over_button());
    EXPECT_EQ(pixel(120, 150), QColor(255, 0, 0));
    move(175, 150);
    EXPECT_TRUE(control.pointer_over_button());
    // Entering the hit area switches the whole square to the over state, including the left half,
    // which cannot be hit.
    EXPECT_EQ(pixel(120, 150), QColor(0, 0, 255));
    down(175, 150);
    EXPECT_EQ(pixel(120, 150), QColor(0, 255, 0));
    move(300, 150); // dragged out while pressed: over again
    EXPECT_EQ(pixel(120, 150), QColor(0, 0, 255));
    // The pointer is outside the hit area even though the over state is drawn.
    EXPECT_FALSE(control.pointer_over_button());
    up(300, 150);
    EXPECT_EQ(pixel(120, 150), QColor(255, 0, 0));
    // The pixel at 300 lies outside the button and shows the white stage.
    EXPECT_EQ(pixel(300, 150), QColor(255, 255, 255));
}

TEST_F(ButtonTest, KeyPressConditionsAndKeyObject) {
    SwfWriter movie;
    define_states(movie).button2(10, state_parts, traced_transitions());
    // Key.addListener({onKeyDown: trace(Key.getCode() + "/" + Key.getAscii() + "/" +
    // Key.isDown(75))})
    Actions report;
    // The leading count of 0 is the argument count for Key.getCode, which takes no arguments.
    report.push_int(0).get_variable("Key").push("getCode").op(0x52);
    report.push("/").op(0x47);
    report.push_int(0).get_variable("Key").push("getAscii").op(0x52).op(0x47);
    report.push("/").op(0x47);
    report.push_int(75).push_int(1).get_variable("Key").push("isDown").op(0x52).op(0x47);
    report.trace();
    Actions setup;
    // l = new Object(), built with zero constructor arguments.
    setup.push("l").push_int(0).push("Object").op(0x40).op(0x1D);
    setup.get_variable("l").push("onKeyDown").function("", {}, report).op(0x4F);
    // The value that addListener returns is popped off the stack.
    setup.get_variable("l").push_int(1).get_variable("Key").push("addListener").op(0x52).op(0x17);
    movie.do_action(setup).place(10, 1, "", 2000, 2000).show_frame();
    load(movie.finish());
    control.key_down(75, U'k'); // K types "k"
    // The listener runs before the button's key condition: 75 is the key code, 107 the typed
    // character 'k', and key 75 is down.
    EXPECT_EQ(take(), (Lines{"75/107/true", "key k"}));
    // Key 75 is released first, so isDown(75) reads false on Enter.
    control.key_up(75);
    control.key_down(13, U'\r');
    EXPECT_EQ(take(), (Lines{"13/13/false", "key enter"}));
    control.key_down(16, 0); // Shift: no key-press code
    // Shift types no character, so the ASCII value is 0 and no key condition runs.
    EXPECT_EQ(take(), Lines{"16/0/false"});
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ButtonTest, FirstVersionButtonsRunTheirActionsOnReleaseOnTheirParent) {
    SwfWriter inner;
    // The inner sprite places the button at depth 1 at its origin, so the whole button sits inside
    // "inner", which is placed at (100, 100).
    inner.place(10, 1).show_frame();
    SwfWriter movie;
    define_states(movie);
    movie.button(10, state_parts, Actions().push("yes").set_variable("where").trace("released"));
    movie.sprite(20, inner).place(20, 1, "inner", 2000, 2000).show_frame();
    load(movie.finish());
    move(175, 150);
    down(175, 150);
    // A first-version button runs its actions only on release, so the press traces nothing.
    EXPECT_TRUE(take().empty());
    up(175, 150);
    EXPECT_EQ(take(), Lines{"released"});
    // The action runs on the button's parent, so "where" is set on inner and not on the root.
    EXPECT_EQ(control.GetVariable("inner.where"), "yes");
    EXPECT_EQ(control.GetVariable("where"), std::nullopt);
}

TEST_F(ButtonTest, ClipsTakeThePointerAndHearMouseEvents) {
    // These are the clip event flags used below.
    constexpr uint32_t mouse_down = 0x10, mouse_up = 0x20, press = 0x400, release = 0x800,
                       roll_over = 0x2000, roll_out = 0x4000;
    SwfWriter square;
    // The square sprite shows the red 100 px shape 1 at its own origin.
    square.place(1, 1).show_frame();
    SwfWriter movie;
    define_states(movie).sprite(20, square);
    // `watcher` hears every press; `pad` takes the pointer where its square is.
    movie.place_with_events(
        20, 1, "watcher",
        {{mouse_down, Actions().trace("watcher down")}, {mouse_up, Actions().trace("watcher up")}});
    movie.show_frame();
    Bytes first = movie.finish();
    SwfWriter movie2;
    define_states(movie2).sprite(20, square);
    Actions listen;
    // Sets up l = new Object() with an onMouseDown function, then Mouse.addListener(l).
    listen.push("l").push_int(0).push("Object").op(0x40).op(0x1D);
    listen.get_variable("l")
        .push("onMouseDown")
        .function("", {}, Actions().trace("listener"))
        .op(0x4F);
    listen.get_variable("l")
        .push_int(1)
        .get_variable("Mouse")
        .push("addListener")
        .op(0x52)
        .op(0x17);
    movie2.do_action(listen);
    // Its press, release and roll events make pad take the pointer over its square, the way a
    // button does.
    movie2.place_with_events(20, 1, "pad",
                             {{press, Actions().trace("pad press")},
                              {release, Actions().trace("pad release")},
                              {roll_over, Actions().trace("pad over")},
                              {roll_out, Actions().trace("pad out")},
                              {mouse_down, Actions().trace("pad mouse down")}});
    movie2.show_frame();
    load(movie2.finish());
    move(50, 50);
    EXPECT_EQ(take(), Lines{"pad over"});
    EXPECT_TRUE(control.pointer_over_button());
    down(50, 50);
    // On a press the clip's mouse-down event runs first, then the listener, then the press event.
    EXPECT_EQ(take(), (Lines{"pad mouse down", "listener", "pad press"}));
    up(50, 50);
    EXPECT_EQ(take(), Lines{"pad release"});
    move(150, 50);
    EXPECT_EQ(take(), Lines{"pad out"});
    down(150, 50); // clip events hear presses anywhere
    // A press outside the square fires no press event.
    EXPECT_EQ(take(), (Lines{"pad mouse down", "listener"}));

    // Loading the first movie replaces the second one.
    load(first);
    down(300, 300);
    up(300, 300);
    EXPECT_EQ(take(), (Lines{"watcher down", "watcher up"}));
    EXPECT_FALSE(control.pointer_over_button()); // mouse events alone take no pointer
    move(50, 50);
    // Even over the square, watcher does not take the pointer.
    EXPECT_FALSE(control.pointer_over_button());
}

TEST_F(ButtonTest, ThePointerIsMappedThroughTheView) {
    SwfWriter empty;
    empty.show_frame();
    SwfWriter movie;
    define_states(movie).button2(10, state_parts, traced_transitions()).sprite(20, empty);
    // The button and the empty sprite "inner" are both placed at (100, 100), at depths 1 and 2.
    movie.place(10, 1, "", 2000, 2000).place(20, 2, "inner", 2000, 2000).show_frame();
    load(movie.finish());
    struct Case {
        ScaleMode mode;
        int view_w, view_h;
        double x, y; // where the stage point (175, 150) is in the view
    };
    // ShowAll at 1100×400 keeps scale 1 and centres the stage, so x = 275 + 175. ExactFit at
    // 1100×800 doubles both axes, giving (350, 300). NoBorder at 1100×400 scales by 2 and crops
    // 200 px off the top, giving y = 300 - 200. NoScale at 275×200 centres the stage at scale 1,
    // shifting it by -137.5 and -100.
    const Case cases[] = {
        {ScaleMode::ShowAll, 1100, 400, 275 + 175, 150},
        {ScaleMode::ExactFit, 1100, 800, 350, 300},
        {ScaleMode::NoBorder, 1100, 400, 175 * 2, 150 * 2 - 200},
        {ScaleMode::NoScale, 275, 200, 175 - 137.5, 150 - 100},
    };
    for (const Case& c : cases) {
        control.scale_mode = c.mode;
        control.mouse_move(c.x, c.y, c.view_w, c.view_h);
        EXPECT_TRUE(control.pointer_over_button()) << int(c.mode);
        // mouse_x and mouse_y are in stage pixels, whatever the view.
        EXPECT_NEAR(control.player().mouse_x(), 175, 1e-9) << int(c.mode);
        EXPECT_NEAR(control.player().mouse_y(), 150, 1e-9) << int(c.mode);
        // A clip's _xmouse is in its own space: "inner" sits at (100, 100).
        EXPECT_EQ(control.GetVariable("inner._xmouse"), "75") << int(c.mode);
        // At the root, _ymouse is the stage coordinate itself.
        EXPECT_EQ(control.GetVariable("_ymouse"), "150") << int(c.mode);
        // The button's left half, shown but not hit, is 30 stage pixels further left.
        QTransform view = control.view_transform(c.view_w, c.view_h);
        // view_transform maps twips to view coordinates, so 145 px is given as 145 * 20.
        QPointF left = view.map(QPointF(145 * 20, 150 * 20));
        control.mouse_move(left.x(), left.y(), c.view_w, c.view_h);
        EXPECT_FALSE(control.pointer_over_button()) << int(c.mode);
    }
    // Each of the four cases fires one roll-over and one roll-out.
    EXPECT_EQ(take(), (Lines{"IdleToOverUp", "OverUpToIdle", "IdleToOverUp", "OverUpToIdle",
                             "IdleToOverUp", "OverUpToIdle", "IdleToOverUp", "OverUpToIdle"}));
}

TEST_F(ButtonTest, AButtonThatAppearsUnderAStillPointerRollsOver) {
    SwfWriter movie;
    // Frame 1 is empty, frame 2 places the button, and frame 3 removes it.
    define_states(movie).button2(10, state_parts, traced_transitions());
    movie.show_frame();
    movie.place(10, 1, "", 2000, 2000).show_frame();
    movie.remove(1).show_frame();
    load(movie.finish());
    move(175, 150);
    // The pointer moves while no button exists yet, so nothing fires.
    EXPECT_TRUE(take().empty());
    control.tick();
    // The tick places the button under the still pointer, and that alone fires IdleToOverUp.
    EXPECT_EQ(take(), Lines{"IdleToOverUp"});
    control.tick(); // removed under the pointer: gone without a transition
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(control.pointer_over_button());
}

} // namespace

namespace {

TEST_F(ButtonTest, NamedButtonsTakeScriptHandlersAndCanBeSwitchedOff) {
    SwfWriter movie; // version 6
    define_states(movie).button2(10, state_parts, {});
    // The name "b" lets the frame script set the button's handlers.
    movie.place(10, 1, "b", 2000, 2000);
    Actions handlers;
    handlers.get_variable("b").push("onRelease").function("", {}, Actions().trace("handler"));
    handlers.op(0x4F);
    movie.do_action(handlers).show_frame();
    // Frame 2 sets b.enabled to 0.
    movie.do_action(Actions().get_variable("b").push("enabled").push_int(0).op(0x4F).op(0x07));
    movie.show_frame();
    load(movie.finish());
    // The button's _x reads 100, from its placement at 2000 twips.
    EXPECT_EQ(control.GetVariable("b._x"), "100");
    move(175, 150);
    down(175, 150);
    up(175, 150);
    EXPECT_EQ(take(), Lines{"handler"});
    control.tick(); // b.enabled = false
    move(20, 20);
    // The pointer goes out and back so that it would need a fresh roll-over.
    move(175, 150);
    // A disabled button does not take the pointer, and its handler does not run.
    EXPECT_FALSE(control.pointer_over_button());
    down(175, 150);
    up(175, 150);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(errors.empty());
}

} // namespace

namespace {

TEST_F(ButtonTest, SpritesInAStatePlayWhileItShows) {
    SwfWriter blink; // red, then blue, tracing each frame
    blink.place(1, 1).do_action(Actions().trace("over 1")).show_frame();
    blink.remove(1).place(2, 1).do_action(Actions().trace("over 2")).show_frame();
    SwfWriter movie;
    define_states(movie).sprite(20, blink);
    // The up state is green shape 3, the over state is sprite 20 and the hit area is shape 4.
    movie.button2(10, {{1, 3, 1}, {2, 20, 2}, {8, 4, 4}}, {});
    movie.place(10, 1, "", 2000, 2000).show_frame();
    load(movie.finish());
    EXPECT_EQ(pixel(175, 150), QColor(0, 255, 0));
    move(175, 150);
    // Showing the over state starts the sprite, and its first frame's actions run at once.
    EXPECT_EQ(take(), Lines{"over 1"});
    EXPECT_EQ(pixel(175, 150), QColor(255, 0, 0));
    control.tick();
    // Each tick plays the next sprite frame while the over state shows.
    EXPECT_EQ(take(), Lines{"over 2"});
    EXPECT_EQ(pixel(175, 150), QColor(0, 0, 255));
    move(20, 20);
    control.tick();
    // After the pointer leaves, the up state shows again and the hidden sprite traces nothing on
    // the next tick.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(pixel(175, 150), QColor(0, 255, 0));
}

} // namespace
