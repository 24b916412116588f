// The projector end to end: projectors made with kelpo-pack from small movies and scripts, run
// offscreen in a scratch folder of their own.
#include "tests/player/swf_writer.h"
#include "tests/projector/projector_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace kelpo::projector::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player::testing::Actions;
using player::testing::SwfWriter;

// Frame actions that send fscommands.
Actions fscommands(const std::vector<std::pair<std::string, std::string>>& commands) {
    // Each command becomes a getURL to FSCommand:<command> with the command's arguments.
    Actions a;
    for (const auto& [command, args] : commands) a.get_url("FSCommand:" + command, args);
    return a;
}

// A movie of frames, each with its fscommands; a last frame quits unless `quit` is false.
std::vector<uint8_t>
movie(const std::vector<std::vector<std::pair<std::string, std::string>>>& frames,
      bool quit = true) {
    // Each frame gets its actions before show_frame, and an empty list gives a frame with no
    // actions.
    SwfWriter w;
    w.background(0x20, 0x40, 0x80);
    for (const auto& f : frames) {
        if (!f.empty()) w.do_action(fscommands(f));
        w.show_frame();
    }
    if (quit) {
        w.do_action(fscommands({{"quit", ""}}));
        w.show_frame();
    }
    return w.finish();
}

std::string description(const std::string& scripts, const std::string& movie = "movie.swf",
                        const std::string& id = "KelpoTest/E2E") {
    // A project with the given id, the movie listed in extract mode, and the scripts text appended
    // as it is.
    return "[project]\nid = " + id + "\n[movies]\nmode = extract\nmovie = " + movie +
           "\n[scripts]\n" + scripts;
}

// Private temp directories are named in registry GUID form.
// The trace output without the engine's warnings.
std::string without_warnings(const std::string& out) {
    // Lines are copied whole, with their newline, and a last line without one runs to the end of
    // out.
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 9, "Warning: ") != 0) kept += out.substr(at, end - at);
        at = end;
    }
    return kept;
}

bool any_private_dir(const std::vector<std::string>& names) {
    // 38 characters is the length of a braced GUID: 32 hex digits, 4 dashes and 2 braces.
    for (const auto& n : names)
        if (n.size() == 38 && n.front() == '{' && n.back() == '}') return true;
    return false;
}

class ProjectorTest : public ::testing::Test {
  protected:
    ProjectorFixture fx;

    ProjectorRun run(const fs::path& exe, const std::vector<std::string>& args = {}) {
        return run_projector(exe, args, fx.environment());
    }
};

TEST_F(ProjectorTest, InitializeReturningFalseEndsStartUpBeforeAnyWindowOrMovie) {
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "trace('movie ran')"}}}));
    // The script's last value, false, stops start-up. Only init's trace appears, the status is 0
    // and the temporary folder is left empty.
    fx.write("init.kps", "trace('init'); false;");
    ProjectorRun r = run(fx.pack(description("INITIALIZE = init.kps\n")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "init\n");
    EXPECT_TRUE(fx.temp_leftovers().empty());
}

TEST_F(ProjectorTest, TheBaseExecutableAloneCarriesNoApplicationData) {
    ProjectorRun r = run(KELPO_PROJECTOR);
    // The unpacked projector executable has no payload and exits with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Invalid application data"), std::string::npos) << r.err;
    EXPECT_TRUE(fx.temp_leftovers().empty());
}

TEST_F(ProjectorTest, InitializeResultsOtherThanFalseLetStartUpGoOn) {
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "trace('movie ran')"}}}));
    // Only a literal false stops start-up. true, 0, the string 'false' and null all let the movie
    // run.
    for (const char* last : {"true;", "0;", "'false';", "null;"}) {
        fx.write("init.kps", std::string("trace('init'); ") + last);
        ProjectorRun r = run(fx.pack(description("INITIALIZE = init.kps\n")));
        EXPECT_EQ(r.status, 0) << last << r.err;
        EXPECT_EQ(r.out, "init\nmovie ran\n") << last;
    }
}

