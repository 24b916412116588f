// Plays a movie: owns its levels, the frame-action machine and the queue of actions, ticks
// the timelines frame by frame and describes the stage for the renderer.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "player/action_host.h"
#include "player/actions/interpreter.h"
#include "player/movie.h"
#include "player/movie_clip.h"
#include "player/render_list.h"

namespace kelpo::player {

class Player : public ActionHost {
  public:
    Player();
    ~Player() override;

    std::function<void(std::string_view)> on_trace;
    std::function<void(std::string_view command, std::string_view args)> on_fscommand;
    std::function<void(std::string_view)> on_error;
    std::function<void(std::string_view url, std::string_view target)> on_get_url;

    // Replaces whatever plays on level 0 and shows its first frame; variables (name=value
    // pairs) are set on the root before that frame's actions run.
    void load(std::shared_ptr<const Movie> movie,
              const std::vector<std::pair<std::string, std::string>>& variables = {});
    bool loaded() const { return root() != nullptr; }
    void unload();
    void tick(); // one frame period of the movie's clock
    Stage stage() const;
    MovieClip* root() const;
    std::shared_ptr<const Movie> movie() const { return movie_; }
    actions::Interpreter& machine() { return *machine_; }
    double action_time_limit_seconds = 15;

    // Movie-level play state (the root timeline).
    bool loop = true;
    Rgba background() const { return background_; }
    void set_background(Rgba colour) { background_ = colour; }

    // ActionHost
    int swf_version() const override;
    Clip* level(int number) override;
    void trace(std::string_view line) override;
    void get_url(std::string_view url, std::string_view target, int method) override;
    void load_movie(std::string_view url, std::string_view target) override;
    double milliseconds_since_start() const override;
    double mouse_x() const override { return mouse_x_; }
    // The pointer's position in stage pixels.
    void set_mouse(double x, double y) {
        mouse_x_ = x;
        mouse_y_ = y;
    }
    double mouse_y() const override { return mouse_y_; }
    bool key_is_down(int code) const override { return keys_down_.count(code) != 0; }
    int last_key_code() const override { return last_key_code_; }
    int last_key_ascii() const override { return last_key_ascii_; }
    bool action_time_exceeded() const override;

    // Input, in stage pixels: routes the pointer to buttons and clips that take it, sends the
    // mouse and key events to clip events and listeners, and runs what they start.
    void pointer_move(double x, double y);
    void pointer_down(double x, double y);
    void pointer_up(double x, double y);
    // `key` is a Windows virtual-key code, `character` the text it typed (0 when none).
    void key_down(int key, char32_t character);
    void key_up(int key);
    // Whether the pointer is over a button or a clip that acts as one.
    bool pointer_over_button() const;
    void clip_destroyed(MovieClip* clip);
    void report_error(std::string_view message) override;

    // Used by clips.
    // `unloading`: runs although the clip has left the display list (its unload events).
    void queue_actions(MovieClip* clip, const uint8_t* bytes, size_t size, bool unloading = false);
    void queue_event(MovieClip* clip, const char* handler, bool unloading = false);
    // Calls `handler` on every listener of the global object `source` ("Mouse", "Key").
    void queue_broadcast(const char* source, const char* handler);
    // Initialize clip events run ahead of everything queued but earlier initializations.
    void queue_initialize(MovieClip* clip, const uint8_t* bytes, size_t size);
    void run_init_actions_once(MovieClip* clip, const Tag& tag);
    // Removed clips with unload events to run stay reachable until the queue has run.
    void retire(std::unique_ptr<MovieClip> clip, bool unloading);
    bool has_handler(MovieClip* clip, const char* name);
    void run_queue();
    void run_actions_now(MovieClip* clip, const uint8_t* bytes, size_t size);
    int next_instance_number() { return ++instance_count_; }
    // Gives a new clip the class registered for its symbol, if any.
    void prepare_clip(MovieClip* clip, const std::string& export_name = {});
    bool quit_requested() const { return quit_requested_; }

  private:
    static constexpr size_t kReleaseRetiredAt = 256;
    static constexpr size_t kCollectAt = 20000;

    void forget(MovieClip* clip);
    void release_retired();
    void collect_garbage();
    void start_timing();
    void remove_level(int number);
    // Input routing (player_input.cpp)
    void update_pointer();
    MovieClip* pointer_target(MovieClip* clip, QPointF point);
    bool enabled(MovieClip* clip);
    void clip_events(uint32_t event, const char* handler);
    struct Queued {
        MovieClip* clip;
        const uint8_t* bytes;
        size_t size;
        const char* handler; // an event handler instead of bytes
        bool unloading;
        bool initializing = false;    // runs before the actions queued so far
        const char* source = nullptr; // with handler: broadcast to this object's listeners
    };

    std::shared_ptr<const Movie> movie_;
    std::map<int, std::unique_ptr<MovieClip>> levels_;
    std::vector<std::shared_ptr<const Movie>> level_movies_;
    std::unique_ptr<actions::Interpreter> machine_;
    std::deque<Queued> queue_;
    std::vector<std::unique_ptr<MovieClip>> retired_;
    std::set<uint16_t> init_done_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point run_started_;
    Rgba background_{255, 255, 255, 255};
    double mouse_x_ = 0, mouse_y_ = 0;
    bool pointer_known_ = false; // an input event has placed the pointer
    bool mouse_down_ = false;
    MovieClip* hovered_ = nullptr;    // the button or clip under the pointer
    MovieClip* pressed_on_ = nullptr; // the push button that holds a press
    std::set<int> keys_down_;
    int last_key_code_ = 0, last_key_ascii_ = 0;
    size_t release_retired_at_ = kReleaseRetiredAt;
    size_t collect_at_ = kCollectAt;
    int queue_depth_ = 0;
    int instance_count_ = 0;
    bool quit_requested_ = false;
};

} // namespace kelpo::player
