/*
 * Implements the FlashPlayer global as one native class. Its methods are dispatched by member
 * index and drive the main movie player through PlayerControl. Its properties reach either the
 * player's own controls or the script values bound to movie variables. One MovieScriptState,
 * attached as class data at registration, holds the bindings shared by bindData, updateData and
 * the property hook, and flash_player_state hands it to other code. A call with unfit arguments,
 * or a player method called with no main player, returns undefined; the binding methods and
 * getMovieInfo work without a player.
 */
#include "hostobj/app/flash_player_class.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostobj/app/app_services.h"
#include "hostobj/app/flash_player_props.h"
#include "hostobj/app/movie_geometry.h"
#include "hostobj/app/movie_variables.h"
#include "hostobj/system/host_args.h"
#include "player/swf_header.h"
#include "runtime/ansi.h"
#include "runtime/convert.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"

namespace kelpo::app {

namespace {

using player::PlayerControl;

// The order must match the names given to attach_class_data. player_method dispatches on ranges of
// these values: the playback methods must stay between SET_ZOOM_RECT and LOAD_MOVIE, and the
// target methods from T_GOTO_FRAME on. GET_MOVIE_INFO is matched before the range tests, so it may
// sit last.
enum Method {
    BIND_DATA,
    UNBIND_DATA,
    UNBIND_ALL,
    UPDATE_DATA,
    GET_ARRAY,
    PUT_ARRAY,
    GET_OBJECT,
    PUT_OBJECT,
    MOVIE_TO_WINDOW,
    SET_ZOOM_RECT,
    ZOOM,
    PAN,
    PLAY,
    STOP,
    BACK,
    FORWARD,
    REWIND,
    STOP_PLAY,
    GOTO_FRAME,
    CURRENT_FRAME,
    IS_PLAYING,
    PERCENT_LOADED,
    FRAME_LOADED,
    FLASH_VERSION,
    LOAD_MOVIE,
    SET_VARIABLE,
    GET_VARIABLE,
    T_GOTO_FRAME,
    T_GOTO_LABEL,
    T_CURRENT_FRAME,
    T_CURRENT_LABEL,
    T_PLAY,
    T_STOP_PLAY,
    T_GET_PROPERTY,
    T_SET_PROPERTY,
    T_CALL_FRAME,
    T_CALL_LABEL,
    T_GET_PROPERTY_NUM,
    T_SET_PROPERTY_NUM,
    GET_MOVIE_INFO,
};

// Arguments 1..n of fixed kinds; a missing or mistyped one makes the whole call not fit.
struct Args {
    const Value* block;

