/*
 * Tests the player's timeline using movies built with SwfWriter. Each test writes tags frame by
 * frame and finishes the movie. It then either drives a Player directly (load, then tick, reading
 * stage() and root()) or hands the bytes to play and compares the trace lines it collects. The
 * checks cover the display list, the order of root, sprite and init actions, label jumps, what a
 * jump back keeps, clip-event order, version-dependent methods and the nesting limit.
 */
#include <gtest/gtest.h>

#include "play_support.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

namespace {

std::vector<int> depths(const std::vector<RenderItem>& items) {
    std::vector<int> out;
    for (const RenderItem& item : items) out.push_back(item.depth);
    return out;
}

// PlaceObject2 (SWF 6 clip-event layout) of a sprite with the given flags and clip events.
Bytes place_with_events(uint8_t flags, uint16_t depth, uint16_t id,
                        const std::vector<std::pair<uint32_t, Actions>>& events) {
    // 0x80 marks clip actions and 0x02 a character. With no matrix flag, the record goes straight
    // from the id to the clip actions.
    Bytes b{uint8_t(flags | 0x80 | 0x02)};
    put16(b, depth);
    put16(b, id);
    SwfWriter::append_clip_actions(b, events);
    return b;
}

constexpr uint32_t on_load = 0x01, on_unload = 0x04, on_initialize = 0x200;

} // namespace

TEST(Timeline, DisplayListFollowsPlaceAndRemoveAndRebuildsOnLoop) {
    SwfWriter movie;
    movie.shape(1).shape(2);
    // Depth 5 is translated by 200, 400 twips, read back by the matrix checks below.
    movie.place(1, 5, "", 200, 400).show_frame();
    movie.place(2, 3).show_frame();
    movie.remove(5).show_frame();
    Bytes swf = movie.finish();
    Player player;
    player.load(read_movie(swf.data(), swf.size()));
    Stage stage = player.stage();
    ASSERT_EQ(depths(stage.items), std::vector<int>{5});
    EXPECT_DOUBLE_EQ(stage.items[0].matrix.tx, 200);
    EXPECT_DOUBLE_EQ(stage.items[0].matrix.ty, 400);
    player.tick();
    // Depths come back ascending, though depth 5 was placed first.
    EXPECT_EQ(depths(player.stage().items), (std::vector<int>{3, 5}));
    player.tick();
    EXPECT_EQ(depths(player.stage().items), std::vector<int>{3});
    // Frame 3 is the last, so this tick returns to frame 1, and the list is rebuilt from that
    // frame's tags alone.
    player.tick(); // loops: frame 1 again
    EXPECT_EQ(player.root()->current_frame(), 1);
    EXPECT_EQ(depths(player.stage().items), std::vector<int>{5});
}

TEST(Timeline, SpritesPlayTheirOwnTimelinesAndAppearInTheStage) {
    SwfWriter inner;
    inner.do_action(Actions().trace("inner 1")).show_frame();
    // 0x07 is Stop, so both timelines halt on their second frame and four ticks give only four
    // traces.
    inner.do_action(Actions().trace("inner 2").op(0x07)).show_frame();
    SwfWriter movie;
    movie.shape(1).sprite(2, inner);
    movie.place(2, 1, "clip").do_action(Actions().trace("root 1")).show_frame();
    movie.do_action(Actions().trace("root 2").op(0x07)).show_frame();
    Bytes swf = movie.finish();
    Played run = play(swf, 4);
    // Frame actions of the root run before those of the clips it places in that frame.
    EXPECT_EQ(run.traces, (std::vector<std::string>{"root 1", "inner 1", "root 2", "inner 2"}));

    Player player;
    player.load(read_movie(swf.data(), swf.size()));
    Stage stage = player.stage();
    ASSERT_EQ(stage.items.size(), 1u);
    EXPECT_EQ(stage.items[0].character_id, 2);
}

TEST(Timeline, InitActionsRunBeforeFrameActionsAndOnlyOnce) {
    SwfWriter inner;
    inner.show_frame();
    SwfWriter movie;
    movie.sprite(3, inner);
    movie.do_action(Actions().trace("frame"));
    // Written after the frame action in the same frame, yet "init" traces first, and the second
    // pass through frame 1 repeats only "frame".
    movie.init_action(3, Actions().trace("init"));
    movie.show_frame();
    movie.show_frame();
    Played run = play(movie.finish(), 4); // loops back through frame 1
    EXPECT_EQ(run.traces, (std::vector<std::string>{"init", "frame", "frame"}));
}

