/* The player plug-in interface: a shared library that plays movies in place of the built-in
 * player. It exports one C function, kelpo_player_plugin, which returns a table of functions
 * for the host's ABI version, or null when it cannot serve that version.
 *
 * Conventions: frames are 0-based; a target is a timeline path ("" or "/" for the root,
 * "/clip", "_level0.clip"); functions that answer yes or no return 1 or 0 (0 also when the
 * target does not exist); text comes back through a caller's buffer: the return value is
 * the text's length in bytes (without the terminating zero, which is always written when
 * `size` > 0, the text cut short to fit), or -1 when there is none. Every call is made on the
 * host's main thread; callbacks come on it too, from inside the calls that cause them.
 */
#ifndef KELPO_PLAYER_PLUGIN_H
#define KELPO_PLAYER_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELPO_PLAYER_PLUGIN_ABI 1
#define KELPO_PLAYER_PLUGIN_FACTORY "kelpo_player_plugin"

typedef struct kelpo_player kelpo_player; /* one player instance, the plug-in's own */

/* What the host is told. `user` is passed back unchanged. */
typedef struct kelpo_player_host {
    void* user;
    void (*fscommand)(void* user, const char* command, const char* args);
    void (*trace)(void* user, const char* line);
    void (*error)(void* user, const char* message);
} kelpo_player_host;

/* The loaded movie's stage. */
typedef struct kelpo_player_stage {
    double x_min, y_min, x_max, y_max; /* twips */
    double frame_rate;                 /* frames a second; 0 runs as fast as it can */
    int32_t background;                /* 0xRRGGBB */
    int32_t total_frames;
} kelpo_player_stage;

enum kelpo_player_pointer { KELPO_POINTER_MOVE = 0, KELPO_POINTER_DOWN = 1, KELPO_POINTER_UP = 2 };

typedef struct kelpo_player_api {
    uint32_t abi_version; /* KELPO_PLAYER_PLUGIN_ABI as the plug-in was built */
    uint32_t size;        /* sizeof(kelpo_player_api) as the plug-in was built */
    const char* name;

    kelpo_player* (*create)(const kelpo_player_host* host); /* the host struct is copied */
    void (*destroy)(kelpo_player* player);

    /* Loads a movie file on a level (0 replaces the movie) and plays it; `variables` are
     * URL-encoded name=value pairs set on the level's root before its first frame. 1 when
     * it loaded; else 0 with the reason written to `error` (same rules as text). */
    int (*load_movie)(kelpo_player* player, int level, const char* path, const char* variables,
                      char* error, size_t error_size);
    int (*stage)(kelpo_player* player, kelpo_player_stage* out); /* 0: no movie */
    void (*set_background)(kelpo_player* player, int32_t rgb);   /* -1: the movie's own */

    /* One frame period; `loop` says whether the root goes back to frame 0 at its end. */
    void (*tick)(kelpo_player* player, int loop);
    int (*quit_requested)(kelpo_player* player);

    /* Timelines. `play` is 1 to play on, 0 to stop, -1 to keep the play state. */
    int (*goto_frame)(kelpo_player* player, const char* target, int frame, int play);
    int (*goto_label)(kelpo_player* player, const char* target, const char* label, int play);
    int (*current_frame)(kelpo_player* player, const char* target); /* -1: no such target */
    int (*current_label)(kelpo_player* player, const char* target, char* out, size_t size);
    int (*is_playing)(kelpo_player* player, const char* target);
    int (*set_playing)(kelpo_player* player, const char* target, int playing);
    int (*call_frame)(kelpo_player* player, const char* target, const char* frame_or_label);

    /* Properties by their number (0 _x ... 21 _ymouse). */
    int (*get_property_text)(kelpo_player* player, const char* target, int property, char* out,
                             size_t size);
    int (*set_property_text)(kelpo_player* player, const char* target, int property,
                             const char* value);
    int (*get_property_number)(kelpo_player* player, const char* target, int property, double* out);
    int (*set_property_number)(kelpo_player* player, const char* target, int property,
                               double value);

    /* Variables by path ("score", "/clip:x", "_level0.clip.x"). */
    int (*set_variable)(kelpo_player* player, const char* name, const char* value);
    int (*get_variable)(kelpo_player* player, const char* name, char* out, size_t size);

    /* Draws the stage into `pixels` (32-bit premultiplied ARGB, native byte order,
     * `stride` bytes a row), `width`×`height` pixels, with `transform` (a, b, c, d, tx, ty:
     * x' = a·x + c·y + tx, y' = b·x + d·y + ty) taking stage twips to pixels. 0: nothing
     * drawn. */
    int (*render)(kelpo_player* player, uint32_t* pixels, int width, int height, int stride,
                  const double transform[6]);

    /* Input, the pointer in stage pixels; `key` is a Windows virtual-key code, `character`
     * the Unicode character it typed (0 when none). */
    void (*pointer)(kelpo_player* player, int kind, double x, double y);
    void (*key)(kelpo_player* player, int down, int key, uint32_t character);
    int (*pointer_over_button)(kelpo_player* player);
} kelpo_player_api;

/* The one exported function: the plug-in's table for the host's ABI version, or null. */
typedef const kelpo_player_api* (*kelpo_player_plugin_factory)(uint32_t host_abi_version);

#ifdef __cplusplus
}
#endif

#endif /* KELPO_PLAYER_PLUGIN_H */