    // Accepts an integer, or a whole float within int range. For example, 3.0 gives 3, while 3.5
    // and 3e10 give nothing.
    std::optional<int> integer(int64_t n) const {
        const Value* v = arg_at(block, n);
        if (!v) return std::nullopt;
        double d = 0;
        if (v->tag == TAG_INTEGER)
            d = double(v->i);
        else if (v->tag == TAG_FLOAT && std::trunc(v->d) == v->d)
            d = v->d; // 6/2 is a float; a whole one counts as an integer
        else
            return std::nullopt;
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(d);
    }
    std::optional<std::string> text(int64_t n) const {
        const Value* v = arg_at(block, n);
        return v ? text_arg(v) : std::nullopt;
    }
    // Takes any integer or float; strings are not converted.
    std::optional<double> number(int64_t n) const {
        const Value* v = arg_at(block, n);
        if (!v) return std::nullopt;
        if (v->tag == TAG_FLOAT) return v->d;
        if (v->tag == TAG_INTEGER) return double(v->i);
        return std::nullopt;
    }
};

// Leaves out unchanged when there is no text, so the caller's undefined stays.
void set_text(Interp* interp, Value* out, const std::optional<std::string>& text) {
    if (text) make_string_ansi(interp, out, *text);
}

// Every string argument from `first` on (others skipped), as binding names.
template <typename Fn> void each_name(const Value* args, int64_t first, Fn&& fn) {
    // i runs up to arg_count inclusive, because arguments are indexed from 1.
    for (int64_t i = first; i <= arg_count(args); ++i)
        if (args[i].tag == TAG_STRING) fn(string_view_of(args[i].s));
}

// updateData() with no argument, or with a true one, pulls movie variables into the bound slots; a
// false argument pushes the bound values to the movie. A pulled variable the movie does not have
// leaves its slot as it was.
void update_data(Interp* interp, MovieBindings& bindings, PlayerControl& player,
                 const Value* args) {
    const Value* direction = arg_at(args, 1);
    bool pull = !direction || to_boolean(interp, direction);
    // Names first: a conversion may run script code, which must not see a half-walked table.
    std::vector<std::u16string> names;
    bindings.for_each([&](MovieBindings::Binding& b) { names.push_back(b.name); });
    for (const std::u16string& name : names) {
        std::string path = utf16_to_ansi(name);
        if (pull) {
            std::optional<std::string> text = player.GetVariable(path);
            // Each name is looked up afresh, so a name unbound in the meantime is skipped.
            Value* slot = bindings.find(name);
            if (text && slot) *slot = movie_text_value(interp, *text);
            continue;
        }
        Value* slot = bindings.find(name);
        if (!slot) continue;
        // A copy is converted, so the slot need not stay valid while the conversion runs.
        Value value = *slot;
        player.SetVariable(path, value_text(interp, &value));
    }
}

// movieToWindow takes four coordinates, each a number or else 0. It gives an object with integer
// left, right, top and bottom. It stays undefined when the movie or client size is unknown or
// movie_to_window gives nothing.
void movie_to_window_method(Interp* interp, PlayerControl& player, const Value* args, Value* out) {
    std::optional<Size> movie = movie_size();
    std::optional<Size> client = client_size();
    if (!movie || !client) return;
    auto coordinate = [&](int64_t n) {
        const Value* v = arg_at(args, n);
        return v && (v->tag == TAG_INTEGER || v->tag == TAG_FLOAT) ? number_as_double(*v) : 0.0;
    };
    MovieRect r{coordinate(1), coordinate(2), coordinate(3), coordinate(4)};
    // The player's scale mode decides how movie coordinates map into the client area.
    std::optional<WindowRect> w = movie_to_window(r, movie->width, movie->height, client->width,
                                                  client->height, int(player.scale_mode));
    if (!w) return;
    PropTable* table = obj_new(interp);
    obj_put(interp, table, intern(interp, "left"), make_int(w->left));
    obj_put(interp, table, intern(interp, "right"), make_int(w->right));
    obj_put(interp, table, intern(interp, "top"), make_int(w->top));
    obj_put(interp, table, intern(interp, "bottom"), make_int(w->bottom));
    *out = make_object(table);
}

// The extension test is case-insensitive, so .SWF and .Exe pass.
bool has_movie_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".swf" || ext == ".exe";
}

// getMovieInfo(path) gives undefined when the argument is not a path. It gives null when the file
// is not a regular .swf or .exe file or cannot be read, and otherwise a header object.
void get_movie_info(Interp* interp, const Value* args, Value* out) {
    const Value* a = arg_at(args, 1);
    std::optional<std::string> path = a ? path_arg(a) : std::nullopt;
    if (!path) return;
    *out = make_null();
    std::error_code ec;
    if (!has_movie_extension(*path) || !std::filesystem::is_regular_file(*path, ec)) return;
    std::optional<player::MovieInfo> info;
    // A MovieError from a malformed file gives null instead of reaching the script.
    try {
        info = player::read_movie_info_file(*path);
    } catch (const player::MovieError&) {
        return;
    }
    if (!info) return;
    const player::SwfHeader& h = info->header;
    auto put = [&](PropTable* t, const char* name, int64_t v) {
        obj_put(interp, t, intern(interp, name), make_int(v));
    };
    PropTable* frame = obj_new(interp);
    // SWF frame bounds are in twips, twentieths of a pixel, e.g. 11000 gives 550.
    put(frame, "xMin", h.x_min / 20);
    put(frame, "xMax", h.x_max / 20);
    put(frame, "yMin", h.y_min / 20);
    put(frame, "yMax", h.y_max / 20);
    PropTable* result = obj_new(interp);
    obj_put(interp, result, intern(interp, "frameSize"), make_object(frame));
    put(result, "rate", int64_t(h.frame_rate));
    put(result, "frameCount", h.frame_count);
    put(result, "version", h.version);
    put(result, "size", h.file_length);
    *out = make_object(result);
}

// The binding methods, which need no player. False for other methods.
bool binding_method(MovieBindings& bindings, int method, Value* args) {
    switch (method) {
    // Non-string arguments are skipped, e.g. bindData("a", 1, "b") binds a and b.
    case BIND_DATA: each_name(args, 1, [&](std::u16string_view n) { bindings.bind(n); }); break;
    case UNBIND_DATA: each_name(args, 1, [&](std::u16string_view n) { bindings.unbind(n); }); break;
    case UNBIND_ALL: bindings.clear(); break;
    default: return false;
    }
    return true;
}

// Each branch leaves out as it is when its arguments do not fit. setVariable gives the player's
// boolean, and getVariable gives its text.
void variable_method(Interp* interp, PlayerControl& p, int method, const Args& a, Value* out) {
    const Value* args = a.block;
    switch (method) {
    case GET_ARRAY:
        if (auto name = a.text(1)) get_movie_array(interp, p, *name, out);
        return;
    case PUT_ARRAY:
        // putArray needs an array, and putObject an object, as the second argument.
        if (auto name = a.text(1); name && arg_at(args, 2) && args[2].tag == TAG_ARRAY)
            put_movie_array(interp, p, *name, &args[2]);
        return;
    case GET_OBJECT:
        // getObject passes the whole argument block on, so it reads its further arguments itself.
        if (auto name = a.text(1); name && arg_count(args) >= 2)
            get_movie_object(interp, p, *name, args, out);
        return;
    case PUT_OBJECT:
        if (auto name = a.text(1); name && arg_at(args, 2) && args[2].tag == TAG_OBJECT)
            put_movie_object(interp, p, *name, args[2].obj);
        return;
    case SET_VARIABLE:
        if (auto name = a.text(1), value = a.text(2); name && value)
            *out = make_bool(p.SetVariable(*name, *value));
        return;
    case GET_VARIABLE:
        if (auto name = a.text(1)) set_text(interp, out, p.GetVariable(*name));
        return;
    default: return;
    }
}

// The argument-free commands, together with setZoomRect, zoom, pan and gotoFrame once their
// integers fit, report true without any result from the player. loadMovie reports the player's own
// result.
void playback_method(PlayerControl& p, int method, const Args& a, Value* out) {
    auto ok = [&](bool done) { *out = make_bool(done); };
    switch (method) {
    case SET_ZOOM_RECT:
        if (auto l = a.integer(1), t = a.integer(2), r = a.integer(3), b = a.integer(4);
            l && t && r && b) {
            p.SetZoomRect(*l, *t, *r, *b);
            ok(true);
        }
        return;
    case ZOOM:
        if (auto percent = a.integer(1)) {
            p.Zoom(*percent);
            ok(true);
        }
        return;
    case PAN:
        if (auto x = a.integer(1), y = a.integer(2), mode = a.integer(3); x && y && mode) {
            p.Pan(*x, *y, *mode);
            ok(true);
        }
        return;
    case PLAY: p.Play(), ok(true); return;
    case STOP: p.Stop(), ok(true); return;
    case BACK: p.Back(), ok(true); return;
    case FORWARD: p.Forward(), ok(true); return;
    case REWIND: p.Rewind(), ok(true); return;
    case STOP_PLAY: p.StopPlay(), ok(true); return;
    case GOTO_FRAME:
        if (auto frame = a.integer(1)) p.GotoFrame(*frame), ok(true);
        return;
    // -1 when TotalFrames is 0 or less.
    case CURRENT_FRAME: *out = make_int(p.TotalFrames() > 0 ? p.CurrentFrame() : -1); return;
    case IS_PLAYING: *out = make_bool(p.IsPlaying()); return;
    case PERCENT_LOADED: *out = make_int(p.PercentLoaded()); return;
    case FRAME_LOADED:
        if (auto frame = a.integer(1)) *out = make_bool(p.FrameLoaded(*frame));
        return;
    case FLASH_VERSION: *out = make_int(p.FlashVersion()); return;
    case LOAD_MOVIE:
        // loadMovie takes an integer and then the URL text; both must fit.
        if (auto url = a.text(2); url && a.integer(1)) ok(p.LoadMovie(*a.integer(1), *url));
        return;
    default: return;
    }
}

// The first argument is the target text in every case; without it, each target method returns
// undefined.
void target_method(Interp* interp, PlayerControl& p, int method, const Args& a, Value* out) {
    std::optional<std::string> target = a.text(1);
    if (!target) return;
    auto ok = [&](bool done) { *out = make_bool(done); };
    switch (method) {
    case T_GOTO_FRAME:
        if (auto frame = a.integer(2)) ok(p.TGotoFrame(*target, *frame));
        return;
    case T_GOTO_LABEL:
        if (auto label = a.text(2)) ok(p.TGotoLabel(*target, *label));
        return;
    // -1 when the player gives no frame for the target.
    case T_CURRENT_FRAME: *out = make_int(p.TCurrentFrame(*target).value_or(-1)); return;
    case T_CURRENT_LABEL: set_text(interp, out, p.TCurrentLabel(*target)); return;
    case T_PLAY: ok(p.TPlay(*target)); return;
    case T_STOP_PLAY: ok(p.TStopPlay(*target)); return;
    case T_GET_PROPERTY:
        if (auto property = a.integer(2)) set_text(interp, out, p.TGetProperty(*target, *property));
        return;
    case T_SET_PROPERTY:
        if (auto value = a.text(3); value && a.integer(2))
            ok(p.TSetProperty(*target, *a.integer(2), *value));
        return;
    case T_CALL_FRAME:
        if (auto frame = a.integer(2)) ok(p.TCallFrame(*target, *frame));
        return;
    case T_CALL_LABEL:
        if (auto label = a.text(2)) ok(p.TCallLabel(*target, *label));
        return;
    case T_GET_PROPERTY_NUM:
        // Number properties come back as floats, and as undefined when the player gives none.
        if (auto property = a.integer(2))
            if (auto v = p.TGetPropertyNum(*target, *property)) *out = make_float(*v);
        return;
    case T_SET_PROPERTY_NUM:
        if (auto value = a.number(3); value && a.integer(2))
            ok(p.TSetPropertyNum(*target, *a.integer(2), *value));
        return;
    default: return;
    }
}

// The order matters. The binding methods and getMovieInfo run before the player check. updateData
// and movieToWindow are matched before the range tests. What is left (the array, object and
// variable methods) goes to variable_method.
void player_method(Interp* interp, MovieBindings& bindings, int method, Value* args, Value* out) {
    if (binding_method(bindings, method, args)) return;
    if (method == GET_MOVIE_INFO) return get_movie_info(interp, args, out);
    PlayerControl* player = main_player();
    if (!player) return;
    Args a{args};
    if (method == UPDATE_DATA) return update_data(interp, bindings, *player, args);
    if (method == MOVIE_TO_WINDOW) return movie_to_window_method(interp, *player, args, out);
    if (method >= T_GOTO_FRAME) return target_method(interp, *player, method, a, out);
    if (method >= SET_ZOOM_RECT && method <= LOAD_MOVIE)
        return playback_method(*player, method, a, out);
    variable_method(interp, *player, method, a, out);
}

// toString is answered before any member lookup. An unknown member returns 0 (not handled); a
// known one returns 1 even when its result is undefined.
int player_invoke(Interp* interp, NativeClass* cls, void*, uint32_t sym, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, "[object FlashPlayer]");
        return 1;
    }
    int method = class_data(cls).index_of(sym);
    if (method < 0) return 0;
    player_method(interp, class_data(cls).state->bindings, method, args, out);
    return 1;
}

