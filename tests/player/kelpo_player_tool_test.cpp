/*
 * Runs the command-line player tool, found at KELPO_PLAYER_TOOL, on movies that SwfWriter builds
 * and that are written to temporary files, and checks what it prints and its exit status. run
 * collects only standard output, since standard error goes to /dev/null. write_movie puts the
 * process id in each file name, so test processes running at the same time do not share files. The
 * tests cover looping, quitting through fscommand, unreadable input and clicks on a button.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "swf_writer.h"

using namespace kelpo::player::testing;

namespace {

struct Result {
    int status;
    std::string out;
};

Result run(const std::string& args) {
    std::string command = std::string(KELPO_PLAYER_TOOL) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = pclose(pipe);
    // A tool that did not exit normally, for example one killed by a signal, reports status -1,
    // which no test expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string write_movie(const std::string& name, const Bytes& swf) {
    auto path =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".swf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
    return path.string();
}

} // namespace

TEST(KelpoPlayerTool, TracesFramesAndStopsAtQuit) {
    SwfWriter movie;
    Actions count;
    count.get_variable("n").op(0x50).set_variable("n").get_variable("n").trace();
    movie.do_action(Actions().get_variable("who").trace()).do_action(count).show_frame();
    movie.do_action(count).show_frame();
    std::string path = write_movie("counting", movie.finish());
    Result r = run("--frames 4 --var who=me " + path);
    EXPECT_EQ(r.status, 0);
    // Four frames of a two-frame movie play frames 1, 2, 1, 2, so "who" is traced again each time
    // the loop restarts.
    EXPECT_EQ(r.out, "me\n1\n2\nme\n3\n4\n"); // the movie loops
    std::filesystem::remove(path);

    SwfWriter quitting;
    // The trace after the QUIT request in the same action block still runs. The next frame's
    // "never" does not, although five frames were asked for.
    quitting.do_action(Actions().trace("before").get_url("fscommand:QUIT", "").trace("same frame"))
        .show_frame();
    quitting.do_action(Actions().trace("never")).show_frame();
    path = write_movie("quitting", quitting.finish());
    r = run("--frames 5 " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "before\nsame frame\n");
    std::filesystem::remove(path);
}

TEST(KelpoPlayerTool, UnreadableMovieExitsWithTwo) {
    // Only a header with nothing after it: the tool exits 2 and prints nothing.
    std::string path = write_movie("broken", Bytes{'F', 'W', 'S', 6, 1, 0, 0, 0});
    Result r = run(path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::filesystem::remove(path);
    EXPECT_EQ(run("/nonexistent/movie.swf").status, 2);
}

TEST(KelpoPlayerTool, ClicksPressButtons) {
    SwfWriter movie;
    movie.rect_shape(1, 0, 0, 2000, 2000, 255, 0, 0);
    movie.button(2, {{15, 1, 1}}, Actions().trace("clicked"));
    movie.place(2, 1, "", 2000, 2000).do_action(Actions().trace("frame")).show_frame();
    std::string path = write_movie("button", movie.finish());
    // Three clicks give two "clicked" lines, so one of them misses the button.
    Result r = run("--click 150,150 --click 10,10 --click 199.5,100 " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "frame\nclicked\nclicked\n");
    // A click with no second coordinate is a usage error, exit status 64.
    EXPECT_EQ(run("--click 150 " + path).status, 64);
    std::filesystem::remove(path);
}
