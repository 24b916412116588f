// FlashPlayer and MovieClip end to end: projectors made with kelpo-pack whose movies hand
// their variables and timeline to carried scripts, run offscreen.
#include "tests/player/swf_writer.h"
#include "tests/projector/projector_process.h"

#include <gtest/gtest.h>

namespace kelpo::projector::test {
namespace {

namespace fs = std::filesystem;
using player::testing::Actions;
using player::testing::SwfWriter;

// Builds a getURL action whose FSCommand: target asks the projector to run the carried script with
// that name.
Actions run_script(const std::string& name) {
    return Actions().get_url("FSCommand:Kelpo_Run", name);
}
// The quit FSCommand, which ends the projector run.
Actions quit() {
    return Actions().get_url("FSCommand:quit", "");
}

// A pack description with one extracted movie, movie.swf, and the given lines appended under
// [scripts].
std::string description(const std::string& scripts) {
    return "[project]\nid = KelpoTest/FlashPlayer\n[movies]\nmode = extract\nmovie = movie.swf\n"
           "[scripts]\n" +
           scripts;
}

class FlashPlayerProjectorTest : public ::testing::Test {
  protected:
    // Packs the description from the fixture and runs the result with no arguments in the
    // fixture's environment.
    ProjectorRun run(const std::string& scripts) {
        return run_projector(fx.pack(description(scripts)), {}, fx.environment());
    }
    ProjectorFixture fx;
};

// The movie sets score, ratio and player as strings, then runs Compute. The typeof result of
// number shows that updateData() brought the bound values in converted: 12 * 2 + 1.5 = 25.5. After
// updateData(false), the next frame traces total, along with greeting, which was set directly.
TEST_F(FlashPlayerProjectorTest, ScriptsReadTheMoviesVariablesAndWriteResultsBack) {
    SwfWriter w;
    Actions first;
    first.push("12").set_variable("score");
    first.push("1.5").set_variable("ratio");
    first.push("Ann").set_variable("player");
    w.do_action(first).do_action(run_script("Compute")).show_frame();
    // The next frame shows what the script left in the movie.
    Actions second;
    second.get_variable("total").trace().get_variable("greeting").trace();
    w.do_action(second).show_frame();
    w.do_action(quit()).show_frame();
    fx.write("movie.swf", w.finish());
    fx.write("compute.kps",
             "FlashPlayer.bindData('score', 'ratio', 'total');\n"
             "FlashPlayer.updateData();\n"
             "FlashPlayer.total = FlashPlayer.score * 2 + FlashPlayer.ratio;\n"
             "FlashPlayer.updateData(false);\n"
             "FlashPlayer.setVariable('greeting', 'hello ' + FlashPlayer.getVariable('player'));\n"
             "trace(typeof FlashPlayer.score + ' ' + FlashPlayer.total);\n");
    ProjectorRun r = run("Compute = compute.kps\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "number 25.5\n25.5\nhello Ann\n") << r.err;
}

TEST_F(FlashPlayerProjectorTest, ScriptsDriveTheTimelineAndReadPropertiesByPath) {
    SwfWriter clip;
    clip.show_frame();
    SwfWriter w;
    // The box is placed at 100 x 30 pixels given in twips (times 20), so properties 0 and 1 read
    // back 100 and 30, and property 13 reads back the name box.
    w.sprite(1, clip).place(1, 1, "box", 100 * 20, 30 * 20);
    w.do_action(run_script("Drive")).show_frame();
    w.do_action(Actions().trace("skipped")).show_frame();
    w.label("end").do_action(Actions().trace("third frame")).show_frame();
    w.do_action(quit()).show_frame();
    fx.write("movie.swf", w.finish());
    fx.write("drive.kps",
             "var f = FlashPlayer;\n"
             "trace(f.totalFrames + ' ' + f.currentFrame() + ' ' + f.isPlaying());\n"
             "trace(f.stop() + ' ' + f.isPlaying() + ' ' + f.play() + ' ' + f.playing);\n"
             "trace(f.targetGetProperty('/box', 0) + ',' + f.targetGetProperty('/box', 1) +"
             "      ' ' + f.targetGetProperty('/box', 13));\n"
             "f.targetSetPropertyNum('/box', 0, 250.5);\n"
             "trace(f.targetGetPropertyNum('/box', 0));\n"
             "trace(f.targetGotoLabel('/', 'end') + ' ' + f.currentFrame() + ' ' +"
             "      f.targetCurrentLabel('/'));\n");
    ProjectorRun r = run("Drive = drive.kps\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The frame the script went to runs its actions once the script has returned; the frame
    // in between never shows.
    EXPECT_EQ(r.out, "4 0 true\ntrue false true true\n100,30 box\n250.5\ntrue 2 end\n"
                     "third frame\n")
        << r.err;
}

// Both movies declare version 7 and five frames. The rate reads back as 30 from the 30.5 setting,
// and size is the length field from the header.
TEST_F(FlashPlayerProjectorTest, MovieInfoAgreesWithTheHeadersOfPlainAndCompressedMovies) {
    SwfWriter w(7);
    for (int i = 0; i < 5; ++i) w.show_frame();
    std::vector<uint8_t> plain = w.finish(false, 30 << 8 | 128); // 30.5 frames a second
    std::vector<uint8_t> packed = w.finish(true, 30 << 8 | 128);
    fx.write("plain.swf", plain);
    fx.write("packed.swf", packed);
    // A file that is not a movie, like one that does not exist, gives null.
    fx.write("text.swf", std::string("not a movie"));
    SwfWriter m;
    m.do_action(run_script("Info")).show_frame();
    m.do_action(quit()).show_frame();
    fx.write("movie.swf", m.finish());
    std::string dir = fx.dir().string();
    fx.write("info.kps",
             "function show(p) { var i = FlashPlayer.getMovieInfo(p);\n"
             "  if (i === null) return 'null';\n"
             "  var s = i.frameSize;\n"
             "  return [s.xMin, s.xMax, s.yMin, s.yMax, i.rate, i.frameCount, i.version,\n"
             "          i.size].join(','); }\n"
             "trace(show('" +
                 dir +
                 "/plain.swf'));\n"
                 "trace(show('" +
                 dir +
                 "/packed.swf'));\n"
                 "trace(show('" +
                 dir +
                 "/text.swf'));\n"
                 "trace(show('" +
                 dir + "/none.swf'));\n");
    // Reads the little-endian 32-bit file length at bytes 4 to 7; by the SWF format it is the
    // decompressed length for the compressed movie too.
    auto declared = [](const std::vector<uint8_t>& m) {
        return std::to_string(m[4] | m[5] << 8 | m[6] << 16 | m[7] << 24);
    };
    ProjectorRun r = run("Info = info.kps\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0,550,0,400,30,5,7," + declared(plain) + "\n0,550,0,400,30,5,7," +
                         declared(packed) + "\nnull\nnull\n")
        << r.err;
}

// Wrong argument types give undefined, and unknown target paths give -1, false or undefined; the
// movie still reaches its second frame.
TEST_F(FlashPlayerProjectorTest, BadArgumentsGiveTheFailureResultsAndThePlayGoesOn) {
    SwfWriter w;
    w.do_action(run_script("Bad")).show_frame();
    w.do_action(Actions().trace("still playing")).show_frame();
    w.do_action(quit()).show_frame();
    fx.write("movie.swf", w.finish());
    fx.write("bad.kps",
             "var f = FlashPlayer;\n"
             "trace(typeof f.gotoFrame('x') + ' ' + typeof f.getVariable(5) + ' ' +"
             "      typeof f.getArray() + ' ' + typeof f.setVariable('a'));\n"
             "trace(f.targetCurrentFrame('/nowhere') + ' ' + f.targetPlay('/nowhere') + ' ' +"
             "      typeof f.targetCurrentLabel('/nowhere') + ' ' +"
             "      typeof f.getVariable('nothing.at.all'));\n"
             "trace((f.getMovieInfo('') === null) + ' ' + typeof f.getMovieInfo());\n"
             "f.setVariable('list.length', '-3'); f.setVariable('list', 'a,b');\n"
             "trace(f.getArray('list').join(';'));\n"
             "trace(f.unknownMember === undefined);\n");
    ProjectorRun r = run("Bad = bad.kps\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // getArray('list') gives a and b here, although list.length was set to -3.
    EXPECT_EQ(r.out, "undefined undefined undefined undefined\n"
                     "-1 false undefined undefined\n"
                     "true undefined\n"
                     "a;b\n"
                     "Warning: using undefined property \"unknownMember\"\ntrue\n"
                     "still playing\n")
        << r.err;
}

// The script tool has no player window: the names are ordinary undefined variables there.
TEST(FlashPlayerScriptToolTest, TheScriptToolDoesNotKnowTheClasses) {
    // KELPO_TOOL runs the expression without a player, so both names warn as undefined variables.
    ProjectorFixture fx;
    ProjectorRun r =
        run_projector(KELPO_TOOL, {"-e", "trace(typeof FlashPlayer + ' ' + typeof MovieClip);"},
                      fx.environment());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Warning: using undefined variable \"FlashPlayer\"\n"
                     "Warning: using undefined variable \"MovieClip\"\nundefined undefined\n")
        << r.err;
}

} // namespace
} // namespace kelpo::projector::test
