/*
 * Defines the engine's Application global: a native class whose user data maps interned member
 * names to the Member enum, runs methods through app_invoke and properties through app_property,
 * and keeps interval timers, a trace file and three event-handler slots. Registration first
 * registers the four settings-view classes, whose globals the Appearance, SizeAndPos, Interaction
 * and Behaviour properties return. Outside the class, raise_movie_loaded and
 * movie_chosen_by_script find the Application global and call a handler a script stored in an
 * event slot. Most work goes through the installed AppServices, so without them methods do nothing
 * and properties give defaults.
 */
#include "hostobj/app/application_class.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/builtins/global_functions.h"
#include "hostobj/app/app_args.h"
#include "hostobj/app/app_services.h"
#include "hostobj/app/appearance_class.h"
#include "hostobj/app/application_functions.h"
#include "hostobj/app/application_window.h"
#include "hostobj/app/behaviour_class.h"
#include "hostobj/app/command_line.h"
#include "hostobj/app/file_association.h"
#include "hostobj/app/interaction_class.h"
#include "hostobj/app/interval_timers.h"
#include "hostobj/app/size_and_pos_class.h"
#include "hostobj/app/trace_file.h"
#include "hostobj/system/host_args.h"
#include "platform/script_path.h"
#include "projector/pack/settings_constants.h"
#include "runtime/array.h"
#include "runtime/call.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/native.h"
#include "runtime/object.h"
#include "runtime/string_rec.h"
#include "runtime/symbol.h"
#include "runtime/temp_roots.h"

namespace kelpo::app {

namespace {

namespace fs = std::filesystem;

// Names are interned in this exact order at registration, so a position from index_of is a Member;
// methods come before APPEARANCE, properties from it on, and the three event members are last so
// that member - ON_GET_MOVIE indexes slots.
enum Member {
    // methods
    SET_INTERVAL,
    CLEAR_INTERVAL,
    TRACE_TO_FILE,
    GET_BASE_PATH,
    SET_BASE_PATH,
    SEND_MESSAGE,
    SET_DRAG_REGION,
    ABOUT,
    ASSOCIATE,
    // properties
    APPEARANCE,
    SIZE_AND_POS,
    INTERACTION,
    BEHAVIOUR,
    CURSOR,
    CAPTURE_MOUSE,
    SET_FOCUS,
    CMD_LINE,
    CMD_ITEMS,
    TRACE_WND,
    IS_SCR,
    IS_PREVIEW,
    ON_GET_MOVIE,
    ON_GET_FLASH_PLAYER,
    ON_MOVIE_LOADED,
};

// Owned by the class through user_data and deleted by free_data; names holds the interned symbol
// of each Member at that Member's index.
struct ApplicationData {
    explicit ApplicationData(Interp* interp) : timers(interp), trace(interp) {}
    std::vector<uint32_t> names;
    IntervalTimers timers;
    TraceFile trace;
    // Writes store only functions, and app_mark marks these so that a stored handler survives a
    // collection.
    Value slots[3] = {}; // onGetMovie, onGetFlashPlayer, onMovieLoaded

    // Linear search; -1 for a symbol that is not a member, which both callers answer with 0.
    int index_of(uint32_t sym) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == sym) return int(i);
        return -1;
    }
};

ApplicationData& data_of(NativeClass* cls) {
    return *static_cast<ApplicationData*>(cls->user_data);
}

void free_data(void* p) {
    // The temporary unique_ptr deletes the data at once, running the timers' and trace file's
    // destructors.
    std::unique_ptr<ApplicationData>(static_cast<ApplicationData*>(p));
}

// Copies args[first] up to args[arg_count(args)] inclusive, as arguments start at index 1; with
// four arguments and first = 3 this gives two values.
std::vector<Value> values_from(const Value* args, int64_t first) {
    std::vector<Value> values;
    for (int64_t i = first; i <= arg_count(args); ++i) values.push_back(args[i]);
    return values;
}

// setInterval(fn, ms, ...) or setInterval(obj, name, ms, ...).
void set_interval(IntervalTimers& timers, const Value* args, Value* out) {
    // A function target takes the interval from the second argument and extra arguments from the
    // third on; any other target has its method named by the second and the interval in the third.
    // Bad arguments leave out undefined, as app_invoke set it.
    const Value* target = arg_at(args, 1);
    const Value* second = arg_at(args, 2);
    if (!target || !second) return;
    if (target->tag == TAG_FUNCTION) {
        if (auto ms = integer_arg(second))
            *out = make_int(timers.start(*ms, *target, std::nullopt, values_from(args, 3)));
        return;
    }
    std::optional<std::string> name = text_arg(second);
    std::optional<int64_t> ms = integer_arg(arg_at(args, 3));
    if (name && ms) *out = make_int(timers.start(*ms, *target, name, values_from(args, 4)));
}

