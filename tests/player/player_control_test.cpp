/*
 * Drives PlayerControl with the built-in player on movies that the fixture writes into a temporary
 * directory. Movies are named relative to base or by full path. The tests check FlashVars,
 * variables and timelines addressed by path, error reporting after a failed load, the zoom
 * rectangle, and the view transform that maps the stage into a widget and maps the pointer back to
 * the stage.
 */
#include <gtest/gtest.h>

#include "player/player_control.h"
#include "temp_dir.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

namespace {

class PlayerControlTest : public ::testing::Test {
  protected:
    // Writes into the fixture's temporary directory and returns the file's full path.
    std::string write(const std::string& name, const Bytes& swf) { return temp.write(name, swf); }
    TempDir temp{"kelpo-player-control"};
    // Declared after temp, so it is initialised after temp and can bind to its path.
    const std::filesystem::path& dir = temp.path;
};

// Three frames; the first traces the FlashVars variable `greeting`, the third stops.
Bytes three_frames() {
    SwfWriter clip;
    clip.do_action(Actions().trace("clip frame")).show_frame();
    clip.label("done").do_action(Actions().trace("clip done")).show_frame();
    SwfWriter movie;
    movie.background(0, 0, 255).sprite(1, clip);
    movie.place(1, 1, "inner").do_action(Actions().get_variable("greeting").trace()).show_frame();
    movie.do_action(Actions().get_url("FSCommand:hello", "world")).show_frame();
    movie.do_action(Actions().op(0x07)).show_frame();
    return movie.finish(true);
}

} // namespace

TEST_F(PlayerControlTest, MovieLoadsWithBaseAndFlashVarsAndPlays) {
    write("three.swf", three_frames());
    PlayerControl control;
    std::vector<std::string> traces;
    std::vector<std::string> commands;
    control.on_trace = [&](const std::string& line) { traces.push_back(line); };
    control.on_fscommand = [&](const std::string& c, const std::string& a) {
        commands.push_back(c + " " + a);
    };
    control.base = dir.string();
    // %20 is decoded to a space, so the first trace is "hi there".
    control.flash_vars = "greeting=hi%20there&other=1";
    ASSERT_TRUE(control.SetMovie("three.swf"));
    EXPECT_EQ(control.Movie(), "three.swf");
    EXPECT_EQ(control.TotalFrames(), 3);
    // CurrentFrame counts from 0, while TotalFrames gives the count, 3.
    EXPECT_EQ(control.CurrentFrame(), 0);
    EXPECT_TRUE(control.IsPlaying());
    EXPECT_EQ(control.PercentLoaded(), 100);
    EXPECT_EQ(control.BackgroundColor(), 0x0000FF);
    control.tick();
    control.tick();
    EXPECT_EQ(control.CurrentFrame(), 2);
    // Two ticks reach frame index 2, whose action stops playback.
    EXPECT_FALSE(control.IsPlaying());
    EXPECT_EQ(traces[0], "hi there");
    // The "FSCommand:" prefix is removed, which leaves the command "hello" and the argument
    // "world".
    EXPECT_EQ(commands, std::vector<std::string>{"hello world"});
}

TEST_F(PlayerControlTest, VariablesAndTimelinesByPath) {
    write("three.swf", three_frames());
    PlayerControl control;
    std::vector<std::string> traces;
    control.on_trace = [&](const std::string& line) { traces.push_back(line); };
    ASSERT_TRUE(control.SetMovie((dir / "three.swf").string()));
    EXPECT_TRUE(control.SetVariable("score", "12"));
    EXPECT_EQ(control.GetVariable("score"), "12");
    // "/:score" in slash syntax and "_level0.inner.lives" in dot syntax reach the same variables
    // as the plain names.
    EXPECT_EQ(control.GetVariable("/:score"), "12");
    EXPECT_TRUE(control.SetVariable("/inner:lives", "3"));
    EXPECT_EQ(control.GetVariable("_level0.inner.lives"), "3");
    // An unknown variable gives nullopt, not an empty string.
    EXPECT_EQ(control.GetVariable("nothing"), std::nullopt);

    EXPECT_EQ(control.TCurrentFrame("/inner"), 0);
    EXPECT_TRUE(control.TGotoLabel("/inner", "done"));
    // Going to the label "done", on the clip's second frame, makes the frame index 1.
    EXPECT_EQ(control.TCurrentFrame("/inner"), 1);
    EXPECT_EQ(control.TCurrentLabel("/inner"), "done");
    EXPECT_FALSE(control.TGotoLabel("/inner", "missing"));
    EXPECT_EQ(control.TCurrentFrame("/nowhere"), std::nullopt);

    traces.clear();
    EXPECT_TRUE(control.TCallFrame("/inner", 0));
    EXPECT_TRUE(control.TCallLabel("_level0.inner", "done"));
    // Calling the clip's frames runs their actions, and the traces come in call order.
    EXPECT_EQ(traces, (std::vector<std::string>{"clip frame", "clip done"}));

    EXPECT_TRUE(control.TSetPropertyNum("/inner", int(ClipProperty::X), 25));
    EXPECT_EQ(control.TGetPropertyNum("/inner", int(ClipProperty::X)), 25);
    EXPECT_TRUE(control.TSetProperty("/inner", int(ClipProperty::Name), "renamed"));
    // After the rename, the clip is reached as "/renamed", and its Target property reports the new
    // path.
    EXPECT_EQ(control.TGetProperty("/renamed", int(ClipProperty::Target)), "/renamed");

    control.GotoFrame(2);
    EXPECT_EQ(control.FrameNum(), 2);
    control.Rewind();
    EXPECT_EQ(control.CurrentFrame(), 0);
    // Rewind goes to frame 0 and leaves the movie stopped.
    EXPECT_FALSE(control.IsPlaying());
}

