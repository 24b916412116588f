/*
 * Puts the control's members on top of one owned Player. The Player's callbacks are passed on to
 * the control's callbacks as std::string, and each error is also kept in last_error_. The control
 * counts frames from 0 and clips count from 1, so each frame number is shifted by one in each
 * direction. Members that move a timeline or set a variable then call run_queue, so the actions
 * this starts have run before the call returns. For input, view pixels go through the inverse of
 * view_transform (zoom rectangle, ScaleMode, AlignMode) and reach the Player as stage pixels.
 */
#include "player/player_control.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "player/actions/value.h"
#include "player/plugin_player_control.h"
#include "player/stage_renderer.h"

namespace kelpo::player {
namespace {

// A '+' becomes a space and %XX with two hex digits becomes that byte. A '%' without two hex
// digits after it is kept as it is, so "a%20b+c" gives "a b c" and "50%" stays "50%".
std::string url_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Two hex digits give a value from 0 to 255. Adding 2 here, plus the loop's ++i, moves
            // past both digits.
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// These properties hold text, so the numeric setters and getters refuse them and TGetProperty
// reads them with property_text.
bool is_text_property(int property) {
    return property == int(ClipProperty::Target) || property == int(ClipProperty::Name) ||
           property == int(ClipProperty::DropTarget) || property == int(ClipProperty::Url) ||
           property == int(ClipProperty::Quality);
}

} // namespace

// The text is split at '&' before anything is decoded, so an encoded %26 stays inside its value.
// Each item is split at its first '='. Items with no '=' or an empty name are dropped, so
// "a=1&&=x&b=x%20y&c" gives (a, "1") and (b, "x y"). "a==b" gives name a and value "=b".
std::vector<std::pair<std::string, std::string>> parse_flash_vars(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            pairs.emplace_back(url_decode(item.substr(0, eq)), url_decode(item.substr(eq + 1)));
        // After the last item `end` equals the size, so `start` passes the end and the loop stops.
        start = end + 1;
    }
    return pairs;
}

// The lambdas capture this, which works because player_ is a member and is destroyed with the
// control. An error is stored in last_error_ even when no on_error is set.
PlayerControl::PlayerControl() {
    player_.on_trace = [this](std::string_view line) {
        if (on_trace) on_trace(std::string(line));
    };
    player_.on_fscommand = [this](std::string_view command, std::string_view args) {
        if (on_fscommand) on_fscommand(std::string(command), std::string(args));
    };
    player_.on_error = [this](std::string_view message) {
        last_error_ = std::string(message);
        if (on_error) on_error(last_error_);
    };
}

PlayerControl::~PlayerControl() = default;

void PlayerControl::report_error(const std::string& message) {
    last_error_ = message;
    if (on_error) on_error(message);
}

// A path is returned unchanged when there is no base, when it is empty or absolute, or when it
// contains "://" (a URL). Otherwise it is joined to base, so base "movies" with "intro.swf" gives
// "movies/intro.swf".
std::string PlayerControl::resolve(const std::string& path) const {
    if (base.empty() || path.empty() || std::filesystem::path(path).is_absolute() ||
        path.find("://") != std::string::npos)
        return path;
    return (std::filesystem::path(base) / path).string();
}

bool PlayerControl::SetMovie(const std::string& path) {
    movie_path_ = path;
    std::string file = resolve(path);
    if (file.rfind("file://", 0) == 0) file = file.substr(7);
    try {
        auto movie = read_movie_file(file);
        player_.loop = loop;
        // Flash vars go into load so they are set on the root before the first frame's actions
        // run. The loop setting is copied to the player before that.
        player_.load(movie, parse_flash_vars(flash_vars));
        // A colour chosen earlier with SetBackgroundColor is applied again once the new movie is
        // loaded.
        if (background_override_ >= 0) SetBackgroundColor(background_override_);
        return true;
    } catch (const MovieError& error) {
        last_error_ = error.what();
        // Only MovieError is caught. The player is then unloaded, so nothing plays and loaded() is
        // false. Other exceptions pass to the caller.
        player_.unload();
        return false;
    }
}