// The folder setBasePath names, or nothing when the Base is to be left alone.
std::optional<std::string> base_folder(const Value* args) {
    const Value* where = arg_at(args, 1);
    // No argument sets the Base to the executable's folder.
    if (!where) return fs::path(platform::executable_path()).parent_path().string();
    std::optional<std::string> text = text_arg(where);
    if (!text) return std::nullopt;
    // The keywords are matched without regard to ASCII case; any other text is taken as a path
    // that must name an existing folder.
    std::string lower = *text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const AppServices& services = app_services();
    if (lower == "attachments") {
        if (!services.additional_files_dir) return std::nullopt;
        std::string dir = services.additional_files_dir();
        std::error_code ec;
        // The attachments folder is created when missing; errors go to ec, and only a failing
        // is_directory check refuses it.
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec)) return std::nullopt;
        return dir;
    }
    if (lower == "movies") {
        std::vector<std::string> movies =
            services.movies ? services.movies() : std::vector<std::string>{};
        if (movies.empty()) return std::nullopt;
        // The folder of the first movie in the list; an empty list leaves the Base alone.
        return fs::path(movies.front()).parent_path().string();
    }
    std::optional<std::string> path = path_arg(where);
    std::error_code ec;
    if (!path || !fs::is_directory(*path, ec)) return std::nullopt;
    return path;
}

void set_base_path(const Value* args) {
    player::PlayerControl* player = main_player();
    if (!player) return;
    std::optional<std::string> folder = base_folder(args);
    if (!folder) return;
    std::string url = *folder;
    for (char& c : url)
        if (c == '\\') c = '/';
    if (url.empty() || url.back() != '/') url += '/';
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    player->base = "file:///" + url;
}

// sendMessage(window, message[, wParam[, lParam]]): the result, 0 when the window does not
// exist or the message may not be sent from a script.
void send_message(const Value* args, Value* out) {
    std::optional<int64_t> window = integer_arg(arg_at(args, 1));
    std::optional<int64_t> message = integer_arg(arg_at(args, 2));
    // A missing wParam or lParam defaults to 0, but a given one that is not an integer makes the
    // call do nothing, leaving out undefined.
    std::optional<int64_t> wparam = arg_count(args) >= 3 ? integer_arg(&args[3]) : 0;
    std::optional<int64_t> lparam = arg_count(args) >= 4 ? integer_arg(&args[4]) : 0;
    if (!window || !message || !wparam || !lparam) return;
    const AppServices& s = app_services();
    std::optional<int64_t> result;
    if (s.send_message)
        result = s.send_message(*window, uint32_t(*message), uint64_t(*wparam), *lparam);
    *out = make_int(result.value_or(0));
}

// associate(ext, progId): the executable opens files of that extension.
void associate(const Value* args) {
    const Value* ext = arg_at(args, 1);
    const Value* prog_id = arg_at(args, 2);
    std::optional<std::string> e = ext ? text_arg(ext) : std::nullopt;
    std::optional<std::string> p = prog_id ? text_arg(prog_id) : std::nullopt;
    if (!e || !p) return;
    // Nothing is installed when make_file_association gives no association for the extension and
    // program id.
    if (auto association = make_file_association(*e, *p, platform::executable_path()))
        install_file_association(*association);
}

void run_method(Interp* interp, ApplicationData& data, int member, Value* args, Value* out) {
    switch (member) {
    case SET_INTERVAL: set_interval(data.timers, args, out); return;
    case CLEAR_INTERVAL:
        if (auto id = integer_arg(arg_at(args, 1))) data.timers.clear(*id);
        return;
    case TRACE_TO_FILE: {
        const Value* a = arg_at(args, 1);
        // A path opens the trace file; no argument or a value that is not a path closes it.
        std::optional<std::string> path = a ? path_arg(a) : std::nullopt;
        if (path)
            data.trace.open(*path);
        else
            data.trace.close();
        return;
    }
    case GET_BASE_PATH:
        // getBasePath gives null when there is no main player.
        if (player::PlayerControl* player = main_player())
            make_string_ansi(interp, out, player->base);
        else
            *out = make_null();
        return;
    case SET_BASE_PATH: set_base_path(args); return;
    case SEND_MESSAGE: send_message(args, out); return;
    case SET_DRAG_REGION: set_drag_region(args); return;
    case ABOUT: post_about(); return;
    case ASSOCIATE: associate(args); return;
    default: return;
    }
}

