// The player control: the members the projector, forms and splash windows use to show and
// drive a movie. Frames advance when the owner calls tick() (from its event loop or, headless,
// directly), at frame_interval() apart.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPainter>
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

// The built-in player behind the control's members; a plug-in player (create_player_control)
// overrides the virtual ones. player(), stage() and dictionary() describe the built-in player
// only: a window draws either kind with paint().
class PlayerControl {
  public:
    PlayerControl();
    virtual ~PlayerControl();
    PlayerControl(const PlayerControl&) = delete;
    PlayerControl& operator=(const PlayerControl&) = delete;

    // The FSCommand event: command and arguments as the movie gave them.
    std::function<void(const std::string& command, const std::string& args)> on_fscommand;
    std::function<void(const std::string& line)> on_trace;
    std::function<void(const std::string& message)> on_error;

    // Properties
    virtual int TotalFrames() const;
    virtual bool Playing() const;
    virtual void SetPlaying(bool playing);
    Quality quality = Quality::High;
    ScaleMode scale_mode = ScaleMode::ShowAll;
    int align_mode = 0;
    virtual int BackgroundColor() const;      // 0xRRGGBB of the stage
    virtual void SetBackgroundColor(int rgb); // -1 gives the movie its own colour back
    // What SetBackgroundColor last set: 0xRRGGBB, or -1 for the movie's own colour.
    int background_override() const { return background_override_; }
    bool loop = true;
    const std::string& Movie() const { return movie_path_; }
    // Loads and plays the movie (a path, absolute or relative to Base). False, with the reason
    // in last_error(), when it cannot be read.
    virtual bool SetMovie(const std::string& path);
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
    virtual void Back();
    virtual void Forward();
    virtual void Rewind();
    virtual void GotoFrame(int frame);
    virtual int CurrentFrame() const;
    bool IsPlaying() const { return Playing(); }
    int PercentLoaded() const { return loaded() ? 100 : 0; }
    bool FrameLoaded(int frame) const { return frame >= 0 && frame < TotalFrames(); }
    int FlashVersion() const { return 8 << 16; }
    virtual bool LoadMovie(int layer, const std::string& url);
    virtual bool SetVariable(const std::string& name, const std::string& value);
    virtual std::optional<std::string> GetVariable(const std::string& name);

    // Timelines by target path ("/", "/clip", "_level0.clip")
    virtual bool TGotoFrame(const std::string& target, int frame);
    virtual bool TGotoLabel(const std::string& target, const std::string& label);
    virtual std::optional<int> TCurrentFrame(const std::string& target);
    virtual std::optional<std::string> TCurrentLabel(const std::string& target);
    virtual bool TPlay(const std::string& target);
    virtual bool TStopPlay(const std::string& target);
    virtual bool TSetProperty(const std::string& target, int property, const std::string& value);
    virtual std::optional<std::string> TGetProperty(const std::string& target, int property);
    virtual bool TSetPropertyNum(const std::string& target, int property, double value);
    virtual std::optional<double> TGetPropertyNum(const std::string& target, int property);
    virtual bool TCallFrame(const std::string& target, int frame);
    virtual bool TCallLabel(const std::string& target, const std::string& label);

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
    // Whether the pointer is over a button (a window shows a hand then).
    virtual bool pointer_over_button() const;

    // Driving and drawing
    virtual void tick(); // one frame, when playing
    std::chrono::milliseconds frame_interval() const;
    virtual Stage stage() const;
    virtual const Dictionary* dictionary() const;
    // Draws the stage as a view of `view_width`×`view_height` pixels shows it
    // (view_transform), background included.
    virtual void paint(QPainter& painter, int view_width, int view_height);
    const std::string& last_error() const { return last_error_; }
    virtual bool quit_requested() const { return player_.quit_requested(); }
    Player& player() { return player_; }

  protected:
    virtual bool loaded() const { return player_.loaded(); }
    // The stage rectangle in twips and the frame rate; nothing without a movie.
    struct StageFrame {
        ZoomRect bounds;
        double frame_rate = 12;
    };
    virtual std::optional<StageFrame> stage_frame() const;
    // Input after the view mapping: the pointer in stage pixels.
    enum class Pointer { Move, Down, Up };
    virtual void pointer_input(Pointer kind, double x, double y);
    virtual void key_input(bool down, int key, char32_t character);
    std::string resolve(const std::string& path) const;
    void remember_background_override(int rgb) { background_override_ = rgb; }
    void report_error(const std::string& message);

    std::string movie_path_;
    std::string last_error_;

  private:
    Clip* target(const std::string& path);

    Player player_;
    int background_override_ = -1;
    ZoomRect zoom_;
};

// The player a window shows: the plug-in at `plugin_path` when one is given and it loads,
// else the built-in player. Why a plug-in was not used goes to `on_error` (when given) and
// to standard error.
std::unique_ptr<PlayerControl>
create_player_control(const std::string& plugin_path = {},
                      const std::function<void(const std::string&)>& on_error = {});

// "a=1&b=x%20y" as name/value pairs, URL-decoded.
std::vector<std::pair<std::string, std::string>> parse_flash_vars(const std::string& text);

} // namespace kelpo::player