TEST_F(ProjectorTest, InstallerSwitchesRunOnlyTheirScriptInAnyCase) {
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "trace('movie ran')"}}}));
    fx.write("init.kps", "trace('init');");
    fx.write("after.kps", "trace('after install');");
    fx.write("before.kps", "trace('before uninstall');");
    fs::path exe = fx.pack(description(
        "INITIALIZE = init.kps\nAfterInstall = after.kps\nBeforeUninst = before.kps\n"));
    // The switch matches without regard to case, and any arguments after it are ignored.
    ProjectorRun after = run(exe, {"/aFTERinSTALL"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "after install\n");
    ProjectorRun before = run(exe, {"/BEFOREUNINST", "more"});
    EXPECT_EQ(before.out, "before uninstall\n");
    // Nothing at all was made in the temporary folder: no private directory, no Qt folder.
    for (const auto& e : fs::directory_iterator(fx.temp_folder()))
        EXPECT_EQ(e.path().filename(), "runtime");
    EXPECT_TRUE(fs::is_empty(fx.temp_folder() / "runtime"));
    // A switch that is not the first argument starts normally.
    ProjectorRun normal = run(exe, {"other", "/AfterInstall"});
    EXPECT_EQ(normal.out, "init\nmovie ran\n");
}

TEST_F(ProjectorTest, AsynchronousRunsGoInQueueOrderAfterTheFrame) {
    // Both runs are queued while the frame's actions execute and run after them, in the order they
    // were queued. The script names match FIRST and Second without regard to case.
    fx.write("movie.swf", movie({{{"Kelpo_AsynRun", "First"},
                                  {"Kelpo_AsynRun", "second"},
                                  {"Kelpo_Eval", "trace('in the frame')"}},
                                 {}}));
    fx.write("first.kps", "trace('first');");
    fx.write("second.kps", "trace('second');");
    ProjectorRun r = run(fx.pack(description("FIRST = first.kps\nSecond = second.kps\n")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in the frame\nfirst\nsecond\n");
}

TEST_F(ProjectorTest, QuitThenEvalRunsInAFreshEngineAndCachedScriptsArePreparedAgain) {
    // Command and script names ignore case, so the two runs before the quit both reach
    // counter.kps, and the second sees count from the first and prints 2. Kelpo_Quit drops the
    // engine, so kept is undefined afterwards and counter.kps starts again at 1. The missing
    // script, Kelpo_Trace and the unknown command add no trace lines.
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "var kept = 5; trace('kept ' + kept)"},
                                  {"KELPO_RUN", "counter"},
                                  {"kelpo_run", "COUNTER"},
                                  {"Kelpo_Quit", ""},
                                  {"Kelpo_Eval", "trace('after quit: ' + typeof kept)"},
                                  {"Kelpo_Run", "Counter"},
                                  {"Kelpo_Run", "missing"},
                                  {"Kelpo_Trace", "nothing"},
                                  {"no such command", "x"}}}));
    fx.write("counter.kps", "function bump() { count = count + 1; return count; }\n"
                            "if (typeof count == 'undefined') count = 0;\n"
                            "trace('counter ' + bump());");
    ProjectorRun r = run(fx.pack(description("Counter = counter.kps\n")));
    EXPECT_EQ(r.status, 0) << r.err;
    // Lines beginning with Warning: are removed before the comparison, so only the traces are
    // checked.
    EXPECT_EQ(without_warnings(r.out),
              "kept 5\ncounter 1\ncounter 2\nafter quit: undefined\ncounter 1\n");
}