// argv is joined into one command line and split again by command_line_items, so cmdItems follows
// that splitting rather than the raw argv entries.
void command_items(Interp* interp, Value* out) {
    std::vector<std::string> items = command_line_items(join_command_line(app_services().argv));
    array_new(interp, out, items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        Value text;
        make_string_ansi(interp, &text, items[i]);
        array_set(interp, out, text, i);
    }
}

// The settings sub-objects are the globals of their classes.
void settings_object(Interp* interp, int member, Value* io) {
    // Indexed by member - APPEARANCE, so this order must match APPEARANCE, SIZE_AND_POS,
    // INTERACTION and BEHAVIOUR.
    static constexpr const char* kGlobals[] = {"_Appearance_", "_SizeAndPos_", "_Interaction_",
                                               "_Behaviour_"};
    *io = global_slot(interp, kGlobals[member - APPEARANCE]);
}

int read_property(Interp* interp, ApplicationData& data, int member, Value* io) {
    switch (member) {
    case APPEARANCE:
    case SIZE_AND_POS:
    case INTERACTION:
    case BEHAVIOUR: settings_object(interp, member, io); break;
    // cursor always reads as undefined; only writes have an effect.
    case CURSOR: *io = Value{}; break;
    case CAPTURE_MOUSE: *io = mouse_captured(); break;
    case SET_FOCUS: *io = has_focus(); break;
    case CMD_LINE: make_string_ansi(interp, io, join_command_line(app_services().argv)); break;
    case CMD_ITEMS: command_items(interp, io); break;
    case TRACE_WND: *io = make_null(); break;
    case IS_SCR:
    case IS_PREVIEW: *io = make_bool(false); break;
    // Only the three event members reach here, so member - ON_GET_MOVIE is 0 to 2; a slot not
    // holding a function reads as undefined.
    default: {
        const Value& slot = data.slots[member - ON_GET_MOVIE];
        *io = slot.tag == TAG_FUNCTION ? slot : Value{};
    }
    }
    return 1;
}

int app_property(Interp* interp, NativeClass* cls, void*, uint32_t sym, int put, Value* io) {
    ApplicationData& data = data_of(cls);
    int member = data.index_of(sym);
    // Methods and unknown names (index -1) both fall below APPEARANCE and are answered with 0.
    if (member < APPEARANCE) return 0;
    if (!put) return read_property(interp, data, member, io);
    switch (member) {
    case CURSOR: set_cursor(interp, io); break;
    case CAPTURE_MOUSE: capture_mouse(interp, io); break;
    case SET_FOCUS: set_focus(interp, io); break;
    default:
        // Event members keep only function values; writes to the other properties, such as
        // cmdLine, are ignored yet still answered with 1.
        if (member >= ON_GET_MOVIE && io->tag == TAG_FUNCTION)
            data.slots[member - ON_GET_MOVIE] = *io;
    }
    return 1;
}

int app_invoke(Interp* interp, NativeClass* cls, void*, uint32_t sym, Value* out, Value* args) {
    // out starts undefined so that a method that returns nothing, or refuses its arguments, gives
    // undefined.
    out->tag = TAG_UNDEFINED;
    if (sym == SYM_TOSTRING) {
        make_string_ansi(interp, out, "[object Application]");
        return 1;
    }
    int member = data_of(cls).index_of(sym);
    // Property members are answered with 0 here, so calling one as a method is not handled.
    if (member < 0 || member >= APPEARANCE) return 0;
    run_method(interp, data_of(cls), member, args, out);
    return 1;
}

// Calling and constructing both make an instance with no instance data; all state lives in the
// class's user_data.
void app_call(Interp* interp, NativeClass* cls, void*, Value* out, Value*) {
    make_native(interp, out, cls, nullptr);
}

void app_construct(Interp* interp, NativeClass* cls, Value*, Value* out) {
    make_native(interp, out, cls, nullptr);
}

