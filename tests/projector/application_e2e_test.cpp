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
    // With quit set, the frame's action runs FSCommand:quit so the projector exits on its own.
    // Without it, the movie keeps the process alive until a signal or a window close.
    SwfWriter w;
    if (quit) w.do_action(Actions().get_url("FSCommand:quit", ""));
    w.show_frame();
    return w.finish();
}

std::string description() {
    // Extract mode with a single movie, with init.kps run as the INITIALIZE script.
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
        // Both files are rewritten and the projector repacked on each call, so one test can run
        // several scripts in the same fixture.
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
    // This movie never quits, so the test ends the process itself with SIGTERM.
    fx.write("movie.swf", movie(false));
    // tick counts its calls. stop is set up by object and method name, so `this` is stopper and
    // runs counts its calls. finish clears its own timer, so it traces once. The 60000 ms timer is
    // still pending when the process is signalled.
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
    // finish is only scheduled once stop has cleared both timers, so done marks the point after
    // which no tick may appear.
    ASSERT_TRUE(p.wait_for_output("done", 10s));
    // The extra 100 ms gives a tick that wrongly survived the clear time to print after done.
    std::this_thread::sleep_for(100ms);
    p.signal(SIGTERM);
    ProjectorRun r = p.finish(10s);
    // SIGTERM with a timer still pending is expected to give exit status 0.
    EXPECT_EQ(r.status, 0) << r.err;

    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    // setInterval returns increasing ids for a function, or an object plus method name, with a
    // numeric interval. It returns undefined for a non-function, a number in the method-name
    // place, or a non-numeric interval. Clearing an unknown id also returns undefined.
    EXPECT_EQ(line, "true,true,undefined,undefined,undefined,undefined");
    int ticks = 0;
    // The loop stops at the first line not starting with "a ", which must be stop's trace. Each
    // tick carries 1 and 'two' and a count rising by one.
    while (std::getline(lines, line) && line.rfind("a ", 0) == 0)
        EXPECT_EQ(line, "a 1 two " + std::to_string(++ticks));
    // stop returns early until ticks reaches 3, so at least three ticks come first.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(line.rfind("stopped b! ", 0), 0u) << line; // called as a method of the target
    std::getline(lines, line);
    EXPECT_EQ(line, "done " + std::to_string(ticks)); // nothing ticked after the clear
    // Nothing may follow done; a late tick, stop or second finish would show here.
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
    // cmdItems gives back the four arguments, with the quotes of 'c' removed. The last 16
    // characters of cmdLine show 'c' d 'say "hi"', the single-quoted form the line is rebuilt in,
    // and the line starts with the executable's name.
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
    // Only the traces before the first file, after null, and after the failed open reach stdout. A
    // folder that does not exist leaves output on stdout.
    EXPECT_EQ(r.out, "before\nafter\nstill here\n");
    // Despite its text, the first file keeps its line; opening the next file only moves output
    // away from it.
    EXPECT_EQ(read_file(exe.parent_path() / "first.txt"), "lost when the next file opens\r\n");
    // trace joins its arguments without separators ('one' + 2 + ' three'), and trace() writes an
    // empty line. Each line ends in CR LF.
    EXPECT_EQ(read_file(exe.parent_path() / "trace.txt"), "one2 three\r\n\r\n");
    // A file still open when the projector exits holds its line.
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
    // writeProfile returns undefined, even when its value is missing. Section and key match
    // regardless of case.
    EXPECT_EQ(w.out, "undefined\nundefined\nAnn Lee\n");
    ProjectorRun r = run("trace(readProfile('Prefs', 'name') + '|' + readProfile('Prefs', "
                         "'count') + '|' + typeof readProfile('Prefs', 'empty') + '|' + "
                         "typeof readProfile('Prefs', 'x') + '|' + typeof readProfile(1, 2));\n");
    // A second process reads the values back: the number comes back as 42, while the empty string,
    // the missing value and non-string arguments all read as undefined.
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
    // getAppDir ends in '/', getExeName is that directory plus proj, and the single movie path
    // ends in movie.swf. setBasePath with no argument gives the app directory, and a missing
    // folder leaves it unchanged. onGetMovie accepts only a function.
    EXPECT_EQ(r.out, "/ true\n1 movie.swf\ntrue\ntrue\n"
                     "[object Application] [object Application] false undefined undefined\n"
                     "undefined\nfunction\n");
}

