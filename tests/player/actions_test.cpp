#include <gtest/gtest.h>
#include <sys/resource.h>

#include <limits>

#include "play_support.h"

using namespace kelpo::player;
using namespace kelpo::player::testing;

TEST(Actions, ArithmeticAndConversionsFollowTheMovieVersion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int version;
        Actions code;
        std::string expected;
    };
    std::vector<Case> cases = {
        {6, Actions().push(1.5).push(2.0).op(0x47).trace(), "3.5"},
        {6, Actions().push(1.0).push(3.0).op(0x0D).trace(), "0.333333333333333"},
        {6, Actions().push(1e21).trace(), "1e+21"},
        {6, Actions().push(0.000001).trace(), "1e-6"},
        {6, Actions().push(-7.0).push(2.0).op(0x3F).trace(), "-1"},
        {6, Actions().push_undefined().push("x").op(0x47).trace(), "x"},
        {7, Actions().push_undefined().push("x").op(0x47).trace(), "undefinedx"},
        {6, Actions().push_undefined().push(1.0).op(0x47).trace(), "1"},
        {7, Actions().push_undefined().push(1.0).op(0x47).trace(), "NaN"},
        {4, Actions().push(1.0).push(0.0).op(0x0D).trace(), "#ERROR#"},
        {6, Actions().push("0x1F").op(0x4A).trace(), "31"},
        {5, Actions().push("0x1F").op(0x4A).trace(), "NaN"},
        {6, Actions().push("ab").push("b").op(0x29).trace(), "true"},
        {6, Actions().push_int(-1).push_int(28).op(0x65).trace(), "15"},
        {6, Actions().push(-2.7).op(0x18).trace(), "-2"},
        {6, Actions().push(4294967295.0).op(0x18).trace(), "-1"},
        {6, Actions().push(1.0).push(0.0).op(0x0D).op(0x18).trace(), "0"},
        // Two numbers on the stack take a shorter way; it must give the same answers.
        {5, Actions().push(1.0).push(0.0).op(0x0D).trace(), "Infinity"},
        {6, Actions().push(nan).push(1.0).op(0x48).trace(), "undefined"},
        {6, Actions().push(1.0).push(nan).op(0x67).trace(), "undefined"},
        {6, Actions().push(1.0).push(2.0).op(0x48).trace(), "true"},
        {6, Actions().push(1.0).push(2.0).op(0x67).trace(), "false"},
        {6, Actions().push(nan).push(nan).op(0x49).trace(), "false"},
        {6, Actions().push(0.0).push(-0.0).op(0x66).trace(), "true"},
        {6, Actions().push(1.5).op(0x50).op(0x50).op(0x51).trace(), "2.5"},
        {6, Actions().push("4").op(0x50).trace(), "5"},
        {6, Actions().push(2.0).op(0x47).trace(), "2"}, // one operand short
        {6, Actions().push(1.0).push(2.0).op(0x48).op(0x12).trace(), "false"},
        {4, Actions().push(1.0).push(2.0).op(0x0F).op(0x12).trace(), "0"},
        {6, Actions().push(1.0).push(2.0).op(0x48).if_true(13).trace("skipped").trace("after"),
         "after"},
        {6, Actions().push(2.0).push(1.0).op(0x48).if_true(13).trace("kept").op(0x17), "kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_actions(c.code, c.version), std::vector<std::string>{c.expected})
            << "version " << c.version << " expecting " << c.expected;
}

TEST(Actions, VariablesAreCaseInsensitiveBeforeVersion7) {
    Actions code;
    code.push(1.0).set_variable("Name").get_variable("NAME").trace();
    EXPECT_EQ(run_actions(code, 6), std::vector<std::string>{"1"});
    EXPECT_EQ(run_actions(code, 7), std::vector<std::string>{"undefined"});
}

TEST(Actions, FunctionsObjectsAndArrays) {
    Actions body;
    body.get_variable("a").get_variable("b").op(0x47).op(0x3E); // return a + b
    Actions code;
    code.function("sum", {"a", "b"}, body);
    code.push(2.0).push(40.0).push(2.0).push("sum").op(0x3D).trace(); // sum(40, 2)
    // o = {x: 5}; o.y = o.x * 2; trace(o.y)
    code.push("o").push("x").push(5.0).push(1.0).op(0x43).op(0x1D);
    code.get_variable("o").push("y").get_variable("o").push("x").op(0x4E).push(2.0).op(0x0C);
    code.op(0x4F).get_variable("o").push("y").op(0x4E).trace();
    // a = [3, 1, 2]; s = a.sort(); trace(s.join("-")); trace(a.length)
    code.push(2.0).push(1.0).push(3.0).push(3.0).op(0x42).set_variable("a");
    code.push(0.0).get_variable("a").push("sort").op(0x52).set_variable("s");
    code.push("-").push(1.0).get_variable("s").push("join").op(0x52).trace();
    code.get_variable("a").push("length").op(0x4E).trace();
    EXPECT_EQ(run_actions(code), (std::vector<std::string>{"42", "10", "1-2-3", "3"}));
}

TEST(Actions, ThrowIsCaughtByTheEnclosingTry) {
    // try { throw "oops"; trace("skipped"); } catch (e) { trace("caught " + e); }
    Actions try_block;
    try_block.push("oops").op(0x2A).trace("skipped");
    Actions catch_block;
    catch_block.push("caught ").get_variable("e").op(0x47).trace();
    Bytes head{0x01};
    put16(head, uint16_t(try_block.bytes.size()));
    put16(head, uint16_t(catch_block.bytes.size()));
    put16(head, 0);
    put_string(head, "e");
    Actions code;
    code.action(0x8F, head);
    code.bytes.insert(code.bytes.end(), try_block.bytes.begin(), try_block.bytes.end());
    code.bytes.insert(code.bytes.end(), catch_block.bytes.begin(), catch_block.bytes.end());
    code.trace("after");
    EXPECT_EQ(run_actions(code, 7), (std::vector<std::string>{"caught oops", "after"}));
}

TEST(Actions, RunawayScriptsAreStoppedWithAMessage) {
    // Endless recursion: f() { f(); }
    Actions body;
    body.push(0.0).push("f").op(0x3D).op(0x17);
    Actions recursion;
    recursion.function("f", {}, body).push(0.0).push("f").op(0x3D).op(0x17).trace("next frame");
    SwfWriter deep;
    deep.do_action(recursion).show_frame();
    Played run = play(deep.finish());
    EXPECT_EQ(run.traces, std::vector<std::string>{});
    ASSERT_EQ(run.errors.size(), 1u);
    // Which bound stops it first, the call depth or the stack, depends on how much stack a
    // level takes (far more in a sanitizer build).
    EXPECT_TRUE(run.errors[0].find("recursion") != std::string::npos ||
                run.errors[0].find("nest too deeply") != std::string::npos)
        << run.errors[0];

    // A frame that calls itself nests through the action machine until the stack budget
    // stops it, with a message, instead of overflowing the stack.
    Actions self_call;
    self_call.push("1").action(0x9E, {}).trace("returned");
    SwfWriter calling;
    calling.do_action(self_call).show_frame();
    Played called = play(calling.finish());
    ASSERT_FALSE(called.errors.empty());
    EXPECT_NE(called.errors[0].find("nest too deeply"), std::string::npos);

    // An endless loop ends at the time limit, and the movie goes on with its next frame.
    Actions loop;
    loop.jump(-5);
    SwfWriter endless;
    endless.do_action(loop).show_frame();
    endless.do_action(Actions().trace("still playing")).show_frame();
    Played timed = play(endless.finish(), 2, 0.2);
    EXPECT_EQ(timed.traces, std::vector<std::string>{"still playing"});
    ASSERT_EQ(timed.errors.size(), 1u);
    EXPECT_NE(timed.errors[0].find("too long"), std::string::npos);
}

TEST(Actions, AClipThatKeepsReplacingItselfIsStoppedWithoutPilingUpRemovedClips) {
    // Each copy's frame actions duplicate it onto its own depth, so one frame's queue never
    // empties: the frame's time budget stops it, and the replaced copies are freed meanwhile.
    SwfWriter inner;
    inner.do_action(Actions().push("").push("copy").push_int(16385).op(0x24)).show_frame();
    SwfWriter movie;
    movie.sprite(2, inner).place(2, 1, "clip").show_frame();
    movie.do_action(Actions().trace("still playing")).show_frame();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Played run = play(movie.finish(), 2, 0.5);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(run.traces, std::vector<std::string>{"still playing"});
    ASSERT_FALSE(run.errors.empty());
    EXPECT_NE(run.errors[0].find("too long"), std::string::npos);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer keeps freed memory aside (up to 256 MiB) before reusing it, so
    // there the peak follows how fast the actions run rather than what stays allocated.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 48 * 1024) << "KiB of peak growth";
#endif
}

TEST(Actions, FsCommandUrlsFireTheEventAndOthersDoNot) {
    SwfWriter movie;
    Actions code;
    code.get_url("FSCommand:fullscreen", "true").get_url("FSCOMMAND:Quit", "");
    code.get_url("http://example.com/", "_blank");
    // GetURL2 with the load-target flag still fires the event for an FSCommand URL.
    code.push("FSCommand:quit").push("").action(0x9A, Bytes{0x40});
    movie.do_action(code).show_frame();
    Played run = play(movie.finish());
    EXPECT_EQ(run.fscommands, (std::vector<std::pair<std::string, std::string>>{
                                  {"fullscreen", "true"}, {"Quit", ""}, {"quit", ""}}));
}

TEST(Actions, TruncatedAndBrokenCodeEndsQuietly) {
    std::vector<Bytes> broken = {
        {0x96, 0x40, 0x00, 0x00},                     // a push longer than the block
        {0x99, 0x02},                                 // a jump without its operand
        {0x9B, 0x05, 0x00, 'f', 0, 0xFF, 0xFF, 0x00}, // a function with too many parameters
        {0x88, 0x03, 0x00, 0xFF, 0xFF, 'a'},          // a constant pool running off the end
    };
    for (const Bytes& code : broken) {
        SwfWriter movie;
        movie.tag(12, code).do_action(Actions().trace("ok")).show_frame();
        EXPECT_EQ(play(movie.finish()).traces, std::vector<std::string>{"ok"});
    }
}

TEST(Actions, IsPropertyEnumerableSeesVersionHiddenPropertiesFromVersion6) {
    Actions code;
    code.push("o").push("x").push(5.0).push(1.0).op(0x43).op(0x1D); // o = {x: 5}
    // ASSetPropFlags(o, "x", 1024): x exists only from version 7 on
    code.push(1024.0).push("x").get_variable("o").push(3.0).push("ASSetPropFlags").op(0x3D);
    code.op(0x17);
    code.get_variable("o").push("x").op(0x4E).trace();
    code.push("x").push(1.0).get_variable("o").push("isPropertyEnumerable").op(0x52).trace();
    EXPECT_EQ(run_actions(code, 6), (std::vector<std::string>{"undefined", "true"}));
    EXPECT_EQ(run_actions(code, 5), (std::vector<std::string>{"undefined", "undefined"}));
}

TEST(Actions, SubstrWithANegativeCountCountsBackFromTheEnd) {
    struct Case {
        double start, count;
        std::string expected;
    };
    std::vector<Case> cases = {
        {-5, -4, "BC"}, {-5, -2, "BCDE"}, {-5, -1, ""}, {-3, -4, "DE"},
        {-3, -3, ""},   {0, -1, "ABCDE"}, {1, 2, "BC"}, {-10, -7, ""},
    };
    for (const Case& c : cases) {
        Actions code;
        code.push(c.count).push(c.start).push(2.0).push("ABCDEF").push("substr").op(0x52);
        code.trace();
        EXPECT_EQ(run_actions(code), std::vector<std::string>{c.expected})
            << c.start << ":" << c.count;
    }
}

TEST(Actions, FromCharCodeWrapsTo16BitsAndStopsAtAZeroCharacter) {
    Actions code;
    code.push(67.0).push(0.0).push(65602.0).push(65.0).push(4.0); // 65, 65536 + 66, 0, 67
    code.get_variable("String").push("fromCharCode").op(0x52).trace();
    EXPECT_EQ(run_actions(code, 6), std::vector<std::string>{"AB"});
}

TEST(Actions, SliceWorksInEveryVersionAndGivesUndefinedWithoutAStart) {
    Actions code;
    code.push(-2.0).push(1.0).push(2.0).push("Hello").push("slice").op(0x52).trace();
    code.push(0.0).push("Hello").push("slice").op(0x52).trace();
    for (int version : {5, 6, 7, 8})
        EXPECT_EQ(run_actions(code, version), (std::vector<std::string>{"el", "undefined"}))
            << "version " << version;
}