TEST(Timeline, GotoAndLabelsAndStop) {
    SwfWriter movie;
    movie.do_action(Actions().trace("one")).show_frame();
    movie.do_action(Actions().trace("two")).show_frame();
    // gotoAndStop("end"): GoToLabel, then Stop
    Bytes label;
    put_string(label, "end");
    // 0x8C (GoToLabel) jumps to frame 4, and Stop holds it there, so the remaining ticks add
    // nothing after "four".
    movie.do_action(Actions().trace("three").action(0x8C, label).op(0x07)).show_frame();
    movie.label("end").do_action(Actions().trace("four")).show_frame();
    Played run = play(movie.finish(), 6);
    EXPECT_EQ(run.traces, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(Timeline, GoingBackKeepsObjectsThatStayAndDropsTheRest) {
    SwfWriter clip;
    clip.show_frame();
    SwfWriter movie;
    movie.sprite(1, clip).shape(2);
    movie.place(1, 1, "kept").show_frame();
    movie.place(2, 2).show_frame();
    Actions back;
    // SetMember (0x4F) stores 7 on the clip fetched by GetVariable. 0x81 is GotoFrame with index
    // 0, that is, frame 1.
    back.push("kept").op(0x1C).push("marker").push(7.0).op(0x4F); // kept.marker = 7
    back.action(0x81, {0, 0});                                    // gotoAndStop(1)
    back.get_variable("kept.marker").trace();
    movie.do_action(back).show_frame();
    Bytes swf = movie.finish();
    Player player;
    std::vector<std::string> traces;
    player.on_trace = [&](std::string_view line) { traces.emplace_back(line); };
    player.load(read_movie(swf.data(), swf.size()));
    // The second tick enters frame 3, which jumps back. Reading 7 afterwards shows the depth-1
    // clip is the same object, while the depth-2 shape is gone.
    player.tick();
    player.tick();
    EXPECT_EQ(traces, std::vector<std::string>{"7"});
    EXPECT_EQ(player.root()->current_frame(), 1);
    EXPECT_EQ(depths(player.stage().items), std::vector<int>{1});
}

TEST(Timeline, InitializeRunsAheadOfQueuedEventsAndMoveOntoAnEmptyDepthPlacesNothing) {
    SwfWriter clip;
    clip.show_frame();
    SwfWriter movie;
    movie.sprite(1, clip);
    movie.tag(26, place_with_events(0, 1, 1,
                                    {{on_initialize, Actions().trace("init a")},
                                     {on_load, Actions().trace("load a")},
                                     {on_unload, Actions().trace("unload a")}}));
    movie.show_frame();
    movie.remove(1);
    movie.tag(26, place_with_events(0, 1, 1,
                                    {{on_initialize, Actions().trace("init b")},
                                     {on_load, Actions().trace("load b")}}));
    // Flag 0x01 moves the object at depth 2, which is empty, so "moved" never traces.
    movie.tag(26, place_with_events(0x01, 2, 1, {{on_initialize, Actions().trace("moved")}}));
    movie.show_frame();
    Played run = play(movie.finish(), 2);
    EXPECT_EQ(run.traces,
              (std::vector<std::string>{"init a", "load a", "init b", "unload a", "load b"}));
}

TEST(Timeline, LoopingBackDropsScriptClipsInTimelineDepthsAndVersion5HasNoCreateEmpty) {
    Actions code;
    code.get_variable("a").trace().get_variable("b").trace();
    // Arguments go in reverse: depth, name, a count of 2, then _root and the method name.
    // CallMethod (0x52) runs _root.createEmptyMovieClip("a", -1), and Pop (0x17) drops the result.
    code.push(-1.0).push("a").push(2.0).get_variable("_root");
    code.push("createEmptyMovieClip").op(0x52).op(0x17);
    code.push(5.0).push("b").push(2.0).get_variable("_root");
    code.push("createEmptyMovieClip").op(0x52).op(0x17);
    for (int version : {5, 6}) {
        SwfWriter movie(version);
        movie.do_action(code).show_frame().show_frame();
        // Three ticks run frame 1 twice. On the second pass "a" at depth −1 is gone, while "b" at
        // depth 5 remains where version 6 created it.
        Played run = play(movie.finish(), 3);
        std::vector<std::string> expected = {"undefined", "undefined", "undefined",
                                             version == 5 ? "undefined" : "_level0.b"};
        EXPECT_EQ(run.traces, expected) << "version " << version;
    }
}

TEST(Timeline, ASpriteThatPlacesItselfNestsOnlySoDeep) {
    SwfWriter inner;
    inner.place(2, 1).show_frame();
    SwfWriter movie;
    movie.sprite(2, inner).place(2, 1).show_frame();
    Bytes swf = movie.finish();
    Player player;
    player.load(read_movie(swf.data(), swf.size()));
    player.tick();
    Stage stage = player.stage();
    int levels = 0;
    // Walks down first children while a level has items, counting how deep the self-placing sprite
    // nested.
    for (const std::vector<RenderItem>* items = &stage.items; !items->empty();
         items = &items->front().children)
        ++levels;
    EXPECT_EQ(levels, MovieClip::max_nesting);
}