// Marks the timers' values and the event slots; returns at once while user_data is null.
void app_mark(Interp* interp, NativeClass* cls, void*) {
    if (!cls->user_data) return;
    ApplicationData& data = data_of(cls);
    data.timers.mark();
    for (const Value& slot : data.slots) mark_value(interp, slot);
}

} // namespace

namespace {

// The function in event slot `slot` of the engine's Application, or nothing.
std::optional<Value> event_handler(Interp* interp, int slot) {
    NativeClass* cls = global_class(interp, "Application");
    // Checking that invoke is app_invoke makes sure the global named Application is this class
    // before its user_data is cast to ApplicationData.
    if (!cls || cls->invoke != app_invoke || !cls->user_data) return std::nullopt;
    Value fn = data_of(cls).slots[slot];
    if (fn.tag != TAG_FUNCTION) return std::nullopt;
    return fn;
}

} // namespace

void raise_movie_loaded(Interp* interp, const std::string& path) {
    std::optional<Value> fn = event_handler(interp, ON_MOVIE_LOADED - ON_GET_MOVIE);
    if (!fn) return;
    // The handler gets 1 and the movie's path; the string is made inside protect_call, so a
    // failure there is reported like a failing call.
    Value args[2] = {make_int(1), Value{}};
    // Rooting the handler and arguments keeps them alive if making the string or running the
    // handler collects.
    TempRoots roots(interp);
    roots.add(&*fn);
    roots.add(args, 2);
    bool ok = protect_call(interp, [&] { make_string_ansi(interp, &args[1], path); }) &&
              call_value(interp, nullptr, &*fn, 2, args);
    // A failure is reported with the interpreter's message when there is a host loop, and dropped
    // otherwise.
    if (!ok && interp->host.loop) interp->host.loop->report_error(interp->message);
}

std::optional<std::string> movie_chosen_by_script(Interp* interp) {
    std::optional<Value> handler = event_handler(interp, 0);
    if (!handler) return std::nullopt;
    Value fn = *handler;
    // The handler gets 1 and a fresh object; it chooses a movie by returning a true value and
    // putting a string in that object's value property.
    Value args[2] = {make_int(1), make_object(obj_new(interp))};
    TempRoots roots(interp);
    roots.add(&fn);
    roots.add(args, 2);
    // A failing handler is reported and counts as no choice.
    if (!call_value(interp, nullptr, &fn, 2, args)) {
        if (interp->host.loop) interp->host.loop->report_error(interp->message);
        return std::nullopt;
    }
    Value result = interp->result;
    // A false result, or a value property that is missing or not a string, means no movie was
    // chosen.
    if (!to_boolean(interp, &result)) return std::nullopt;
    Value path;
    if (!obj_get(interp, args[1].obj, intern(interp, "value"), &path) || path.tag != TAG_STRING)
        return std::nullopt;
    return string_to_std(&path);
}

void register_application_class(Interp* interp) {
    // The settings classes are registered first, so their globals exist for the Application
    // properties that return them.
    register_appearance_class(interp);
    register_size_and_pos_class(interp);
    register_interaction_class(interp);
    register_behaviour_class(interp);
    NativeClass* cls = new_native_class(interp);
    cls->call = app_call;
    cls->construct = app_construct;
    cls->invoke = app_invoke;
    cls->property = app_property;
    cls->mark = app_mark;
    auto data = std::make_unique<ApplicationData>(interp);
    // This list must stay in Member order, since index_of positions are used as Member values.
    for (const char* name : {"setInterval", "clearInterval", "traceToFile",      "getBasePath",
                             "setBasePath", "sendMessage",   "setDragRegion",    "about",
                             "associate",   "Appearance",    "SizeAndPos",       "Interaction",
                             "Behaviour",   "cursor",        "captureMouse",     "setFocus",
                             "cmdLine",     "cmdItems",      "traceWnd",         "isScr",
                             "isPreview",   "onGetMovie",    "onGetFlashPlayer", "onMovieLoaded"})
        data->names.push_back(intern(interp, name));
    // Ownership passes to the class, and free_data deletes it.
    cls->user_data = data.release();
    cls->free_user_data = free_data;
    register_global_class(interp, "Application", cls);
    // Each settings constant becomes a global constant under its name.
    for (const auto& c : pack::kSettingsConstants) define_constant(interp, c.name, c.value);
    register_application_functions(interp);
}

} // namespace kelpo::app
