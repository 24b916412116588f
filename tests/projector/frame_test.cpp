// The main frame offscreen: the player menu's commands and the state it shows, the private
// messages, and the movie header reader with a movie carried at the end of an executable.
#include "projector/main_frame.h"
#include "projector/movie_header.h"
#include "projector/window/win_constants.h"
#include "tests/player/swf_writer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelpo::projector {
namespace {

namespace fs = std::filesystem;
using namespace player_command;

struct FrameFixture : ::testing::Test {
    pack::SettingsRecord settings;
    fs::path dir = fs::temp_directory_path() / ("kelpo-frame-test-" + std::to_string(getpid()));
    std::unique_ptr<MainFrame> frame;

    void SetUp() override {
        fs::create_directories(dir);
        // The zoom counter is static on PlayerCommands and outlives any one frame, so it is reset
        // before each frame is built; without this, zooms from an earlier test would carry over
        // and the counts checked below would be wrong.
        PlayerCommands::reset_zoom_counter();
        frame = std::make_unique<MainFrame>(player::create_player_control(), settings, dir,
                                            MainFrame::Hooks{});
    }
    void TearDown() override {
        // The frame is destroyed before the directory it was built with is removed.
        frame.reset();
        fs::remove_all(dir);
    }
    fs::path write_movie(const std::vector<uint8_t>& bytes, const std::string& name) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return dir / name;
    }
    // Finds the player menu action whose data holds the given command id; returns null when no
    // action carries that id.
    QAction* item(int id) {
        for (QAction* a : frame->player_menu()->actions())
            if (a->data().toInt() == id) return a;
        return nullptr;
    }
};

TEST_F(FrameFixture, PlayerMenuStateFollowsThePlayer) {
    PlayerMenu& menu = *frame->player_menu();
    // prepare() reads the enabled and checked states from the player, so it must be called again
    // after the triggers below before their effect can be seen.
    menu.prepare();
    EXPECT_FALSE(item(kZoomOut)->isEnabled()); // nothing to zoom out of yet
    EXPECT_TRUE(item(kShowAll)->isChecked());
    EXPECT_FALSE(item(kFullSize)->isChecked());
    EXPECT_TRUE(item(kHigh)->isChecked());
    EXPECT_FALSE(item(kPlay)->isChecked()); // no movie

    item(kZoomIn)->trigger();
    EXPECT_EQ(PlayerCommands::zoom_counter(), 1);
    item(kFullSize)->trigger();
    item(kMedium)->trigger();
    item(kLoop)->trigger();
    menu.prepare();
    EXPECT_TRUE(item(kZoomOut)->isEnabled());
    EXPECT_FALSE(item(kShowAll)->isChecked());
    EXPECT_TRUE(item(kFullSize)->isChecked());
    EXPECT_TRUE(item(kMedium)->isChecked());
    EXPECT_FALSE(item(kHigh)->isChecked());
    EXPECT_FALSE(item(kLoop)->isChecked());
    EXPECT_EQ(frame->player()->quality, player::Quality::High); // Medium draws as High
    item(kLow)->trigger();
    EXPECT_EQ(frame->player()->quality, player::Quality::Low);
    // One zoom in and one zoom out take the counter from 1 back to 0, which is why Zoom Out was
    // disabled at 0 and enabled at 1.
    item(kZoomOut)->trigger();
    EXPECT_EQ(PlayerCommands::zoom_counter(), 0);
}

