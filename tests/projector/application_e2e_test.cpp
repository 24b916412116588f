// Application end to end: carried scripts in packed projectors run offscreen use its
// interval timers, command line, trace file, profile and folders.
#include "tests/player/swf_writer.h"
#include "tests/projector/projector_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelpo::projector::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using player::testing::Actions;
using player::testing::SwfWriter;

// A one-frame movie that quits, or one that keeps running.
std::vector<uint8_t> movie(bool quit) {
    SwfWriter w;
    if (quit) w.do_action(Actions().get_url("FSCommand:quit", ""));
    w.show_frame();
    return w.finish();
}

std::string description() {
    return "[project]\nid = KelpoTest/Application\n[movies]\nmode = extract\nmovie = "
           "movie.swf\n[scripts]\nINITIALIZE = init.kps\n";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ApplicationTest : public ::testing::Test {
  protected:
    // Packs `init` as the initialisation script with a movie that quits, and runs it.
    ProjectorRun run(const std::string& init, const std::vector<std::string>& args = {}) {
        fx.write("movie.swf", movie(true));
        fx.write("init.kps", init);
        exe = fx.pack(description());
        return run_projector(exe, args, fx.environment());
    }
    ProjectorFixture fx;
    fs::path exe;
};

// One timer ticks with its extra arguments; a second, calling a method, clears both from
// inside its own call and goes on using its arguments; a last one shows the first stopped.
TEST_F(ApplicationTest, IntervalsCallWithExtraArgumentsUntilCleared) {
    fx.write("movie.swf", movie(false));
    fx.write("init.kps",
             "var ticks = 0, last = 0;\n"
             "function tick(x, y) { ticks++; trace('a ' + x + ' ' + y + ' ' + ticks); }\n"
             "function finish() { Application.clearInterval(last); trace('done ' + ticks); }\n"
             "function stop(tag, more) {\n"
             "  this.runs++;\n"
             "  if (ticks < 3) return;\n"
             "  Application.clearInterval(a);\n"
             "  Application.clearInterval(b);\n"
             "  trace('stopped ' + tag + more + ' ' + this.runs);\n"
             "  last = Application.setInterval(finish, 150);\n"
             "}\n"
             "var stopper = new Object(); stopper.runs = 0; stopper.stop = stop;\n"
             "var a = Application.setInterval(tick, 10, 1, 'two');\n"
             "var b = Application.setInterval(stopper, 'stop', 15, 'b', '!');\n"
             "Application.setInterval(finish, 60000); // still running at the end\n"
             "trace([a > 0, b > a, typeof Application.setInterval(1, 10),\n"
             "       typeof Application.setInterval(stopper, 10),\n"
             "       typeof Application.setInterval(tick, 'x'),\n"
             "       typeof Application.clearInterval(123456)].join());\n"
             "true;\n");
    ProjectorProcess p(fx.pack(description()), {}, fx.environment());
    ASSERT_TRUE(p.wait_for_output("done", 10s));
    std::this_thread::sleep_for(100ms);
    p.signal(SIGTERM);
    ProjectorRun r = p.finish(10s);
    EXPECT_EQ(r.status, 0) << r.err;

    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "true,true,undefined,undefined,undefined,undefined");
    int ticks = 0;
    while (std::getline(lines, line) && line.rfind("a ", 0) == 0)
        EXPECT_EQ(line, "a 1 two " + std::to_string(++ticks));
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(line.rfind("stopped b! ", 0), 0u) << line; // called as a method of the target
    std::getline(lines, line);
    EXPECT_EQ(line, "done " + std::to_string(ticks)); // nothing ticked after the clear
    EXPECT_FALSE(std::getline(lines, line)) << line;
    EXPECT_EQ(r.err, "");
}

