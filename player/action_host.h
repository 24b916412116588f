// The seam between the movie (reader, timeline, display list) and the frame-action machine.
// The timeline owns clips and hands the machine action bytes to run; the machine keeps the
// script objects, variables and functions, and reaches the movie only through Clip and
// ActionHost. Action bytes handed to the machine stay valid as long as the movie is loaded
// (functions defined by them refer into them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::player {

// Clip properties by their index in the SWF property table (SetProperty/GetProperty and the
// `_x`-style names).
enum class ClipProperty : int {
    X = 0,
    Y = 1,
    XScale = 2,
    YScale = 3,
    CurrentFrame = 4,
    TotalFrames = 5,
    Alpha = 6,
    Visible = 7,
    Width = 8,
    Height = 9,
    Rotation = 10,
    Target = 11,
    FramesLoaded = 12,
    Name = 13,
    DropTarget = 14,
    Url = 15,
    HighQuality = 16,
    FocusRect = 17,
    SoundBufTime = 18,
    Quality = 19,
    XMouse = 20,
    YMouse = 21,
};

class ActionMachine;

// A movie clip of the display list (the root timeline of a level included), as the action
// machine sees it. Pointers stay valid until the clip is removed; the machine learns of that
// through ActionMachine::clip_removed before the clip goes.
class Clip {
  public:
    virtual ~Clip() = default;

    virtual Clip* parent() = 0;                     // null for a level's root
    virtual int level() const = 0;                  // the _levelN the clip belongs to
    virtual Clip* child(std::string_view name) = 0; // by instance name, case-insensitive
    virtual std::vector<Clip*> children() = 0;      // by depth, lowest first
    virtual std::string name() const = 0;           // instance name ("" for a root)
    virtual int depth() const = 0;

    virtual int current_frame() const = 0; // 1-based
    virtual int total_frames() const = 0;
    virtual int frames_loaded() const = 0;
    virtual std::string current_label() const = 0; // "" when the frame has none
    // Frame control. Going to a frame runs that frame's actions through the machine (queued
    // as the player's action order requires); `play` says whether the clip plays on.
    virtual void goto_frame(int frame, bool play) = 0;              // clamped to 1..total_frames
    virtual bool goto_label(std::string_view label, bool play) = 0; // false: no such label
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    // Runs the actions of a frame (a 1-based number or a label) now, without going there;
    // false: no such frame.
    virtual bool call_frame(std::string_view frame) = 0;

    virtual double property(ClipProperty which) const = 0;
    virtual std::string property_text(ClipProperty which) const = 0; // _target, _name, _url ...
    virtual void set_property(ClipProperty which, double value) = 0;
    virtual void set_name(std::string_view name) = 0;

    // Display-list changes asked for by actions; null/false when they cannot be done.
    virtual Clip* duplicate(std::string_view new_name, int depth) = 0;
    virtual bool remove() = 0; // only clips made by actions
    virtual Clip* attach(std::string_view export_name, std::string_view new_name, int depth) = 0;
    virtual Clip* create_empty(std::string_view new_name, int depth) = 0;
    // Moves the clip to another depth of its parent, swapping with what is there.
    virtual bool swap_depth(int depth) = 0;

    // The machine's own handle for this clip's script object (its variables live there);
    // opaque to the timeline.
    void* script_object = nullptr;
};

// "FSCommand:" URLs (any letter case) are the host's to turn into the FSCommand event; the
// command follows the prefix.
constexpr std::string_view kFsCommandPrefix = "fscommand:";
inline bool is_fscommand_url(std::string_view url) {
    if (url.size() < kFsCommandPrefix.size()) return false;
    for (size_t i = 0; i < kFsCommandPrefix.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kFsCommandPrefix[i]) return false;
    }
    return true;
}

// What the movie gives the machine besides its clips.
class ActionHost {
  public:
    virtual ~ActionHost() = default;
    virtual int swf_version() const = 0;
    virtual Clip* level(int number) = 0; // null when nothing is loaded there
    virtual void trace(std::string_view line) = 0;
    // getURL / GetURL2; "FSCommand:" URLs are the host's to turn into the FSCommand event.
    virtual void get_url(std::string_view url, std::string_view target, int method) = 0;
    virtual void load_movie(std::string_view url, std::string_view target) = 0;
    virtual double milliseconds_since_start() const = 0; // getTimer
    virtual double mouse_x() const = 0;
    virtual double mouse_y() const = 0;
    // Keys by Windows virtual-key code (Key.isDown, Key.getCode, Key.getAscii).
    virtual bool key_is_down(int) const { return false; }
    virtual int last_key_code() const { return 0; }
    virtual int last_key_ascii() const { return 0; }
    // True once the current run of actions has used up its time; the machine then stops the
    // run and reports it through report_error.
    virtual bool action_time_exceeded() const = 0;
    // A run of actions that was stopped (time or recursion limit, an uncaught exception):
    // for the user, never mixed into the trace output.
    virtual void report_error(std::string_view message) = 0;
};

// The frame-action machine, as the timeline drives it. One per loaded movie family (all
// levels share it).
class ActionMachine {
  public:
    virtual ~ActionMachine() = default;
    // Runs a DoAction block (or a button's or clip event's actions) with `target` as the
    // current timeline. The bytes must outlive the machine's use of them (see above).
    virtual void run_actions(Clip* target, const uint8_t* bytes, size_t length) = 0;
    // DoInitAction for the sprite `sprite_id`, run once before the first frame using it.
    virtual void run_init_actions(Clip* target, const uint8_t* bytes, size_t length) = 0;
    // Clip events by name ("onEnterFrame", "onLoad", "onUnload", "onPress" ...): calls the
    // handler the scripts set on the clip's object, if any.
    virtual void clip_event(Clip* clip, std::string_view event) = 0;
    virtual void clip_removed(Clip* clip) = 0;
    // Variables by path ("a.b.c", "/a/b:c", "_level0.x"), as the control's SetVariable and
    // GetVariable use them; FlashVars are set on _level0 before the first frame.
    virtual bool set_variable(std::string_view path, std::string_view value) = 0;
    virtual bool get_variable(std::string_view path, std::string& value) = 0;
};

} // namespace kelpo::player
