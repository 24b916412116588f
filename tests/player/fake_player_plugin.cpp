// A player plug-in for the tests: it plays no movie but records every call in its variable
// "log" (setting "log" replaces the record), keeps variables, counts frames and answers with fixed
// values. Built three ways: as is, with FAKE_PLUGIN_ABI set to another interface version, and with
// FAKE_NO_FACTORY.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "player/player_plugin.h"

#ifndef FAKE_PLUGIN_ABI
// Unless the build defines it, the table reports the host's own interface version. A build with
// another value gives a plug-in that the host turns away.
#define FAKE_PLUGIN_ABI KELPO_PLAYER_PLUGIN_ABI
#endif

// Per-instance state. create makes it, destroy frees it, and every entry point receives it.
struct kelpo_player {
    // A copy of the host's callback table taken at creation. tick calls through it with host.user.
    kelpo_player_host host;
    // Newline-terminated record of calls. get_variable and set_variable read and replace it under
    // the name "log".
    std::string log;
    std::map<std::string, std::string> variables;
    bool loaded = false;
    // Starts true, so the first tick already advances the frame.
    bool playing = true;
    // tick cycles it through 0..4. Frame 3 reports an error and frame 4 asks to quit.
    int frame = 0;
    // The colour that stage reports. set_background puts this default back for negative values.
    int background = 0x336699;
    // Set by pointer whenever x is below 50, whatever the event kind.
    bool over_button = false;
};

