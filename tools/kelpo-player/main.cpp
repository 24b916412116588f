// kelpo-player [--frames N] [--png FILE] [--var NAME=VALUE]... [--click X,Y]... MOVIE.swf
// Plays a movie without a window: frame 1 at start, then N-1 frame ticks. Trace output goes to
// standard output, FSCommand events and errors to standard error; --png writes the stage as
// it stands after the last frame; --click moves the pointer to a stage point (pixels),
// presses and lets go there, after frame 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "player/player.h"
#include "player/stage_renderer.h"

namespace {

int usage() {
    std::cerr << "usage: kelpo-player [--frames N] [--png FILE] [--var NAME=VALUE]... "
                 "[--click X,Y]... MOVIE.swf\n";
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    long frames = 1;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string path;
    std::string png;
    std::vector<std::pair<double, double>> clicks;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (*end || frames < 1) return usage();
        } else if (a == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (a == "--var" && i + 1 < argc) {
            std::string pair = argv[++i];
            size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0) return usage();
            variables.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        } else if (a == "--click" && i + 1 < argc) {
            char* end = nullptr;
            const char* text = argv[++i];
            double x = std::strtod(text, &end);
            if (end == text || *end != ',') return usage();
            text = end + 1;
            double y = std::strtod(text, &end);
            if (end == text || *end) return usage();
            clicks.emplace_back(x, y);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage();
        } else if (path.empty()) {
            path = a;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();

    // Device fonts for text fields come through the platform integration; without a display
    // the offscreen one serves.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QGuiApplication application(qt_argc, qt_argv);

    std::shared_ptr<kelpo::player::Movie> movie;
    try {
        movie = kelpo::player::read_movie_file(path);
    } catch (const kelpo::player::MovieError& error) {
        std::cerr << "kelpo-player: " << path << ": " << error.what() << "\n";
        return 2;
    }
    kelpo::player::Player player;
    player.on_trace = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
    player.on_fscommand = [](std::string_view command, std::string_view args) {
        std::cerr << "fscommand: " << command << " " << args << "\n";
    };
    player.on_error = [](std::string_view message) {
        std::cerr << "kelpo-player: " << message << "\n";
    };
    player.load(movie, variables);
    for (auto [x, y] : clicks) {
        player.pointer_move(x, y);
        player.pointer_down(x, y);
        player.pointer_up(x, y);
    }
    for (long frame = 1; frame < frames && !player.quit_requested(); ++frame) player.tick();
    std::fflush(stdout);
    if (!png.empty()) {
        QImage image = kelpo::player::render_stage_image(*movie->dictionary, player.stage());
        if (!image.save(QString::fromLocal8Bit(png.c_str()), "PNG")) {
            std::cerr << "kelpo-player: cannot write " << png << "\n";
            return 3;
        }
    }
    return 0;
}