// The player's control properties are tried first; any other name is resolved as a bound variable
// in the shared state.
int player_property(Interp* interp, NativeClass* cls, void*, uint32_t sym, int put, Value* io) {
    if (int handled = player_control_property(interp, sym, put, io)) return handled;
    std::optional<std::u16string> name = member_name(interp, sym);
    if (!name) return 0;
    return bound_member(interp, *class_data(cls).state, *name, put, io);
}

// Calling or constructing FlashPlayer gives the class object itself.
void player_self(Interp* interp, NativeClass* cls, Value* out) {
    // When the FlashPlayer global still holds this class, that value is returned. Otherwise a new
    // native value of the class is made, with no instance data.
    Value& global = global_slot(interp, "FlashPlayer");
    if (global.tag == TAG_NATIVE && global.nat->cls == cls) {
        *out = global;
        return;
    }
    make_native(interp, out, cls, nullptr);
}

void player_call(Interp* interp, NativeClass* cls, void*, Value* out, Value*) {
    player_self(interp, cls, out);
}

void player_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    player_self(interp, cls, out);
}

} // namespace

// Null when the FlashPlayer global is missing, holds a different class, or has no class data.
std::shared_ptr<MovieScriptState> flash_player_state(Interp* interp) {
    NativeClass* cls = global_class(interp, "FlashPlayer");
    if (!cls || cls->invoke != player_invoke || !cls->user_data) return nullptr;
    return class_data(cls).state;
}