TEST_F(PlayerControlTest, UnreadableMovieReportsWhy) {
    PlayerControl control;
    EXPECT_FALSE(control.SetMovie((dir / "missing.swf").string()));
    EXPECT_NE(control.last_error().find("cannot open"), std::string::npos);
    // After a failed load the control answers as if empty: 0 frames, 0 percent and no variables.
    EXPECT_EQ(control.TotalFrames(), 0);
    EXPECT_EQ(control.PercentLoaded(), 0);
    EXPECT_EQ(control.GetVariable("x"), std::nullopt);
    std::string junk = write("junk.swf", Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'w', 'f'});
    EXPECT_FALSE(control.SetMovie(junk));
    // A file that opens but is not a movie gives this exact message instead of "cannot open".
    EXPECT_EQ(control.last_error(), "not a SWF movie");
}

TEST_F(PlayerControlTest, ZoomAndPanMoveTheViewRectangle) {
    write("three.swf", three_frames());
    PlayerControl control;
    ASSERT_TRUE(control.SetMovie((dir / "three.swf").string()));
    // The 550×400 stage is 11000×8000 twips. Half the width is 5500, so centred it runs from 2750
    // to 8250.
    control.Zoom(50); // half the stage around its centre
    EXPECT_DOUBLE_EQ(control.zoom_rect().left, 2750);
    EXPECT_DOUBLE_EQ(control.zoom_rect().right, 8250);
    control.Pan(10, 0, 0); // ten pixels right
    // Ten pixels are 200 twips, which moves left from 2750 to 2950.
    EXPECT_DOUBLE_EQ(control.zoom_rect().left, 2950);
    // Zoom(0) leaves a rectangle whose right edge is 0.
    control.Zoom(0);
    EXPECT_DOUBLE_EQ(control.zoom_rect().right, 0);
    control.SetZoomRect(0, 0, 100, 100);
    EXPECT_DOUBLE_EQ(control.zoom_rect().bottom, 100);
}

TEST_F(PlayerControlTest, ViewTransformFollowsScaleModeAlignAndZoomAndMapsThePointerBack) {
    write("three.swf", three_frames()); // 550×400 stage
    PlayerControl control;
    ASSERT_TRUE(control.SetMovie((dir / "three.swf").string()));
    struct Case {
        ScaleMode mode;
        int align;
        QPointF origin, far_corner; // where the stage's corners land in a 1100×400 view
    };
    const Case cases[] = {
        {ScaleMode::ShowAll, 0, {275, 0}, {825, 400}},
        {ScaleMode::ShowAll, AlignRight, {550, 0}, {1100, 400}},
        {ScaleMode::NoBorder, 0, {0, -200}, {1100, 600}},
        {ScaleMode::ExactFit, 0, {0, 0}, {1100, 400}},
        {ScaleMode::NoScale, AlignLeft | AlignTop, {0, 0}, {550, 400}},
    };
    // ShowAll scales by 400/400 = 1 and centres, giving 275..825. NoBorder scales by 1100/550 = 2,
    // so 800 high is centred as -200..600. ExactFit stretches to the view. NoScale keeps 1:1 at
    // the top left.
    for (const Case& c : cases) {
        control.scale_mode = c.mode;
        control.align_mode = c.align;
        QTransform t = control.view_transform(1100, 400);
        EXPECT_EQ(t.map(QPointF(0, 0)), c.origin) << int(c.mode) << "/" << c.align;
        EXPECT_EQ(t.map(QPointF(11000, 8000)), c.far_corner) << int(c.mode) << "/" << c.align;
    }
    control.scale_mode = ScaleMode::ShowAll;
    control.align_mode = 0;
    // The view point (285, 20) minus the ShowAll offset of 275 gives stage pixel (10, 20).
    control.mouse_move(285, 20, 1100, 400);
    EXPECT_DOUBLE_EQ(control.player().mouse_x(), 10);
    EXPECT_DOUBLE_EQ(control.player().mouse_y(), 20);
    // The quarter is 275×200 pixels. ShowAll scales it by 400/200 = 2 to 550×400, centred at
    // offset 275, so its far corner lands at (825, 400).
    control.SetZoomRect(0, 0, 5500, 4000); // the top-left quarter fills the view
    EXPECT_EQ(control.view_transform(1100, 400).map(QPointF(5500, 4000)), QPointF(825, 400));
}