TEST_F(ApplicationTest, CommandLineItemsFollowTheQuotes) {
    ProjectorRun r = run("trace(Application.cmdItems.join('|'));\n"
                         "var line = Application.cmdLine;\n"
                         "trace(line.substring(line.length - 16));\n"
                         "trace(line.indexOf(getExeName()) == 0);\n",
                         {"a b", "'c'", "d", "say \"hi\""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a b|c|d|say \"hi\"\n'c' d 'say \"hi\"'\ntrue\n");
}

TEST_F(ApplicationTest, TraceToFileTakesTheTraceOutputWithCrLfLines) {
    ProjectorRun r = run("trace('before');\n"
                         "Application.traceToFile(getAppDir() + 'first.txt');\n"
                         "trace('lost when the next file opens');\n"
                         "Application.traceToFile(getAppDir() + 'trace.txt');\n"
                         "trace('one', 2, ' three'); trace();\n"
                         "Application.traceToFile(null);\n"
                         "trace('after');\n"
                         "Application.traceToFile(getAppDir() + 'no/such/folder/t.txt');\n"
                         "trace('still here');\n"
                         "Application.traceToFile(getAppDir() + 'last.txt');\n"
                         "trace('open at the end');\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "before\nafter\nstill here\n");
    EXPECT_EQ(read_file(exe.parent_path() / "first.txt"), "lost when the next file opens\r\n");
    EXPECT_EQ(read_file(exe.parent_path() / "trace.txt"), "one2 three\r\n\r\n");
    EXPECT_EQ(read_file(exe.parent_path() / "last.txt"), "open at the end\r\n");
}

TEST_F(ApplicationTest, ProfileStringsOutliveTheProcess) {
    ProjectorRun w = run("trace(typeof readProfile('Prefs', 'name'));\n"
                         "writeProfile('Prefs', 'name', 'Ann Lee');\n"
                         "writeProfile('Prefs', 'count', 42);\n"
                         "writeProfile('Prefs', 'empty', '');\n"
                         "trace(typeof writeProfile('Prefs', 'x'));\n"
                         "trace(readProfile('prefs', 'NAME'));\n");
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, "undefined\nundefined\nAnn Lee\n");
    ProjectorRun r = run("trace(readProfile('Prefs', 'name') + '|' + readProfile('Prefs', "
                         "'count') + '|' + typeof readProfile('Prefs', 'empty') + '|' + "
                         "typeof readProfile('Prefs', 'x') + '|' + typeof readProfile(1, 2));\n");
    EXPECT_EQ(r.out, "Ann Lee|42|undefined|undefined|undefined\n");
}

TEST_F(ApplicationTest, FoldersMoviesAndTheObjectItself) {
    ProjectorRun r =
        run("var dir = getAppDir();\n"
            "trace(dir.charAt(dir.length - 1) + ' ' + (getExeName() == dir + 'proj'));\n"
            "var m = getMovies();\n"
            "trace(m.length + ' ' + (m[0].substring(m[0].length - 9)));\n"
            "Application.setBasePath();\n"
            "trace(Application.getBasePath() == 'file://' + dir);\n"
            "Application.setBasePath('/no/such/folder');\n"
            "trace(Application.getBasePath() == 'file://' + dir);\n"
            "trace(Application + ' ' + new Application() + ' ' + Application.isScr + ' ' +\n"
            "      Application.traceWnd + ' ' + typeof Application.onGetMovie);\n"
            "Application.onGetMovie = 5; trace(typeof Application.onGetMovie);\n"
            "function chooser() {}\n"
            "Application.onGetMovie = chooser; trace(typeof Application.onGetMovie);\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "/ true\n1 movie.swf\ntrue\ntrue\n"
                     "[object Application] [object Application] false undefined undefined\n"
                     "undefined\nfunction\n");
}

// onGetMovie chooses the movie when it returns true and leaves a string `value`; otherwise the
// movie list does.
TEST_F(ApplicationTest, OnGetMovieChoosesTheMovie) {
    SwfWriter other;
    other.do_action(Actions().trace("other movie").get_url("FSCommand:quit", "")).show_frame();
    fx.write("other.swf", other.finish());
    struct Case {
        const char* body;
        const char* out;
    };
    const Case cases[] = {
        {"o.value = getAppDir() + 'other.swf'; return true;", "other movie\n"},
        {"o.value = getAppDir() + 'other.swf'; return false;", "list movie\n"},
        {"o.value = 7; return true;", "list movie\n"},
        {"return true;", "list movie\n"},
    };
    SwfWriter list;
    list.do_action(Actions().trace("list movie").get_url("FSCommand:quit", "")).show_frame();
    fx.write("movie.swf", list.finish());
    for (const Case& c : cases) {
        fx.write("init.kps", std::string("function choose(o) { ") + c.body +
                                 " }\nApplication.onGetMovie = choose;\n");
        ProjectorRun r = run_projector(fx.pack(description()), {}, fx.environment());
        EXPECT_EQ(r.status, 0) << c.body << r.err;
        EXPECT_EQ(r.out, c.out) << c.body;
    }
}

TEST_F(ApplicationTest, SettingsConstantsAreGlobals) {
    ProjectorRun r = run("trace([$BSHIDETASKBUTTON, $SMSTRETCHFIT, $ASBOTTOMRIGHT, "
                         "$KPDISABLEWINDOWKEYS, $CMHELP, $WSRECTANGLE].join());\n");
    EXPECT_EQ(r.out, "65536,256,8,256,4096,0\n");
}

} // namespace
} // namespace kelpo::projector::test
