// FlashPlayer and MovieClip as scripts use them, on a built-in player that plays a generated
// movie (no window: the sizes come from the test's services).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "compiler/engine.h"
#include "hostobj/app/app_services.h"
#include "tests/hostobj/app/app_test_engine.h"
#include "tests/player/swf_writer.h"

namespace kelpo::app {
namespace {

namespace fs = std::filesystem;
using player::testing::Actions;
using player::testing::SwfWriter;

// Writes the bytes unchanged in binary mode; no error is reported, so a failed write shows up
// later as a failed SetMovie or header read.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Three frames, the second labelled "second"; a clip "arr" and a clip "game" holding a clip
// "player". The first frame sets root variables and stops.
std::vector<uint8_t> test_movie(bool compressed = false) {
    // inner is a sprite of one empty frame; game places a copy of it named "player", so the
    // movie's "game.player" path has two clip levels.
    SwfWriter inner;
    inner.show_frame();
    SwfWriter game;
    game.sprite(2, inner).place(2, 1, "player").show_frame();
    SwfWriter w;
    w.sprite(1, inner).sprite(3, game);
    // /arr's property 0 reads 10 in the timeline test, which matches the 200 here at twenty units
    // per pixel.
    w.place(1, 1, "arr", 200, 400).place(3, 2, "game");
    Actions a;
    a.push("12").set_variable("score");
    a.push("1.5").set_variable("ratio");
    a.push("abc").set_variable("word");
    a.push("a,,b,c,").set_variable("list");
    a.op(0x07); // stop
    w.do_action(a).show_frame();
    w.label("second").show_frame();
    w.show_frame();
    // The compressed copy is used only by the header test, where it must report the same frame
    // rectangle, rate and frame count.
    return w.finish(compressed);
}

class FlashPlayerScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes from sharing one folder.
        dir_ = fs::temp_directory_path() / ("kelpo-fp-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        write_file(dir_ / "movie.swf", test_movie());
        // The packed copy's upper-case extension checks that getMovieInfo matches the extension
        // without regard to case.
        write_file(dir_ / "packed.SWF", test_movie(true));
        // The movie is loaded into control_ before the services exist, so main_player never hands
        // out a player without a movie.
        ASSERT_TRUE(control_.SetMovie((dir_ / "movie.swf").string())) << control_.last_error();
        AppServices services;
        // with_player_ is read on each call rather than captured, so a test can switch the player
        // off after SetUp.
        services.main_player = [this] { return with_player_ ? &control_ : nullptr; };
        // These fixed sizes give the movieToWindow arithmetic its numbers: a 550x400 movie in a
        // 1100x1000 client.
        services.movie_size = [] { return std::optional<Size>(Size{550, 400}); };
        services.client_size = [] { return std::optional<Size>(Size{1100, 1000}); };
        // The services must be installed before the engine is created, in the same order
        // AppEngineTest uses.
        set_app_services(std::move(services));
        engine_ = testing::make_app_engine(lines_);
        ASSERT_TRUE(engine_);
    }
    void TearDown() override {
        // The engine goes first, while control_ and the services it was given are still in place;
        // services are cleared so the next test starts without them.
        engine_.reset();
        set_app_services({});
        fs::remove_all(dir_);
    }

    // The script's trace lines, joined with '|'; a failed run fails the test.
    std::string run(const std::string& script) {
        lines_.clear();
        RunStatus status = engine_->run_text(script);
        EXPECT_EQ(status, RunStatus::Ok) << engine_->last_message(status);
        std::string joined;
        // A separator is added only when joined is non-empty, so an empty first line leaves no
        // leading '|' and merges with the next line.
        for (const std::string& line : lines_) joined += (joined.empty() ? "" : "|") + line;
        return joined;
    }

