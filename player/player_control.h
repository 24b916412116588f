// The player control: the members the projector, forms and splash windows use to show and
// drive a movie. Frames advance when the owner calls tick() (from its event loop or, headless,
// directly), at frame_interval() apart.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QTransform>

#include "player/player.h"
#include "player/render_list.h"

namespace kelpo::player {

enum class Quality { Low = 0, High = 1, AutoLow = 2, AutoHigh = 3 };
enum class ScaleMode { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };
// AlignMode bits
enum AlignFlag : int { AlignLeft = 1, AlignRight = 2, AlignTop = 4, AlignBottom = 8 };

struct ZoomRect {
    double left = 0, top = 0, right = 0, bottom = 0; // twips; all zero = the whole stage
};

class PlayerControl {
  public:
    PlayerControl();

    // The FSCommand event: command and arguments as the movie gave them.
    std::function<void(const std::string& command, const std::string& args)> on_fscommand;
    std::function<void(const std::string& line)> on_trace;
    std::function<void(const std::string& message)> on_error;

    // Properties
    int TotalFrames() const;
    bool Playing() const;
    void SetPlaying(bool playing);
    Quality quality = Quality::High;
    ScaleMode scale_mode = ScaleMode::ShowAll;
    int align_mode = 0;
    int BackgroundColor() const;      // 0xRRGGBB of the stage
    void SetBackgroundColor(int rgb); // -1 gives the movie its own colour back
    bool loop = true;
    const std::string& Movie() const { return movie_path_; }
    // Loads and plays the movie (a path, absolute or relative to Base). False, with the reason
    // in last_error(), when it cannot be read.
    bool SetMovie(const std::string& path);
    int FrameNum() const { return CurrentFrame(); }
    void SetFrameNum(int frame) { GotoFrame(frame); }
    std::string wmode = "Window";
    std::string flash_vars; // name=value&... (URL-encoded), set on _level0 at load
    std::string base;       // folder that relative movie paths start from
    bool menu = true;

    // Methods (frame numbers are 0-based, as the control counts them)
    void Play() { SetPlaying(true); }
    void Stop() { SetPlaying(false); }
    void StopPlay() { Stop(); }
    void Back();
    void Forward();
    void Rewind();
    void GotoFrame(int frame);
    int CurrentFrame() const;
    bool IsPlaying() const { return Playing(); }
    int PercentLoaded() const { return player_.loaded() ? 100 : 0; }
    bool FrameLoaded(int frame) const { return frame >= 0 && frame < TotalFrames(); }
    int FlashVersion() const { return 8 << 16; }
    bool LoadMovie(int layer, const std::string& url);
    bool SetVariable(const std::string& name, const std::string& value);
    std::optional<std::string> GetVariable(const std::string& name);

    // Timelines by target path ("/", "/clip", "_level0.clip")
    bool TGotoFrame(const std::string& target, int frame);
    bool TGotoLabel(const std::string& target, const std::string& label);
    std::optional<int> TCurrentFrame(const std::string& target);
    std::optional<std::string> TCurrentLabel(const std::string& target);
    bool TPlay(const std::string& target);
    bool TStopPlay(const std::string& target);
    bool TSetProperty(const std::string& target, int property, const std::string& value);
    std::optional<std::string> TGetProperty(const std::string& target, int property);
    bool TSetPropertyNum(const std::string& target, int property, double value);
    std::optional<double> TGetPropertyNum(const std::string& target, int property);
    bool TCallFrame(const std::string& target, int frame);
    bool TCallLabel(const std::string& target, const std::string& label);

    // The view: a zoom rectangle in stage twips.
    void SetZoomRect(int left, int top, int right, int bottom);
    void Zoom(int percent);           // 0 shows the whole stage again
    void Pan(int x, int y, int mode); // mode 0: pixels, 1: percent of the view
    const ZoomRect& zoom_rect() const { return zoom_; }
    // Stage twips to the pixels of a view `width`×`height` by ScaleMode, AlignMode and the
    // zoom rectangle; its inverse maps pointer positions back onto the stage.
    QTransform view_transform(int width, int height) const;

    // Input from the view, in view pixels (as view_transform places the stage).
    void mouse_move(double x, double y, int view_width, int view_height);
    void mouse_down(double x, double y, int view_width, int view_height);
    void mouse_up(double x, double y, int view_width, int view_height);
    // `key` is a Windows virtual-key code, `character` the text it typed (0 when none).
    void key_down(int key, char32_t character);
    void key_up(int key);

    // Driving and drawing
    void tick(); // one frame, when playing
    std::chrono::milliseconds frame_interval() const;
    Stage stage() const;
    const Dictionary* dictionary() const;
    const std::string& last_error() const { return last_error_; }
    bool quit_requested() const { return player_.quit_requested(); }
    Player& player() { return player_; }

  private:
    Clip* target(const std::string& path);
    std::string resolve(const std::string& path) const;

    Player player_;
    std::string movie_path_;
    std::string last_error_;
    int background_override_ = -1;
    ZoomRect zoom_;
};

// The player a window shows: the plug-in at `plugin_path` when one is given and it loads,
// else the built-in player.
std::unique_ptr<PlayerControl> create_player_control(const std::string& plugin_path = {});

// "a=1&b=x%20y" as name/value pairs, URL-decoded.
std::vector<std::pair<std::string, std::string>> parse_flash_vars(const std::string& text);

} // namespace kelpo::player