namespace {

void record(kelpo_player* p, const std::string& line) {
    p->log += line + "\n";
}

// Copies at most size-1 bytes plus a terminating zero and returns the full length, so a short
// buffer can be detected. Example: 10 bytes of text into size 4 writes 3 bytes and a zero and
// returns 10. With size 0 nothing is written.
int text_out(const std::string& text, char* out, size_t size) {
    if (size > 0) {
        size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return int(text.size());
}

// %g keeps short forms such as 1.5, 0.1 and 0, which the expected log lines rely on.
std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

kelpo_player* create(const kelpo_player_host* host) {
    auto* p = new kelpo_player;
    p->host = *host;
    return p;
}

void destroy(kelpo_player* p) {
    delete p;
}

int load_movie(kelpo_player* p, int level, const char* path, const char* variables, char* error,
               size_t error_size) {
    std::string file = path;
    // The size check keeps compare from running before the start of a short path. A failing load
    // records nothing and leaves frame and loaded as they were.
    if (file.size() >= 11 && file.compare(file.size() - 11, 11, "missing.swf") == 0) {
        text_out("no such movie: " + file, error, error_size);
        return 0;
    }
    record(p, "load " + std::to_string(level) + " " + file + " " + variables);
    p->loaded = true;
    // Each successful load starts over at frame 0.
    p->frame = 0;
    return 1;
}

int stage(kelpo_player* p, kelpo_player_stage* out) {
    // Before a successful load there is no stage to report.
    if (!p->loaded) return 0;
    *out = kelpo_player_stage{0, 0, 2000, 1000, 10, p->background, 5};
    return 1;
}

void set_background(kelpo_player* p, int32_t rgb) {
    record(p, "background " + std::to_string(rgb));
    // Example: 0x102030 is logged as 1056816 and kept, while -1 is logged and replaced by
    // 0x336699.
    p->background = rgb < 0 ? 0x336699 : rgb;
}

void tick(kelpo_player* p, int loop) {
    record(p, "tick " + std::to_string(loop));
    // Modulo 5 wraps frame 4 back to 0. When stopped, the frame stays the same but is still
    // reported below.
    if (p->playing) p->frame = (p->frame + 1) % 5;
    p->host.trace(p->host.user, ("frame " + std::to_string(p->frame)).c_str());
    p->host.fscommand(p->host.user, "ticked", std::to_string(p->frame).c_str());
    // The error comes after the trace and the fscommand of the same tick, and only on frame 3.
    if (p->frame == 3) p->host.error(p->host.user, "frame three");
}

int quit_requested(kelpo_player* p) {
    // True only while on frame 4, so the next advancing tick clears it again.
    return p->frame == 4;
}

int goto_frame(kelpo_player* p, const char* target, int frame, int play) {
    record(p, "goto [" + std::string(target) + "] " + std::to_string(frame) + " " +
                  std::to_string(play));
    // A non-empty target never moves this player's frame and fails only for "/none". An empty
    // target means this player's own timeline.
    if (*target) return std::strcmp(target, "/none") != 0;
    p->frame = frame;
    // A negative play leaves the playing state as it was.
    if (play >= 0) p->playing = play;
    return 1;
}

int goto_label(kelpo_player* p, const char* target, const char* label, int play) {
    record(p, "label [" + std::string(target) + "] " + label + " " + std::to_string(play));
    // Nothing moves. Only the label "nowhere" fails.
    return std::strcmp(label, "nowhere") != 0;
}

int current_frame(kelpo_player* p, const char* target) {
    if (std::strcmp(target, "/none") == 0) return -1;
    // "/none" gives -1, any other named target gives 7, and the empty target gives the current
    // frame.
    return *target ? 7 : p->frame;
}

int current_label(kelpo_player*, const char* target, char* out, size_t size) {
    if (std::strcmp(target, "/none") == 0) return -1;
    // 306 characters, so callers with a buffer of 256 bytes or less get a returned length larger
    // than their buffer.
    return text_out("label-" + std::string(300, 'x'), out, size); // longer than 256
}

int is_playing(kelpo_player* p, const char*) {
    return p->playing;
}

int set_playing(kelpo_player* p, const char* target, int playing) {
    record(p, "playing [" + std::string(target) + "] " + std::to_string(playing));
    // Only the empty target changes this player's state, and the result fails only for "/none".
    if (!*target) p->playing = playing;
    return std::strcmp(target, "/none") != 0;
}

int call_frame(kelpo_player* p, const char* target, const char* frame) {
    record(p, "call [" + std::string(target) + "] " + frame);
    return 1;
}

int get_property_text(kelpo_player* p, const char* target, int property, char* out, size_t size) {
    record(p, "get text [" + std::string(target) + "] " + std::to_string(property));
    return text_out("/clip", out, size);
}

int set_property_text(kelpo_player* p, const char* target, int property, const char* value) {
    record(p, "set text [" + std::string(target) + "] " + std::to_string(property) + " " + value);
    return 1;
}

int get_property_number(kelpo_player* p, const char* target, int property, double* out) {
    record(p, "get number [" + std::string(target) + "] " + std::to_string(property));
    *out = 42.5;
    return 1;
}

int set_property_number(kelpo_player* p, const char* target, int property, double value) {
    record(p, "set number [" + std::string(target) + "] " + std::to_string(property) + " " +
                  number(value));
    return 1;
}

int set_variable(kelpo_player* p, const char* name, const char* value) {
    // Setting "log" replaces the record, so setting it to an empty string clears it. The name is
    // also stored in variables, but get_variable reads the record instead.
    if (std::strcmp(name, "log") == 0) p->log = value;
    p->variables[name] = value;
    return 1;
}

int get_variable(kelpo_player* p, const char* name, char* out, size_t size) {
    if (std::strcmp(name, "log") == 0) return text_out(p->log, out, size);
    auto found = p->variables.find(name);
    // -1 marks an unknown name, so an absent variable differs from an empty one.
    return found == p->variables.end() ? -1 : text_out(found->second, out, size);
}

// Fills the buffer with the background and records the transform.
int render(kelpo_player* p, uint32_t* pixels, int width, int height, int stride,
           const double t[6]) {
    record(p, "render " + std::to_string(width) + "x" + std::to_string(height) + " " +
                  number(t[0]) + " " + number(t[1]) + " " + number(t[2]) + " " + number(t[3]) +
                  " " + number(t[4]) + " " + number(t[5]));
    for (int y = 0; y < height; ++y) {
        // stride counts bytes, so the row start is computed on a char pointer before turning back
        // into pixels.
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(pixels) + y * stride);
        // The alpha byte is forced to FF over the stored colour.
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | uint32_t(p->background);
    }
    return 1;
}

void pointer(kelpo_player* p, int kind, double x, double y) {
    record(p, "pointer " + std::to_string(kind) + " " + number(x) + " " + number(y));
    p->over_button = x < 50;
}

void key(kelpo_player* p, int down, int key, uint32_t character) {
    record(p, "key " + std::to_string(down) + " " + std::to_string(key) + " " +
                  std::to_string(character));
}

int pointer_over_button(kelpo_player* p) {
    return p->over_button;
}

// Positional initialiser: the order must follow the fields of kelpo_player_api. The table also
// carries the interface version and its own size.
const kelpo_player_api table = {
    FAKE_PLUGIN_ABI,
    sizeof(kelpo_player_api),
    "fake",
    create,
    destroy,
    load_movie,
    stage,
    set_background,
    tick,
    quit_requested,
    goto_frame,
    goto_label,
    current_frame,
    current_label,
    is_playing,
    set_playing,
    call_frame,
    get_property_text,
    set_property_text,
    get_property_number,
    set_property_number,
    set_variable,
    get_variable,
    render,
    pointer,
    key,
    pointer_over_button,
};

} // namespace

#ifndef FAKE_NO_FACTORY
// The exported C entry point that the host looks up by name. Its argument is ignored. The
// FAKE_NO_FACTORY build leaves it out.
extern "C" __attribute__((visibility("default"))) const kelpo_player_api*
kelpo_player_plugin(uint32_t) {
    return &table;
}
#endif