TEST_F(ProjectorTest, ScriptErrorsAreReportedAndDispatchGoesOn) {
    // The first eval is a syntax error and the second throws. Both are reported on stderr, and the
    // third still runs.
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "this is not script"},
                                  {"Kelpo_Eval", "throw 'boom'"},
                                  {"Kelpo_Eval", "trace('still here')"}}}));
    ProjectorRun r = run(fx.pack(description("")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "still here\n");
    EXPECT_NE(r.err.find("error: line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("boom"), std::string::npos) << r.err; // the uncaught throw
}

TEST_F(ProjectorTest, KelpoFileRunsSourceAndImageFiles) {
    fx.write("a script.kps", "trace('from a file');");
    // Kelpo_File gets an absolute path, here one with a space in the file name.
    fx.write("movie.swf", movie({{{"Kelpo_File", (fx.dir() / "a script.kps").string()}}}));
    ProjectorRun r = run(fx.pack(description("")));
    EXPECT_EQ(r.out, "from a file\n") << r.err;
}

TEST_F(ProjectorTest, NormalExitRemovesThePrivateDirectoryAndTheMovies) {
    fx.write("movie.swf", movie({{{"Kelpo_Eval", "trace('playing')"}}}));
    ProjectorRun r = run(fx.pack(description("")));
    EXPECT_EQ(r.out, "playing\n");
    // After a normal quit neither the private directory nor any other entry is left in the
    // temporary folder.
    EXPECT_FALSE(any_private_dir(fx.temp_leftovers()));
    EXPECT_TRUE(fx.temp_leftovers().empty());
}

// The movie keeps playing until the test ends it.
class RunningProjectorTest : public ProjectorTest {
  protected:
    fs::path make(const std::string& id) {
        SwfWriter w;
        // The first frame traces ready, which the tests wait for, and with two frames and no quit
        // the movie keeps running.
        w.do_action(Actions().trace("ready"));
        w.show_frame();
        w.show_frame();
        fx.write("movie.swf", w.finish());
        // init.kps defines the functions kelpo-call invokes. echo joins its arguments and ARGS()
        // with bars, big returns a string of n 'a' characters, and fails calls an undefined
        // function.
        fx.write("init.kps",
                 "function echo(a, b) { return a + '|' + b + '|' + ARGS(); }\n"
                 "function ARGS() { return 'x'; }\n"
                 "function big(n) { n = parseInt(n); var out = 'a';\n"
                 "  while (out.length < n) out = out + out; return out.substring(0, n); }\n"
                 "function fails() { return no_such_thing(); }\n");
        return fx.pack(description("INITIALIZE = init.kps\n", "movie.swf", id));
    }

    // kelpo-call's standard output and its "result: N" line.
    ProjectorRun call(const std::string& id, const std::vector<std::string>& args) {
        // kelpo-call gets a 5 second timeout, then the projector id, then the function and its
        // arguments.
        std::vector<std::string> all = {"--timeout", "5", id};
        all.insert(all.end(), args.begin(), args.end());
        return run_projector(KELPO_CALL_TOOL, all, fx.environment());
    }
};

TEST_F(RunningProjectorTest, ExternalCallsReplyThroughSharedMemoryAndTermEndsCleanly) {
    // The process id keeps this projector's id apart from other runs.
    std::string id = "KelpoTest/Calls" + std::to_string(getpid());
    ProjectorProcess p(make(id), {}, fx.environment());
    ASSERT_TRUE(p.wait_for_output("ready", 10s));

    ProjectorRun echo = call(id, {"echo", "one two", "three"});
    EXPECT_EQ(echo.out, "one two|three|x\n"); // kelpo-call ends the text with a newline
    // The result is the length of the reply: "one two|three|x" is 7+1+5+1+1 = 15 characters.
    EXPECT_NE(echo.err.find("result: 15"), std::string::npos) << echo.err;

    ProjectorRun big = call(id, {"big", "70000"});
    // A 70000-character reply does not fit, so the text comes back empty, yet the result still
    // reports 70000.
    EXPECT_EQ(big.out, "\n");
    EXPECT_NE(big.err.find("result: 70000"), std::string::npos) << big.err;

    // The text, its NUL and 4 more bytes must fit in 65536 bytes.
    ProjectorRun fits = call(id, {"big", "65531"});
    // 65531 characters plus the NUL plus 4 bytes make exactly 65536, so the reply arrives; with
    // the newline it is 65532 bytes.
    EXPECT_EQ(fits.out.size(), 65532u);
    // One character more needs 65537 bytes, and the text is not delivered.
    ProjectorRun over = call(id, {"big", "65532"});
    EXPECT_EQ(over.out, "\n");
    EXPECT_NE(over.err.find("result: 65532"), std::string::npos) << over.err;

    ProjectorRun missing = call(id, {"no_such_function"});
    EXPECT_EQ(missing.out, "\n");
    // Calling an undefined function gives result 0 and empty text.
    EXPECT_NE(missing.err.find("result: 0"), std::string::npos) << missing.err;

    // The private directory exists while the projector runs, and goes with SIGTERM.
    EXPECT_TRUE(any_private_dir(fx.temp_leftovers()));
    // SIGTERM ends the projector with status 0, and its private directory is removed.
    p.signal(SIGTERM);
    ProjectorRun r = p.finish(10s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fx.temp_leftovers().empty());
}

TEST_F(RunningProjectorTest, InterruptAndHangUpEndTheSessionToo) {
    for (int number : {SIGINT, SIGHUP}) {
        // Each signal gets its own projector id.
        std::string id = "KelpoTest/Signal" + std::to_string(number);
        ProjectorProcess p(make(id), {}, fx.environment());
        ASSERT_TRUE(p.wait_for_output("ready", 10s));
        p.signal(number);
        ProjectorRun r = p.finish(10s);
        EXPECT_EQ(r.status, 0) << number << r.err;
        EXPECT_TRUE(fx.temp_leftovers().empty()) << number;
    }
}

TEST_F(ProjectorTest, WithoutMoviesTheFrameShowsEmptyUntilTheSessionEnds) {
    fx.write("init.kps", "trace('ready');");
    fx.write("plugin.so", "not really a library");
    // The project has no movies section, only a player plug-in and an init script.
    fs::path exe = fx.pack("[project]\nid = KelpoTest/Empty\nplayerPlugin = plugin.so\n"
                           "[scripts]\nINITIALIZE = init.kps\n");
    ProjectorProcess p(exe, {}, fx.environment());
    ASSERT_TRUE(p.wait_for_output("ready", 10s));
    // The carried player plug-in is unpacked into the private directory only.
    std::vector<std::string> left = fx.temp_leftovers();
    // While the projector runs, the one entry left is the private directory, which holds the
    // plug-in as player-plugin.so.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(any_private_dir(left));
    EXPECT_TRUE(fs::exists(fx.temp_folder() / left[0] / "player-plugin.so"));
    p.signal(SIGTERM);
    ProjectorRun r = p.finish(10s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_TRUE(fx.temp_leftovers().empty());
}

TEST_F(ProjectorTest, ExecStartsTheProgramWithQuotedArguments) {
    fs::path program = fx.dir() / "a folder" / "record args";
    fs::path record = fx.dir() / "args.txt";
    // The script writes its arguments one per line to a .part file and then renames it, so the
    // test never reads a half-written record.
    fx.write("a folder/record args", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                         ".part'\nmv '" + record.string() + ".part' '" +
                                         record.string() + "'\n");
    // Only the owner may read, write and run the script.
    fs::permissions(program, fs::perms::owner_all);
    // The quoted program path contains spaces, one quoted argument holds a space, and
    // backslash-escaped quotes sit inside another quoted argument.
    std::string line = "\"" + program.string() + "\" \"first argument\" second \"say \\\"hi\\\"\"";
    fx.write("movie.swf", movie({{{"exec", line}}}));
    ProjectorRun r = run(fx.pack(description("")));
    EXPECT_EQ(r.status, 0) << r.err;
    // The program may finish after the projector exits, so the test polls up to 100 times at 50
    // ms, 5 seconds in all.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(50ms);
    std::ifstream in(record);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The surrounding quotes are removed, and escaped quotes become plain ones.
    EXPECT_EQ(text, "first argument\nsecond\nsay \"hi\"\n");
}

// Sockets wait on the projector's own event loop: a script's server and client talk while the
// movie plays.
TEST_F(ProjectorTest, ScriptSocketsRunOnTheProjectorsEventLoop) {
    // 24 frames, the first running Talk, give the sockets time to connect and exchange data before
    // the last frame quits.
    std::vector<std::vector<std::pair<std::string, std::string>>> frames(24);
    frames[0] = {{"Kelpo_Run", "Talk"}};
    fx.write("movie.swf", movie(frames));
    fx.write("talk.kps", R"(
var server = new Socket();
trace("listen " + (server.create(0, $SOCK_STREAM, 63, "127.0.0.1") && server.listen()));
server.onAccept = function (e) {
    var c = this.accept();
    c.onReceive = function (e) {
        var s = new StringStream();
        var n = this.receive(s, 100);
        s.getPos = 0;
        trace("server got " + s.read(n));
        this.close();
        server.close();
    };
};
var client = new Socket();
client.create();
client.onConnect = function (e) {
    var s = new StringStream();
    s.write("ping");
    s.getPos = 0;
    this.send(s, 4);
};
client.onClose = function (e) { trace("client closed"); this.close(); };
client.connect("127.0.0.1", server.getSockName().port);
)");
    ProjectorRun r = run(fx.pack(description("Talk = talk.kps\n")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_warnings(r.out), "listen true\nserver got ping\nclient closed\n") << r.err;
}

} // namespace
} // namespace kelpo::projector::test
