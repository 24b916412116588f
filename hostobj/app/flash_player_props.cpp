/*
 * Maps the main player's control properties to script reads and writes. player_control_property
 * turns a symbol's name into a Property index by searching kNames. It then sends that index to
 * read or write, which act on the PlayerControl that main_player returns. Reads convert player
 * fields to integers, booleans or ANSI strings. Writes first try the value as text, then as a flag
 * for the five boolean properties, else as a 32-bit integer, and each writer drops properties it
 * does not handle. Three properties the player has no use for are kept in one process-wide Unused
 * record.
 */
#include "hostobj/app/flash_player_props.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "hostobj/app/app_services.h"
#include "hostobj/system/host_args.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo::app {

namespace {

using player::PlayerControl;

// The enumerators are indices into kNames, so both must stay in the same order; PROPERTY_COUNT
// sizes that array.
enum Property {
    TOTAL_FRAMES,
    PLAYING,
    QUALITY,
    SCALE_MODE,
    ALIGN_MODE,
    BACKGROUND_COLOR,
    LOOP,
    MOVIE,
    FRAME_NUM,
    WMODE,
    SALIGN,
    MENU,
    BASE,
    SCALE,
    DEVICE_FONT,
    EMBED_MOVIE,
    BG_COLOR,
    QUALITY2,
    SW_REMOTE,
    FLASH_VARS,
    WINDOW,
    ON_CONTEXT_MENU,
    PROPERTY_COUNT
};

constexpr std::array<std::string_view, PROPERTY_COUNT> kNames = {
    "totalFrames", "playing",   "quality",    "scaleMode",    "alignMode", "backgroundColor",
    "loop",        "movie",     "frameNum",   "wmode",        "salign",    "menu",
    "base",        "scale",     "deviceFont", "embedMovie",   "bgColor",   "quality2",
    "SWRemote",    "flashVars", "window",     "onContextMenu"};

// Control properties the built-in player has no use for; scripts read back what they wrote.
struct Unused {
    bool device_font = false;
    bool embed_movie = false;
    std::string sw_remote;
};
// Created on first use and shared by every caller, so the written values persist for the life of
// the process.
Unused& unused() {
    static Unused u;
    return u;
}

// Index i stands for enum value i: scale and quality2 writes cast the found index to the enum, and
// reads cast the enum back to size_t to pick the name.
constexpr std::array<std::string_view, 4> kScaleNames = {"showall", "noborder", "exactfit",
                                                         "noscale"};
constexpr std::array<std::string_view, 4> kQualityNames = {"low", "high", "autolow", "autohigh"};

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text is lowered before the comparison, so "ShowAll" gives 0, while "medium" gives nothing.
template <size_t N>
std::optional<int> name_index(const std::array<std::string_view, N>& names,
                              const std::string& text) {
    std::string key = lower(text);
    for (size_t i = 0; i < N; ++i)
        if (names[i] == key) return int(i);
    return std::nullopt;
}

// Letters come out in the fixed order T, B, L, R whatever order they were written in; no bits
// gives the empty string.
std::string salign_text(int bits) {
    std::string text;
    if (bits & player::AlignTop) text += 'T';
    if (bits & player::AlignBottom) text += 'B';
    if (bits & player::AlignLeft) text += 'L';
    if (bits & player::AlignRight) text += 'R';
    return text;
}

// Unknown letters are skipped and repeats add nothing, so "lt", "TL" and "TxL" all give
// AlignTop|AlignLeft.
int salign_bits(const std::string& text) {
    int bits = 0;
    for (char c : text) switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'L': bits |= player::AlignLeft; break;
        case 'R': bits |= player::AlignRight; break;
        case 'T': bits |= player::AlignTop; break;
        case 'B': bits |= player::AlignBottom; break;
        default: break;
        }
    return bits;
}

// Only the low 24 bits are shown, as six upper-case hex digits: 0x1FF8000 gives "#FF8000".
std::string colour_text(int rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(rgb) & 0xFFFFFF);
    return text;
}

// "#RRGGBB" or "RRGGBB".
std::optional<int> colour_value(std::string text) {
    // One leading '#' is dropped; exactly six hex digits must remain, so "#fff" and "12345G" give
    // nothing and "00ff00" gives 0x00FF00.
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return int(std::stoul(text, nullptr, 16));
}

// Only integers that fit in 32 bits are taken; any other value makes an integer write a no-op.
std::optional<int> int_value(const Value* v) {
    if (v->tag != TAG_INTEGER || v->i < INT32_MIN || v->i > INT32_MAX) return std::nullopt;
    return int(v->i);
}
// Accepts booleans or integers, where any nonzero value means true.
std::optional<bool> flag_value(const Value* v) {
    if (v->tag == TAG_BOOLEAN) return v->u != 0;
    if (v->tag == TAG_INTEGER) return v->i != 0;
    return std::nullopt;
}