TEST_F(FrameFixture, PrivateMessagesChangeThePlayer) {
    auto& registry = win::WindowRegistry::instance();
    win::Handle h = frame->handle();
    // The frame registers under the class name "KelpoFrame" with an empty title, and lookup by
    // that pair returns its handle.
    EXPECT_EQ(registry.find("KelpoFrame", ""), h);
    struct Case {
        int64_t bits;
        player::ScaleMode mode;
    } cases[] = {{0x10, player::ScaleMode::NoScale}, {0x4, player::ScaleMode::NoScale},
                 {0x2, player::ScaleMode::NoBorder}, {0x100, player::ScaleMode::ExactFit},
                 {0x1, player::ScaleMode::ShowAll},  {0x3, player::ScaleMode::ShowAll}};
    // Each case carries its bits in the message's third field; 0x3 sets both 0x1 and 0x2 and still
    // gives ShowAll, the same as 0x1 alone.
    for (const Case& c : cases) {
        registry.send(h, {frame_message::kScaleMode, 0, c.bits});
        EXPECT_EQ(frame->player()->scale_mode, c.mode) << c.bits;
    }
    // The player menu's commands arrive as WM_COMMAND too.
    registry.send(h, {win::WM_COMMAND, kFullSize, 0});
    // The kFullSize command sets NoScale, the same mode that the bits 0x10 and 0x4 gave above.
    EXPECT_EQ(frame->player()->scale_mode, player::ScaleMode::NoScale);
}

TEST_F(FrameFixture, LoadingAMovieReadsItsNaturalSize) {
    player::testing::SwfWriter w;
    w.background(1, 2, 3).show_frame();
    fs::path movie = write_movie(w.finish(true), "movie.swf");
    std::string loaded;
    MainFrame::Hooks hooks;
    hooks.movie_loaded = [&](const std::string& p) { loaded = p; };
    frame = std::make_unique<MainFrame>(player::create_player_control(), settings, dir, hooks);
    // A path that does not exist makes load_movie return false and leaves the movie_loaded hook
    // uncalled.
    EXPECT_FALSE(frame->load_movie((dir / "missing.swf").string()));
    EXPECT_EQ(loaded, "");
    ASSERT_TRUE(frame->load_movie(movie.string()));
    EXPECT_EQ(loaded, movie.string());
    EXPECT_EQ(frame->movie_width(), 550); // the writer's 11000 × 8000 twips
    EXPECT_EQ(frame->movie_height(), 400);
}

TEST_F(FrameFixture, MovieHeaderOfAMovieCarriedAtTheEndOfAnExecutable) {
    player::testing::SwfWriter w;
    w.background(0x11, 0x22, 0x33).show_frame();
    std::vector<uint8_t> movie = w.finish();
    // The movie starts 1000 bytes into the file, so the reader has to find it from the trailer
    // rather than from the start of the file.
    std::vector<uint8_t> exe(1000, 0x90);
    exe.insert(exe.end(), movie.begin(), movie.end());
    // The trailer is a four-byte marker followed by the movie length in four bytes, low byte
    // first; for example, a length of 0x1234 is pushed as 34 12 00 00.
    exe.insert(exe.end(), {'K', 'P', 'R', 'J'});
    uint32_t length = uint32_t(movie.size());
    for (int i = 0; i < 4; ++i) exe.push_back(uint8_t(length >> (8 * i)));
    fs::path path = write_movie(exe, "standalone");

    MovieHeaderResult r = read_movie_header(path, dir);
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->header.width_pixels(), 550);
    EXPECT_EQ(r.info->background, 0x112233);
    // The header is read from a copy named after the file with ".swf" added, placed in the given
    // directory, and that copy must be removed afterwards.
    EXPECT_FALSE(fs::exists(dir / "standalone.swf")); // the copy is gone again

    // A length that points outside the file, or at something else, reads nothing.
    exe[exe.size() - 1] = 0x7F;
    // Setting the top length byte to 0x7F gives a length of at least 0x7F000000, far past the end
    // of this file.
    EXPECT_FALSE(read_movie_header(write_movie(exe, "bad length"), dir).info);
    // Nine bytes are too short to hold the marker and the length, and there is no movie in them.
    EXPECT_FALSE(read_movie_header(write_movie({1, 2, 3, 4, 5, 6, 7, 8, 9}, "junk"), dir).info);
    EXPECT_FALSE(read_movie_header(dir / "absent", dir).info);
}

} // namespace
} // namespace kelpo::projector