void register_flash_player_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->call = player_call;
    cls->construct = player_construct;
    cls->invoke = player_invoke;
    cls->property = player_property;
    cls->mark = mark_bound_values;
    // The names match the Method enum by position, and class_data(cls).index_of turns a symbol
    // back into that index.
    attach_class_data(interp, cls, std::make_shared<MovieScriptState>(),
                      {"bindData",
                       "unbindData",
                       "unbindAll",
                       "updateData",
                       "getArray",
                       "putArray",
                       "getObject",
                       "putObject",
                       "movieToWindow",
                       "setZoomRect",
                       "zoom",
                       "pan",
                       "play",
                       "stop",
                       "back",
                       "forward",
                       "rewind",
                       "stopPlay",
                       "gotoFrame",
                       "currentFrame",
                       "isPlaying",
                       "percentLoaded",
                       "frameLoaded",
                       "flashVersion",
                       "loadMovie",
                       "setVariable",
                       "getVariable",
                       "targetGotoFrame",
                       "targetGotoLabel",
                       "targetCurrentFrame",
                       "targetCurrentLabel",
                       "targetPlay",
                       "targetStopPlay",
                       "targetGetProperty",
                       "targetSetProperty",
                       "targetCallFrame",
                       "targetCallLabel",
                       "targetGetPropertyNum",
                       "targetSetPropertyNum",
                       "getMovieInfo"});
    register_global_class(interp, "FlashPlayer", cls);
}

} // namespace kelpo::app