    fs::path dir_;
    // Members are destroyed in reverse order, so control_ also outlives engine_ if TearDown does
    // not run.
    player::PlayerControl control_;
    bool with_player_ = true;
    std::unique_ptr<Engine> engine_;
    std::vector<std::string> lines_;
};

// getVariable gives the player's text, setVariable takes only a string value and gives true, and
// the number 13 gives undefined without writing.
TEST_F(FlashPlayerScriptTest, VariablesAreReadParsedAndWrittenBack) {
    EXPECT_EQ(run("trace(FlashPlayer.getVariable('score'));"
                  "trace(FlashPlayer.setVariable('score', '13'));"
                  "trace(FlashPlayer.getVariable('score'));"
                  "trace(typeof FlashPlayer.getVariable('nothing'));"
                  "trace(typeof FlashPlayer.setVariable('score', 13));"),
              "12|true|13|undefined|undefined");
    // The write reached the player itself, not only the script's view of it.
    EXPECT_EQ(*control_.GetVariable("score"), "13");
    // Bound names: pulled values are parsed, member writes stay in the script until pushed.
    EXPECT_EQ(
        run("FlashPlayer.bindData('score', 'RATIO', 'word', 'missing', 5);"
            "FlashPlayer.updateData();"
            "trace(typeof FlashPlayer.score + ' ' + FlashPlayer.score);"
            "trace(typeof FlashPlayer.ratio + ' ' + FlashPlayer.Ratio);"
            "trace(typeof FlashPlayer.word + ' ' + FlashPlayer.word);"
            "trace(typeof FlashPlayer.missing);"
            "FlashPlayer.score = 40; FlashPlayer.missing = 'here';"
            "trace(FlashPlayer.getVariable('score'));"
            "FlashPlayer.updateData(false);"
            "trace(FlashPlayer.getVariable('score') + ' ' + FlashPlayer.getVariable('missing'));"
            "FlashPlayer.unbindData('score'); trace(typeof FlashPlayer.score);"
            "FlashPlayer.unbindAll(); trace(typeof FlashPlayer.word);"),
        "number 13|number 1.5|string abc|undefined|13|40 here|"
        "Warning: using undefined property \"score\"|undefined|"
        "Warning: using undefined property \"word\"|undefined");
}

TEST_F(FlashPlayerScriptTest, MovieClipsWalkDottedBoundNames) {
    // Binding a dotted name makes each prefix a MovieClip member (game, then game.player). A name
    // the movie lacks (game.level) stays undefined, a member that is not bound (g.other) is never
    // pushed, and unbinding every name under game removes game itself.
    EXPECT_EQ(run("FlashPlayer.setVariable('game.player.name', 'Ann');"
                  "FlashPlayer.bindData('game.player.name', 'game.level');"
                  "FlashPlayer.updateData(1);"
                  "var g = FlashPlayer.game;"
                  "trace(g + ' ' + g.player + ' ' + g.player.name + ' ' + typeof g.level);"
                  "g.player.name = 'Bob'; FlashPlayer.updateData(0);"
                  "trace(FlashPlayer.getVariable('game.player.name'));"
                  "g.other = 1; trace(FlashPlayer.getVariable('game.other'));"
                  "FlashPlayer.unbindData('game.player.name', 'game.level');"
                  "trace(typeof FlashPlayer.game + ' ' + typeof g.player);"),
              "[object MovieClip] [object MovieClip] Ann undefined|Bob|undefined|"
              "Warning: using undefined property \"game\"|"
              "Warning: using undefined property \"player\"|undefined undefined");
}

TEST_F(FlashPlayerScriptTest, ArraysAndObjectsGoBothWays) {
    // putArray itself gives undefined. getArray of 'arr' gives typed elements (1 is a number),
    // while 'list' has no length variable, so its text "a,,b,c," splits on commas with empty items
    // dropped, giving 3. getObject takes names and arrays of names, skips 7, gives the player's
    // texts unparsed (n is the string "3"), and the empty object o was not stored.
    EXPECT_EQ(run("trace(FlashPlayer.putArray('arr', [1, 'two', true, 2.5]));"
                  "FlashPlayer.setVariable('arr.length', '4');"
                  "var a = FlashPlayer.getArray('arr');"
                  "trace(a.length + ' ' + typeof a[0] + ' ' + a.join(';'));"
                  "var l = FlashPlayer.getArray('list'); trace(l.length + ' ' + l.join(';'));"
                  "trace(typeof FlashPlayer.getArray('nothing'));"
                  "FlashPlayer.putObject('game', {x: 'a', n: 3, f: false, o: {}, u: undefined});"
                  "var o = FlashPlayer.getObject('game', 'x', ['n', 'f'], 'o', 'u', 7);"
                  "trace(o.x + ' ' + o.n + ' ' + o.f + ' ' + typeof o.n + ' ' + typeof o.o);"),
              "undefined|4 number 1;two;true;2.5|3 a;b;c|undefined|"
              "Warning: using undefined property \"o\"|a 3 false string undefined");
}

TEST_F(FlashPlayerScriptTest, LongAndNegativeArrayLengthsFallBackToTheText) {
    control_.SetVariable("arr", "x,y");
    // Each of these lengths is refused, so the array falls back to splitting the text "x,y" into 2
    // elements.
    for (const char* length : {"6000", "-1", "-5000000000"}) {
        control_.SetVariable("arr.length", length);
        EXPECT_EQ(run("var a = FlashPlayer.getArray('arr'); trace(a.length + ' ' + a.join(';'));"),
                  "2 x;y")
            << length;
    }
    control_.SetVariable("arr.length", "5000"); // the longest read element by element
    // 5000 is accepted where 6000 is not, so the element-by-element read tops out between them.
    EXPECT_EQ(run("trace(FlashPlayer.getArray('arr').length);"), "5000");
    control_.SetVariable("arr.length", "many"); // no number: an empty array
    EXPECT_EQ(run("trace(FlashPlayer.getArray('arr').length);"), "0");
}

TEST_F(FlashPlayerScriptTest, ScriptsDriveTheTimelines) {
    // Frames count from 0: three frames and a movie stopped on its first give "3 0", and the label
    // "second" is on frame 1. A missing target gives false and -1, property 99 gives undefined,
    // and frameLoaded(3) is false because only frames 0 to 2 exist.
    EXPECT_EQ(run("trace(FlashPlayer.totalFrames + ' ' + FlashPlayer.currentFrame());"
                  "trace(FlashPlayer.gotoFrame(2) + ' ' + FlashPlayer.frameNum);"
                  "trace(FlashPlayer.targetGotoLabel('/', 'second') + ' ' +"
                  "      FlashPlayer.targetCurrentFrame('/') + ' ' +"
                  "      FlashPlayer.targetCurrentLabel('/'));"
                  "FlashPlayer.frameNum = 0; trace(FlashPlayer.currentFrame());"
                  "trace(FlashPlayer.play() + ' ' + FlashPlayer.isPlaying() + ' ' +"
                  "      FlashPlayer.playing);"
                  "FlashPlayer.playing = false; trace(FlashPlayer.isPlaying());"
                  "trace(FlashPlayer.targetGetProperty('/arr', 0) + ' ' +"
                  "      FlashPlayer.targetSetPropertyNum('/arr', 0, 40) + ' ' +"
                  "      FlashPlayer.targetGetPropertyNum('/arr', 0));"
                  "trace(FlashPlayer.targetSetProperty('/arr', 1, '7') + ' ' +"
                  "      FlashPlayer.targetGetProperty('/arr', 1));"
                  "trace(FlashPlayer.targetGotoFrame('/nothing', 1) + ' ' +"
                  "      FlashPlayer.targetCurrentFrame('/nothing') + ' ' +"
                  "      typeof FlashPlayer.targetGetProperty('/nothing', 0) + ' ' +"
                  "      typeof FlashPlayer.targetGetPropertyNum('/arr', 99));"
                  "trace(FlashPlayer.frameLoaded(2) + ' ' + FlashPlayer.frameLoaded(3) + ' ' +"
                  "      FlashPlayer.percentLoaded());"),
              "3 0|true 2|true 1 second|0|true true true|false|10 true 40|true 7|"
              "false -1 undefined undefined|true false 100");
}

TEST_F(FlashPlayerScriptTest, PropertiesReadAndRefuseWrongTypes) {
    // scaleMode takes only 2 here ('x' and 9 leave it), and the name 'NoBorder' sets mode 1.
    // salign 'tr' reads back as TR with alignMode 6, '#102030' reads as 1056816, which is
    // 0x102030, and 'yes' does not change menu. totalFrames keeps 3, quality2 'AutoLow' reads as
    // quality 2, and calling FlashPlayer with or without new gives the same object.
    EXPECT_EQ(
        run("FlashPlayer.scaleMode = 2; FlashPlayer.scaleMode = 'x'; FlashPlayer.scaleMode = 9;"
            "trace(FlashPlayer.scaleMode + ' ' + FlashPlayer.scale);"
            "FlashPlayer.scale = 'NoBorder'; trace(FlashPlayer.scaleMode);"
            "FlashPlayer.salign = 'tr'; trace(FlashPlayer.alignMode + ' ' + FlashPlayer.salign);"
            "FlashPlayer.bgColor = '#102030';"
            "trace(FlashPlayer.backgroundColor + ' ' + FlashPlayer.bgColor);"
            "FlashPlayer.loop = 0; FlashPlayer.menu = 'yes'; FlashPlayer.totalFrames = 9;"
            "trace(FlashPlayer.loop + ' ' + FlashPlayer.menu + ' ' + FlashPlayer.totalFrames);"
            "FlashPlayer.quality2 = 'AutoLow'; FlashPlayer.deviceFont = true;"
            "trace(FlashPlayer.quality + ' ' + FlashPlayer.deviceFont + ' ' +"
            "      (FlashPlayer.window === null) + ' ' + FlashPlayer);"
            "trace(FlashPlayer() == FlashPlayer && new FlashPlayer() == FlashPlayer);"),
        "2 exactfit|1|6 TR|1056816 #102030|false true 3|2 true true [object FlashPlayer]|"
        "true");
    // The script's last scale setting reached the player object, not only the script.
    EXPECT_EQ(control_.scale_mode, player::ScaleMode::NoBorder);
}

TEST_F(FlashPlayerScriptTest, MovieToWindowFollowsTheScaleMode) {
    // A 550x400 movie in a 1100x1000 client: show all scales by 2 with 100 pixels above; no
    // border by 2.5, 1375 wide from -137.
    EXPECT_EQ(run("var r = FlashPlayer.movieToWindow(0, 550, 0, 400);"
                  "trace(r.left + ',' + r.right + ',' + r.top + ',' + r.bottom);"
                  "FlashPlayer.scaleMode = 1; r = FlashPlayer.movieToWindow(0, 550, 0, 400);"
                  "trace(r.left + ',' + r.right + ',' + r.top + ',' + r.bottom);"
                  "r = FlashPlayer.movieToWindow('a', 10); trace(r.left + ',' + r.right);"),
              "0,1100,100,900|-137,1238,0,1000|-137,-112");
}

TEST_F(FlashPlayerScriptTest, MovieInfoComesFromTheHeader) {
    fs::path plain = dir_ / "movie.swf", packed = dir_ / "packed.SWF";
    // A file of five text bytes and a movie under a .bin name both give null below, so
    // getMovieInfo needs a movie header and a .swf extension.
    write_file(dir_ / "not a movie.swf", {'h', 'e', 'l', 'l', 'o'});
    write_file(dir_ / "movie.bin", test_movie());
    std::string script = "function show(p) { var i = FlashPlayer.getMovieInfo(p);"
                         "  if (i == null) return 'null';"
                         "  var f = i.frameSize;"
                         "  return [f.xMin, f.xMax, f.yMin, f.yMax, i.rate, i.frameCount,"
                         "          i.version, i.size].join(','); }";
    // Both copies give the same rectangle, rate 12, 3 frames and version 6; only the size field
    // differs.
    for (const fs::path& p : {plain, packed}) script += "trace(show('" + p.string() + "'));";
    // A missing file and a folder also give null, while a number instead of a path gives
    // undefined.
    script += "trace(show('" + (dir_ / "not a movie.swf").string() +
              "'));"
              "trace(show('" +
              (dir_ / "movie.bin").string() +
              "'));"
              "trace(show('" +
              (dir_ / "missing.swf").string() +
              "'));"
              "trace(show('" +
              dir_.string() +
              "'));"
              "trace(typeof FlashPlayer.getMovieInfo(5));";
    auto declared = [](const std::vector<uint8_t>& m) {
        // Reads header bytes 4 to 7 as a little-endian length, so size is what the header
        // declares, not the compressed file's length on disk.
        return std::to_string(m[4] | m[5] << 8 | m[6] << 16 | m[7] << 24);
    };
    EXPECT_EQ(run(script), "0,550,0,400,12,3,6," + declared(test_movie()) + "|0,550,0,400,12,3,6," +
                               declared(test_movie(true)) + "|null|null|null|null|undefined");
}

TEST_F(FlashPlayerScriptTest, WithoutAPlayerMethodsGiveUndefinedAndPropertiesAreNotHandled) {
    // main_player now gives nullptr: methods give undefined, player properties fall through to the
    // warnings, and a bound name still acts as an ordinary member that holds 5.
    with_player_ = false;
    EXPECT_EQ(run("trace(typeof FlashPlayer.play() + typeof FlashPlayer.getVariable('score') +"
                  "      typeof FlashPlayer.currentFrame() + typeof FlashPlayer.getArray('list') +"
                  "      typeof FlashPlayer.movieToWindow(0, 1, 0, 1));"
                  "trace(typeof FlashPlayer.totalFrames + ' ' + typeof FlashPlayer.movie);"
                  "FlashPlayer.bindData('kept'); FlashPlayer.kept = 5; trace(FlashPlayer.kept);"),
              "undefinedundefinedundefinedundefinedundefined|"
              "Warning: using undefined property \"totalFrames\"|"
              "Warning: using undefined property \"movie\"|undefined undefined|5");
}

TEST_F(FlashPlayerScriptTest, ArgumentsThatDoNotFitGiveUndefinedAndChangeNothing) {
    // Each call has an argument of the wrong type or count, or a frame too large (1e12). The loop
    // traces the index of any result that is not undefined, so the lone line "true 0 true" shows
    // none gave anything, and frame 0 shows none moved the movie.
    EXPECT_EQ(run("var f = FlashPlayer, r = [];"
                  "r.push(f.gotoFrame('2'), f.gotoFrame(), f.zoom(true), f.pan(1, 2),"
                  "  f.setZoomRect(1, 2, 3), f.loadMovie('0', 'x.swf'), f.targetGotoFrame(1, 2),"
                  "  f.targetGetProperty('/', '0'), f.targetSetPropertyNum('/', 0, '1'),"
                  "  f.getArray(1), f.putArray('arr', 'x'), f.getObject('game'),"
                  "  f.putObject('game', 5), f.frameLoaded(1.5), f.gotoFrame(1e12));"
                  "var all = true; for (var i = 0; i < r.length; i++)"
                  "  if (typeof r[i] != 'undefined') { trace(i); all = false; }"
                  "trace(all + ' ' + f.currentFrame() + ' ' + f.gotoFrame(4 / 2));"),
              "true 0 true");
    // The whole-number float above went to frame 2.
    EXPECT_EQ(control_.CurrentFrame(), 2);
}

TEST_F(FlashPlayerScriptTest, BoundValuesSurviveCollections) {
    // The 200000 throwaway objects are there to set off collections; the bound object must stay
    // reachable through the bindings alone.
    EXPECT_EQ(run("FlashPlayer.bindData('keep.me');"
                  "FlashPlayer.keep.me = {text: 'still here'};"
                  "var junk; for (var i = 0; i < 200000; i++) junk = {n: i, s: 'x' + i};"
                  "trace(FlashPlayer.keep.me.text);"),
              "still here");
}

} // namespace
} // namespace kelpo::app