int PlayerControl::TotalFrames() const {
    MovieClip* root = player_.root();
    return root ? root->total_frames() : 0;
}

bool PlayerControl::Playing() const {
    MovieClip* root = player_.root();
    return root && root->playing();
}

void PlayerControl::SetPlaying(bool playing) {
    if (MovieClip* root = player_.root()) playing ? root->play() : root->stop();
}

// Alpha is dropped. For example, r=255, g=128, b=0 gives 0xFF8000.
int PlayerControl::BackgroundColor() const {
    Rgba c = player_.background();
    return c.r << 16 | c.g << 8 | c.b;
}

// Any negative value brings back the movie's own colour, or white when there is no movie or it
// sets no colour. Otherwise 0x336699 gives r=0x33, g=0x66, b=0x99; bits above the low 24 are cut
// off by the uint8_t casts.
void PlayerControl::SetBackgroundColor(int rgb) {
    background_override_ = rgb;
    if (rgb < 0) {
        auto movie = player_.movie();
        player_.set_background(movie && movie->has_background ? movie->background
                                                              : Rgba{255, 255, 255, 255});
        return;
    }
    player_.set_background(Rgba{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
}

int PlayerControl::CurrentFrame() const {
    MovieClip* root = player_.root();
    // A clip's frame 1 is reported as frame 0. Without a movie the result is 0.
    return root ? root->current_frame() - 1 : 0;
}

void PlayerControl::GotoFrame(int frame) {
    MovieClip* root = player_.root();
    if (!root) return;
    // The control's frame n is the clip's frame n+1, and the timeline keeps playing or stays
    // stopped. run_queue makes the new frame's actions run now instead of at the next tick.
    root->goto_frame(frame + 1, root->playing());
    player_.run_queue();
}

void PlayerControl::Back() {
    if (MovieClip* root = player_.root()) {
        // Back, Forward and Rewind step the root timeline and leave it stopped.
        root->goto_frame(root->current_frame() - 1, false);
        player_.run_queue();
    }
}

void PlayerControl::Forward() {
    if (MovieClip* root = player_.root()) {
        root->goto_frame(root->current_frame() + 1, false);
        player_.run_queue();
    }
}

void PlayerControl::Rewind() {
    if (MovieClip* root = player_.root()) {
        root->goto_frame(1, false);
        player_.run_queue();
    }
}

// Layer 0 replaces the main movie through SetMovie, flash vars included. Other layers need a
// loaded movie and are loaded as target "_levelN", so layer 2 becomes "_level2". The result tells
// whether that level exists after the queue has run.
bool PlayerControl::LoadMovie(int layer, const std::string& url) {
    if (layer == 0) return SetMovie(url);
    if (!player_.loaded()) return false;
    player_.load_movie(resolve(url), "_level" + std::to_string(layer));
    player_.run_queue();
    return player_.level(layer) != nullptr;
}

bool PlayerControl::SetVariable(const std::string& name, const std::string& value) {
    if (!player_.loaded()) return false;
    // run_queue lets actions started by the change run before this returns.
    bool done = player_.machine().set_variable(name, value);
    player_.run_queue();
    return done;
}

std::optional<std::string> PlayerControl::GetVariable(const std::string& name) {
    std::string value;
    if (!player_.loaded() || !player_.machine().get_variable(name, value)) return std::nullopt;
    return value;
}

// Paths are resolved by the action machine, starting from the root. The result is null when no
// movie is loaded or the path names no timeline.
Clip* PlayerControl::target(const std::string& path) {
    if (!player_.loaded()) return nullptr;
    return player_.machine().resolve_target(path, player_.root());
}

bool PlayerControl::TGotoFrame(const std::string& path, int frame) {
    Clip* clip = target(path);
    if (!clip) return false;
    clip->goto_frame(frame + 1, clip->playing());
    player_.run_queue();
    return true;
}

bool PlayerControl::TGotoLabel(const std::string& path, const std::string& label) {
    Clip* clip = target(path);
    if (!clip || !clip->goto_label(label, clip->playing())) return false;
    player_.run_queue();
    return true;
}

std::optional<int> PlayerControl::TCurrentFrame(const std::string& path) {
    Clip* clip = target(path);
    if (!clip) return std::nullopt;
    return clip->current_frame() - 1;
}

std::optional<std::string> PlayerControl::TCurrentLabel(const std::string& path) {
    Clip* clip = target(path);
    if (!clip) return std::nullopt;
    return clip->current_label();
}

bool PlayerControl::TPlay(const std::string& path) {
    Clip* clip = target(path);
    if (clip) clip->play();
    return clip != nullptr;
}

bool PlayerControl::TStopPlay(const std::string& path) {
    Clip* clip = target(path);
    if (clip) clip->stop();
    return clip != nullptr;
}

bool PlayerControl::TSetProperty(const std::string& path, int property, const std::string& value) {
    Clip* clip = target(path);
    // Property numbers outside 0..YMouse are refused. _name is the only text property that can be
    // set; the other text properties return false. Every other value is turned into a number by
    // the action machine's string_to_number.
    if (!clip || property < 0 || property > int(ClipProperty::YMouse)) return false;
    if (property == int(ClipProperty::Name)) {
        clip->set_name(value);
        return true;
    }
    if (is_text_property(property)) return false;
    clip->set_property(ClipProperty(property), actions::string_to_number(value, 7));
    return true;
}

std::optional<std::string> PlayerControl::TGetProperty(const std::string& path, int property) {
    Clip* clip = target(path);
    if (!clip || property < 0 || property > int(ClipProperty::YMouse)) return std::nullopt;
    if (is_text_property(property)) return clip->property_text(ClipProperty(property));
    return actions::number_to_string(clip->property(ClipProperty(property)));
}

bool PlayerControl::TSetPropertyNum(const std::string& path, int property, double value) {
    Clip* clip = target(path);
    if (!clip || property < 0 || property > int(ClipProperty::YMouse) || is_text_property(property))
        return false;
    clip->set_property(ClipProperty(property), value);
    return true;
}

std::optional<double> PlayerControl::TGetPropertyNum(const std::string& path, int property) {
    Clip* clip = target(path);
    if (!clip || property < 0 || property > int(ClipProperty::YMouse) || is_text_property(property))
        return std::nullopt;
    return clip->property(ClipProperty(property));
}

bool PlayerControl::TCallFrame(const std::string& path, int frame) {
    Clip* clip = target(path);
    // The 0-based frame goes to call_frame as 1-based text, so frame 4 becomes "5". That is the
    // same kind of argument TCallLabel passes as a label.
    return clip && clip->call_frame(std::to_string(frame + 1));
}

bool PlayerControl::TCallLabel(const std::string& path, const std::string& label) {
    Clip* clip = target(path);
    return clip && clip->call_frame(label);
}

void PlayerControl::SetZoomRect(int left, int top, int right, int bottom) {
    // The rectangle is stored as given. view_transform uses it only when right > left and bottom >
    // top, so SetZoomRect(0,0,0,0) shows the whole stage.
    zoom_ = ZoomRect{double(left), double(top), double(right), double(bottom)};
}

// The current view, or the whole stage when none is set, is scaled about its centre. With a stage
// of 0..11000 by 0..8000 twips, 50 gives 2750..8250 by 2000..6000. Values over 100 zoom out.
// Without a movie, or with percent <= 0, the view is reset.
void PlayerControl::Zoom(int percent) {
    std::optional<StageFrame> frame = stage_frame();
    if (!frame || percent <= 0) {
        zoom_ = ZoomRect{};
        return;
    }
    ZoomRect whole = frame->bounds;
    ZoomRect current = zoom_.right > zoom_.left ? zoom_ : whole;
    double cx = (current.left + current.right) / 2, cy = (current.top + current.bottom) / 2;
    double w = (current.right - current.left) * percent / 100.0;
    double h = (current.bottom - current.top) * percent / 100.0;
    zoom_ = ZoomRect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

void PlayerControl::Pan(int x, int y, int mode) {
    if (zoom_.right <= zoom_.left) return; // nothing to pan across at full view
    double dx = x, dy = y;
    // In mode 1 the distance is a percent of the zoomed width and height, so 10 on a view 4000
    // twips wide moves it 400 twips. In other modes the distance is in pixels at 20 twips each.
    // The view is not kept inside the stage.
    if (mode == 1) {
        dx = (zoom_.right - zoom_.left) * x / 100.0;
        dy = (zoom_.bottom - zoom_.top) * y / 100.0;
    } else {
        dx *= 20;
        dy *= 20;
    }
    zoom_.left += dx;
    zoom_.right += dx;
    zoom_.top += dy;
    zoom_.bottom += dy;
}

void PlayerControl::tick() {
    // loop is copied on every tick, so a change made after loading takes effect.
    player_.loop = loop;
    player_.tick();
}

std::chrono::milliseconds PlayerControl::frame_interval() const {
    std::optional<StageFrame> frame = stage_frame();
    double rate = frame ? frame->frame_rate : 12;
    if (rate <= 0) rate = 256; // a zero rate runs as fast as the player goes
    // 24 fps gives 42 ms and no movie (12 fps) gives 83 ms. A zero rate becomes 256 fps, which
    // gives 4 ms. The interval is never less than 1 ms.
    return std::chrono::milliseconds(std::max<long>(1, std::lround(1000 / rate)));
}

Stage PlayerControl::stage() const {
    return player_.stage();
}

const Dictionary* PlayerControl::dictionary() const {
    auto movie = player_.movie();
    return movie ? movie->dictionary.get() : nullptr;
}

std::optional<PlayerControl::StageFrame> PlayerControl::stage_frame() const {
    auto movie = player_.movie();
    if (!movie) return std::nullopt;
    const SwfHeader& h = movie->header;
    return StageFrame{{double(h.x_min), double(h.y_min), double(h.x_max), double(h.y_max)},
                      h.frame_rate};
}

void PlayerControl::paint(QPainter& painter, int view_width, int view_height) {
    const Dictionary* dict = dictionary();
    // With no dictionary (no movie loaded), only the background colour is drawn.
    if (!dict) {
        Rgba c = player_.background();
        painter.fillRect(QRect(0, 0, view_width, view_height), QColor(c.r, c.g, c.b));
        return;
    }
    render_stage(*dict, stage(), painter, view_transform(view_width, view_height));
}

// ------------------------------------------------------------------------ the view

QTransform PlayerControl::view_transform(int width, int height) const {
    // Without a movie or with an empty view, the result is the identity transform.
    std::optional<StageFrame> frame = stage_frame();
    if (!frame || width <= 0 || height <= 0) return {};
    // Stage pixels are twips/20, and each side is at least 1 so the scales stay finite. Take a
    // 550×400 stage in an 1100×600 view: sx=2 and sy=1.5. ShowAll uses 1.5 for both and centres
    // the 275 spare pixels at dx=137.5. NoBorder uses 2, which leaves -200 rows, so dy=-100 and
    // the excess is cropped.
    ZoomRect shown = zoom_.right > zoom_.left && zoom_.bottom > zoom_.top ? zoom_ : frame->bounds;
    double stage_w = std::max(1.0, (shown.right - shown.left) / 20.0);
    double stage_h = std::max(1.0, (shown.bottom - shown.top) / 20.0);
    double sx = width / stage_w, sy = height / stage_h;
    switch (scale_mode) {
    case ScaleMode::ShowAll: sx = sy = std::min(sx, sy); break;
    case ScaleMode::NoBorder: sx = sy = std::max(sx, sy); break;
    case ScaleMode::ExactFit: break;
    case ScaleMode::NoScale: sx = sy = 1; break;
    }
    // What is left over (or cut off) is shared out by the alignment: centred unless aligned.
    auto offset = [](double spare, bool low, bool high) {
        // Only left or top puts the stage at the start, and only right or bottom puts it at the
        // end. Neither flag, or both, centres it.
        if (low && !high) return 0.0;
        if (high && !low) return spare;
        return spare / 2;
    };
    double dx = offset(width - stage_w * sx, align_mode & AlignLeft, align_mode & AlignRight);
    double dy = offset(height - stage_h * sy, align_mode & AlignTop, align_mode & AlignBottom);
    // In Qt, later operations apply to points first. So each point is first moved so the shown
    // rectangle's corner is at the origin, then scaled from twips to pixels, then offset by the
    // alignment.
    QTransform t;
    t.translate(dx, dy);
    t.scale(sx / 20.0, sy / 20.0);
    t.translate(-shown.left, -shown.top);
    return t;
}

// ------------------------------------------------------------------------ input

namespace {

QPointF stage_point(const PlayerControl& control, double x, double y, int width, int height) {
    bool invertible = false;
    // The inverse gives twips, which are divided by 20 to give the stage pixels the Player
    // expects. A transform that cannot be inverted maps every point to (0, 0).
    QTransform back = control.view_transform(width, height).inverted(&invertible);
    if (!invertible) return {0, 0};
    QPointF twips = back.map(QPointF(x, y));
    return {twips.x() / 20.0, twips.y() / 20.0};
}

} // namespace

void PlayerControl::mouse_move(double x, double y, int view_width, int view_height) {
    QPointF p = stage_point(*this, x, y, view_width, view_height);
    pointer_input(Pointer::Move, p.x(), p.y());
}

void PlayerControl::mouse_down(double x, double y, int view_width, int view_height) {
    QPointF p = stage_point(*this, x, y, view_width, view_height);
    pointer_input(Pointer::Down, p.x(), p.y());
}

void PlayerControl::mouse_up(double x, double y, int view_width, int view_height) {
    QPointF p = stage_point(*this, x, y, view_width, view_height);
    pointer_input(Pointer::Up, p.x(), p.y());
}

void PlayerControl::key_down(int key, char32_t character) {
    key_input(true, key, character);
}

void PlayerControl::key_up(int key) {
    key_input(false, key, 0);
}

// This is virtual so a plug-in player can take the mapped input; the built-in one passes it
// straight to the Player.
void PlayerControl::pointer_input(Pointer kind, double x, double y) {
    switch (kind) {
    case Pointer::Move: player_.pointer_move(x, y); break;
    case Pointer::Down: player_.pointer_down(x, y); break;
    case Pointer::Up: player_.pointer_up(x, y); break;
    }
}

void PlayerControl::key_input(bool down, int key, char32_t character) {
    down ? player_.key_down(key, character) : player_.key_up(key);
}

bool PlayerControl::pointer_over_button() const {
    return player_.pointer_over_button();
}

std::unique_ptr<PlayerControl>
create_player_control(const std::string& plugin_path,
                      const std::function<void(const std::string&)>& on_error) {
    // An empty path gives the built-in player. When the plug-in fails to open, the reason goes to
    // standard error and to on_error, and the built-in player is returned instead, so the caller
    // always gets a control.
    if (plugin_path.empty()) return std::make_unique<PlayerControl>();
    std::string why;
    if (auto plugin = PluginPlayerControl::open(plugin_path, why)) return plugin;
    std::string message = "player plug-in " + plugin_path + " not used: " + why;
    std::fprintf(stderr, "%s\n", message.c_str());
    if (on_error) on_error(message);
    return std::make_unique<PlayerControl>();
}

} // namespace kelpo::player