// onGetMovie chooses the movie when it returns true and leaves a string `value`; otherwise the
// movie list does.
TEST_F(ApplicationTest, OnGetMovieChoosesTheMovie) {
    // other.swf traces its own line, so the output tells which movie ran.
    SwfWriter other;
    other.do_action(Actions().trace("other movie").get_url("FSCommand:quit", "")).show_frame();
    fx.write("other.swf", other.finish());
    struct Case {
        const char* body;
        const char* out;
    };
    // Only a true return with a string value picks other.swf. A false return, a non-string value
    // or no value at all falls back to movie.swf from the list.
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
        // Each case repacks with its own chooser, so no case depends on the one before.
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
    // The constants are plain numbers in the script's global scope, and these are their values.
    EXPECT_EQ(r.out, "65536,256,8,256,4096,0\n");
}

} // namespace
} // namespace kelpo::projector::test

namespace kelpo::projector::test {
namespace {

// The settings sub-objects read the packed settings and write them back; writes of the wrong
// kind are ignored.
TEST_F(ApplicationTest, SettingsObjectsAreLiveViewsOfTheSettings) {
    fx.write("movie.swf", movie(true));
    // The script reads the packed settings, then writes values of both right and wrong types;
    // hotKey strings are respelt when stored.
    fx.write("init.kps",
             "var A = Application, P = A.Appearance, S = A.SizeAndPos, I = A.Interaction,\n"
             "    B = A.Behaviour;\n"
             "trace([P.caption, P.borderStyle, S.windowSize, S.pos, S.bKeepRatio, I.rBtnClk,\n"
             "       I.hotKey, B.extendContextMenu, B.bAllowExtendContextMenu].join());\n"
             "B.extendContextMenu = 0; trace(B.extendContextMenu);\n"
             "P.windowShape = 'round'; trace(P.windowShape + ' ' + typeof P.windowShape);\n"
             "P.windowShape = 1; trace(P.windowShape);\n"
             "I.hotKey = 'ctrl+alt+f12'; trace(I.hotKey);\n"
             "I.hotKey = 'shift+num 3'; trace(I.hotKey);\n"
             "I.hotKey = 'home'; trace(I.hotKey);\n"
             "P.caption = 'Renamed'; P.caption = 7; P.borderStyle = 'x'; S.pos = null;\n"
             "S.setCustomSizeAndPos(10, 20, 300, 200); S.setCustomSize(1);\n"
             "trace([P.caption, P.borderStyle, S.windowSize, S.pos].join());\n"
             "I.bDisableCursor = true; B.bAlwaysOnTop = true; B.bShowInSystemTray = true;\n"
             "trace([I.bDisableCursor, B.bAlwaysOnTop, B.bShowInSystemTray].join());\n"
             "trace([P, S, I, B, typeof A.SysTray, typeof A.dragdrop].join());\n");
    // The [settings] section supplies the values the first trace reads back.
    exe = fx.pack("[project]\nid = KelpoTest/Application\n[settings]\ncaption = Packed\n"
                  "borderStyle = $BSSINGLE\nwindowSize = $SSPERCENT\nheight = 50\npos = 4\n"
                  "bKeepRatio = true\nrBtnClk = $RBCONTEXTMENU\nhotKey = CTRL+Q\n"
                  "extendContextMenu = $CMABOUT | $CMFLASHPLAY\n[movies]\nmode = extract\n"
                  "movie = movie.swf\n[scripts]\nINITIALIZE = init.kps\n");
    ProjectorRun r = run_projector(exe, {}, fx.environment());
    EXPECT_EQ(r.status, 0) << r.err;
    // Wrong-typed writes such as caption = 7 and borderStyle = 'x' keep the earlier value.
    // windowShape keeps the type it is given, and hotKey is respelt with capitals. Reading SysTray
    // or dragdrop prints a warning on stdout and yields undefined.
    EXPECT_EQ(r.out, "Packed,16,4,4,true,1,CTRL+Q,272,true\n272\nround string\n1\n"
                     "CTRL+ALT+F12\nSHIFT+Num 3\nHome\nRenamed,16,3,9\ntrue,true,4096\n"
                     "Warning: using undefined property \"dragdrop\"\n"
                     "Warning: using undefined property \"SysTray\"\n"
                     "[object Appearance],[object SizeAndPos],[object Interaction],"
                     "[object Behaviour],undefined,undefined\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ApplicationTest, OnMovieLoadedIsCalledWithThePath) {
    ProjectorRun r = run("function loaded(path) {\n"
                         "  trace('loaded ' + path.substring(path.lastIndexOf('/') + 1));\n"
                         "}\n"
                         "function fails() { throw 'bad'; }\n"
                         "Application.onGetFlashPlayer = fails;\n"
                         "Application.onMovieLoaded = 3; trace(typeof Application.onMovieLoaded);\n"
                         "Application.onMovieLoaded = loaded;\n"
                         "trace(Application.onGetFlashPlayer == fails);\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Assigning 3 to onMovieLoaded is ignored, and the throwing onGetFlashPlayer is kept without
    // disturbing output, stderr or exit status. onMovieLoaded then receives the movie's path.
    EXPECT_EQ(r.out, "undefined\ntrue\nloaded movie.swf\n");
    EXPECT_EQ(r.err, "");
}

// Carried scripts run by name in the current engine; an unknown name runs nothing.
TEST_F(ApplicationTest, InvokeRunsACarriedScript) {
    fx.write("movie.swf", movie(true));
    fx.write("init.kps", "var seen = 'init';\n"
                         "trace(typeof invoke('Other'));\n"
                         "trace(typeof invoke('NoSuchScript') + ' ' + typeof invoke(5));\n");
    fx.write("other.kps", "trace('other sees ' + seen);\n");
    // OTHER lands in the [scripts] section that description() ends with.
    exe = fx.pack(description() + "OTHER = other.kps\n");
    ProjectorRun r = run_projector(exe, {}, fx.environment());
    EXPECT_EQ(r.status, 0) << r.err;
    // invoke('Other') reaches the script packed as OTHER, so names match regardless of case. It
    // runs in the same engine and sees init's global seen. All three invoke calls return
    // undefined.
    EXPECT_EQ(r.out, "other sees init\nundefined\nundefined undefined\n");
}

// Without an archive, additional files are beside the executable; with one, they are unpacked
// into the private temp directory on first use.
TEST_F(ApplicationTest, GetAdditionalFileFindsFilesBesideOrInTheArchive) {
    fx.write("movie.swf", movie(true));
    fx.write("init.kps",
             "var f = getAdditionalFile('docs\\\\notes.txt');\n"
             "trace(f == null ? 'null' : f.substring(f.length - 14));\n"
             "trace(f == null ? '' : f.indexOf('/_extra/') > 0 ? 'archive' :\n"
             "      f == getAppDir() + 'docs/notes.txt' ? 'beside' : f);\n"
             "trace((getAdditionalFile('none.txt') === null) + ' ' + typeof getAdditionalFile() +\n"
             "      ' ' + (getAdditionalFile('docs/../../proj') === null));\n"
             "Application.setBasePath('attachments');\n"
             "var b = Application.getBasePath();\n"
             "trace(b == 'file://' + getAppDir() ? 'app dir' : b.substring(b.length - 7));\n");
    // In the first run there is no archive and no docs folder beside the executable.
    exe = fx.pack(description());
    ProjectorRun none = run_projector(exe, {}, fx.environment());
    // getAdditionalFile with no argument is undefined, and a path leading out of the directory is
    // null with a report on stderr. The missing attachments folder leaves the app directory as the
    // base path.
    EXPECT_EQ(none.out, "null\n\ntrue undefined true\napp dir\n");
    EXPECT_NE(none.err.find("leads out of its directory"), std::string::npos) << none.err;
    fs::create_directories(fx.dir() / "docs");
    // notes.txt now exists beside the executable and is found there; 14 is the length of
    // docs/notes.txt.
    fx.write("docs/notes.txt", "beside");
    ProjectorRun beside = run_projector(exe, {}, fx.environment());
    EXPECT_EQ(beside.out, "docs/notes.txt\nbeside\ntrue undefined true\napp dir\n");

    fs::create_directories(fx.dir() / "extra/docs");
    fx.write("extra/docs/notes.txt", "archived");
    // additionalFiles = extra packs the extra folder as the archive, so the file now comes from
    // _extra.
    exe = fx.pack("[project]\nid = KelpoTest/Application\nadditionalFiles = extra\n"
                  "[movies]\nmode = extract\nmovie = movie.swf\n[scripts]\nINITIALIZE = init.kps\n",
                  "archived");
    ProjectorRun archived = run_projector(exe, {}, fx.environment());
    // With the archive, setBasePath('attachments') yields a path ending in _extra/.
    EXPECT_EQ(archived.out, "docs/notes.txt\narchive\ntrue undefined true\n_extra/\n");
}

TEST_F(ApplicationTest, WindowMembersReachTheFrameAndThePlayerWindow) {
    fx.write("movie.swf", movie(false));
    // The work runs from a timer, so the main window exists by then. The timer is cleared first,
    // so the work runs only once.
    fx.write("init.kps",
             "var A = Application;\n"
             "function later() {\n"
             "  A.clearInterval(timer);\n"
             "  var w = getMainWnd();\n"
             "  trace(typeof w + ' ' + (w > 0) + ' ' + (getMainWnd() == w));\n"
             "  A.captureMouse = true; var on = A.captureMouse;\n"
             "  A.captureMouse = false; trace(on + ' ' + A.captureMouse);\n"
             "  A.setFocus = true; trace(typeof A.setFocus);\n"
             "  A.cursor = 'hide'; A.cursor = 'HIDE'; A.cursor = getAppDir() + 'arrow.png';\n"
             "  A.cursor = 'no-such.cur'; A.cursor = null; A.cursor = 5; trace(typeof A.cursor);\n"
             "  A.setDragRegion(0, 0, 20.5, 10); A.setDragRegion('round');\n"
             "  A.setDragRegion('../x'); A.setDragRegion();\n"
             "  trace(typeof A.about() + ' ' + processMsg());\n"
             "  setWindowless('round'); trace(A.Appearance.windowShape);\n"
             "  setWindowless(1); trace(A.Appearance.windowShape);\n"
             "  setWindowless(); trace(A.Appearance.windowShape);\n"
             "  A.Appearance.icon = getAppDir() + 'arrow.png';\n"
             "  A.sendMessage(w, 0x10);\n" // WM_CLOSE ends the projector
             "}\n"
             "var timer = A.setInterval(later, 50);\n"
             "trace(typeof getMainWnd());\n");
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'}; // not a whole image: it does not load
    fx.write("arrow.png", png);
    ProjectorRun r = run_projector(fx.pack(description()), {}, fx.environment());
    EXPECT_EQ(r.status, 0) << r.err;
    // getMainWnd is a positive number that stays the same between calls, and captureMouse reads
    // back what was set. Every cursor assignment leaves nothing readable, and setWindowless with
    // no argument sets windowShape to 0.
    EXPECT_EQ(r.out, "number\nnumber true true\ntrue false\nboolean\nundefined\n"
                     "undefined true\nround\n1\n0\n");
    // Offscreen, Qt says that it cannot grab the mouse; nothing else is reported.
    std::string err = r.err;
    // Erases every copy of the 48-character line, newline included, before requiring stderr to be
    // empty.
    for (size_t at;
         (at = err.find("This plugin does not support grabbing the mouse\n")) != std::string::npos;)
        err.erase(at, 48);
    EXPECT_EQ(err, "");
}

TEST_F(ApplicationTest, AssociateWritesADesktopEntryAndAMimeType) {
    ProjectorRun r = run("Application.associate('.kdoc', 'Acme.Document');\n"
                         "Application.associate('', 'Nothing');\n"
                         "trace(typeof Application.associate(1, 2));\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "undefined\n");
    fs::path data = fx.dir() / "data";
    // The file name lowercases the type name and adds the kelpo- prefix.
    std::string entry = read_file(data / "applications/kelpo-acme.document.desktop");
    // The Exec line quotes the executable path and passes the file as %f.
    EXPECT_NE(entry.find("Exec=\"" + exe.string() + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-kelpo-acme.document;\n"), std::string::npos);
    EXPECT_NE(read_file(data / "mime/packages/kelpo-acme.document.xml").find("*.kdoc"),
              std::string::npos);
    // An empty extension writes no desktop entry.
    EXPECT_FALSE(fs::exists(data / "applications/kelpo-nothing.desktop"));
}

} // namespace
} // namespace kelpo::projector::test