// quality and scaleMode read as numbers, while quality2 and scale read the same fields as names;
// bgColor is the text form of backgroundColor.
void read(Interp* interp, PlayerControl& p, int property, Value* io) {
    auto text = [&](const std::string& t) { make_string_ansi(interp, io, t); };
    switch (property) {
    case TOTAL_FRAMES: *io = make_int(p.TotalFrames()); return;
    case PLAYING: *io = make_bool(p.Playing()); return;
    case QUALITY: *io = make_int(int(p.quality)); return;
    case SCALE_MODE: *io = make_int(int(p.scale_mode)); return;
    case ALIGN_MODE: *io = make_int(p.align_mode); return;
    case BACKGROUND_COLOR: *io = make_int(p.BackgroundColor()); return;
    case LOOP: *io = make_bool(p.loop); return;
    case MOVIE: text(p.Movie()); return;
    case FRAME_NUM: *io = make_int(p.FrameNum()); return;
    case WMODE: text(p.wmode); return;
    case SALIGN: text(salign_text(p.align_mode)); return;
    case MENU: *io = make_bool(p.menu); return;
    case BASE: text(p.base); return;
    case SCALE: text(std::string(kScaleNames[size_t(p.scale_mode)])); return;
    case DEVICE_FONT: *io = make_bool(unused().device_font); return;
    case EMBED_MOVIE: *io = make_bool(unused().embed_movie); return;
    case BG_COLOR: text(colour_text(p.BackgroundColor())); return;
    case QUALITY2: text(std::string(kQualityNames[size_t(p.quality)])); return;
    case SW_REMOTE: text(unused().sw_remote); return;
    case FLASH_VARS: text(p.flash_vars); return;
    case WINDOW: *io = make_null(); return; // no Window class yet
    default: *io = make_undefined(); return;
    }
}

// A name that does not parse (an unknown scale or quality name, a malformed colour) leaves the
// player unchanged; salign always replaces the alignment, so an empty text clears it.
void write_text(PlayerControl& p, int property, const std::string& t) {
    switch (property) {
    case MOVIE: p.SetMovie(t); return;
    case WMODE: p.wmode = t; return;
    case SALIGN: p.align_mode = salign_bits(t); return;
    case BASE: p.base = t; return;
    case SCALE:
        if (auto mode = name_index(kScaleNames, t)) p.scale_mode = player::ScaleMode(*mode);
        return;
    case BG_COLOR:
        if (auto rgb = colour_value(t)) p.SetBackgroundColor(*rgb);
        return;
    case QUALITY2:
        if (auto q = name_index(kQualityNames, t)) p.quality = player::Quality(*q);
        return;
    case SW_REMOTE: unused().sw_remote = t; return;
    case FLASH_VARS: p.flash_vars = t; return;
    default: return;
    }
}

void write_flag(PlayerControl& p, int property, bool on) {
    switch (property) {
    case PLAYING: p.SetPlaying(on); return;
    case LOOP: p.loop = on; return;
    case MENU: p.menu = on; return;
    case DEVICE_FONT: unused().device_font = on; return;
    case EMBED_MOVIE: unused().embed_movie = on; return;
    default: return;
    }
}

// quality and scaleMode take only 0..3, the indices of the name tables; the other integer
// properties pass the value on unchecked.
void write_int(PlayerControl& p, int property, int v) {
    switch (property) {
    case QUALITY:
        if (v >= 0 && v <= 3) p.quality = player::Quality(v);
        return;
    case SCALE_MODE:
        if (v >= 0 && v <= 3) p.scale_mode = player::ScaleMode(v);
        return;
    case ALIGN_MODE: p.align_mode = v; return;
    case BACKGROUND_COLOR: p.SetBackgroundColor(v); return;
    case FRAME_NUM: p.SetFrameNum(v); return;
    default: return;
    }
}

// Text is tried first, so a string written to a flag or number property such as "playing" is
// dropped rather than converted. A number written to a text property falls through to write_int,
// which ignores it.
void write(PlayerControl& p, int property, const Value* io) {
    if (std::optional<std::string> t = text_arg(io)) return write_text(p, property, *t);
    // For these five, an integer counts as a flag, not a number.
    bool flag = property == PLAYING || property == LOOP || property == MENU ||
                property == DEVICE_FONT || property == EMBED_MOVIE;
    if (flag) {
        if (auto on = flag_value(io)) write_flag(p, property, *on);
        return;
    }
    if (auto v = int_value(io)) write_int(p, property, *v);
}

} // namespace

// Names must match exactly. Unknown names, and calls made when there is no main player, return 0
// before io is touched. A write to a read-only property such as totalFrames still returns 1.
int player_control_property(Interp* interp, uint32_t sym, int put, Value* io) {
    std::string_view name = symbol_name(interp, sym);
    int property = -1;
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) property = int(i);
    if (property < 0) return 0;
    PlayerControl* p = main_player();
    if (!p) return 0;
    if (put)
        write(*p, property, io);
    else
        read(interp, *p, property, io);
    return 1;
}

} // namespace kelpo::app
