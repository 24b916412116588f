/*
 * Registers the application-level global functions and implements each one as a native callback.
 * Each callback reads its arguments by position through arg_at, starting at 1, and calls the
 * matching AppServices hook only when that hook is set. Most callbacks first set out to undefined,
 * so a missing argument, a non-text argument or an unset hook gives undefined. getMovies always
 * gives an array, processMsg always a boolean, and getMainWnd a handle or null. setWindowless also
 * writes the shared settings record before it tells the main window.
 */
#include "hostobj/app/application_functions.h"

#include <filesystem>
#include <string>
#include <vector>

#include "compiler/builtins/global_functions.h"
#include "hostobj/app/app_services.h"
#include "hostobj/system/host_args.h"
#include "platform/script_path.h"
#include "projector/pack/serial_reader.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/native.h"
#include "runtime/string_rec.h"

namespace kelpo::app {

namespace {

namespace fs = std::filesystem;

// Message that set_windowless posts to the main window after it has written the shape fields of
// the settings record.
constexpr uint32_t kClipShapeMessage = 0x8000 + 10;
// The values stored in SettingsRecord::window_shape.
constexpr int32_t kShapeRectangle = 0, kShapeTransparent = 1, kShapeFromClip = 2;

// Gives the executable's folder with a trailing '/', e.g. /opt/app/player gives /opt/app/. A bare
// file name has an empty parent, so it gives "/". When the platform reports no path, the result is
// undefined.
void get_app_dir(Interp* interp, NativeClass*, void*, Value* out, Value*) {
    out->tag = TAG_UNDEFINED;
    std::string exe = platform::executable_path();
    if (exe.empty()) return;
    std::string dir = fs::path(exe).parent_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    make_string_ansi(interp, out, dir);
}

void get_exe_name(Interp* interp, NativeClass*, void*, Value* out, Value*) {
    out->tag = TAG_UNDEFINED;
    std::string exe = platform::executable_path();
    if (!exe.empty()) make_string_ansi(interp, out, exe);
}

// The result is an array even when the movies hook is unset (then it is empty). Each path becomes
// a string element at its own index.
void get_movies(Interp* interp, NativeClass*, void*, Value* out, Value*) {
    const AppServices& s = app_services();
    std::vector<std::string> movies = s.movies ? s.movies() : std::vector<std::string>{};
    array_new(interp, out, movies.size());
    for (size_t i = 0; i < movies.size(); ++i) {
        Value text;
        make_string_ansi(interp, &text, movies[i]);
        array_set(interp, out, text, i);
    }
}

// readProfile(section, entry) needs both arguments as text. A stored empty value comes back as
// undefined, the same as a missing one.
void read_profile(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    const AppServices& s = app_services();
    const Value* section = arg_at(args, 1);
    const Value* entry = arg_at(args, 2);
    auto sec = section ? text_arg(section) : std::nullopt;
    auto ent = entry ? text_arg(entry) : std::nullopt;
    if (!sec || !ent || !s.read_profile) return;
    std::optional<std::string> value = s.read_profile(*sec, *ent);
    if (value && !value->empty()) make_string_ansi(interp, out, *value);
}

// writeProfile(section, entry, value) accepts a value of any type and stores its string form. The
// call returns undefined.
void write_profile(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    const AppServices& s = app_services();
    const Value* section = arg_at(args, 1);
    const Value* entry = arg_at(args, 2);
    const Value* value = arg_at(args, 3);
    auto sec = section ? text_arg(section) : std::nullopt;
    auto ent = entry ? text_arg(entry) : std::nullopt;
    if (!sec || !ent || !value || !s.write_profile) return;
    Value text;
    to_string(interp, value, &text);
    s.write_profile(*sec, *ent, string_to_std(&text));
}

// The main window's handle (the window layer's number, which sendMessage takes); null when
// there is no main window.
void get_main_wnd(Interp*, NativeClass*, void*, Value* out, Value*) {
    const AppServices& s = app_services();
    // A zero handle counts as no main window.
    int64_t window = s.main_window ? s.main_window() : 0;
    *out = window ? make_int(window) : make_null();
}

// setWindowless(): rectangle; (text): the clip shape of that name; (other): transparent when
// it is true. The frame then applies the shape.
void set_windowless(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    pack::SettingsRecord* settings = settings_record();
    // Without a settings record, nothing is changed and nothing is posted.
    if (!settings) return;
    const Value* v = arg_at(args, 1);
    if (!v) {
        settings->window_shape = kShapeRectangle;
    } else if (std::optional<std::string> text = text_arg(v)) {
        settings->window_shape = kShapeFromClip;
        settings->shape_source = pack::cut_fixed_text(*text);
    } else {
        // Any value other than text or a missing argument is judged by its truth: a true value
        // gives the transparent shape and a false one the rectangle.
        settings->window_shape = to_boolean(interp, v) ? kShapeTransparent : kShapeRectangle;
    }
    const AppServices& s = app_services();
    // The record is already updated even when no window is told about it. The message goes only to
    // a nonzero main window handle.
    if (s.main_window && s.post_message)
        if (int64_t window = s.main_window()) s.post_message(window, kClipShapeMessage, 0, 0);
}

// processMsg gives the hook's result, or true when the hook is unset.
void process_msg(Interp*, NativeClass*, void*, Value* out, Value*) {
    const AppServices& s = app_services();
    *out = make_bool(s.process_messages ? s.process_messages() : true);
}

// getAdditionalFile(name) gives undefined when name is not text, null when the hook is unset or
// finds nothing, and otherwise the found path.
void get_additional_file(Interp* interp, NativeClass*, void*, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    const Value* name = arg_at(args, 1);
    std::optional<std::string> text = name ? text_arg(name) : std::nullopt;
    if (!text) return;
    *out = make_null();
    const AppServices& s = app_services();
    if (!s.additional_file) return;
    if (std::optional<std::string> path = s.additional_file(*text))
        make_string_ansi(interp, out, *path);
}

// invoke(name) hands the text to the run_script hook and always returns undefined.
void invoke(Interp*, NativeClass*, void*, Value* out, Value* args) {
    out->tag = TAG_UNDEFINED;
    const Value* name = arg_at(args, 1);
    std::optional<std::string> text = name ? text_arg(name) : std::nullopt;
    const AppServices& s = app_services();
    if (text && s.run_script) s.run_script(*text);
}

} // namespace

void register_application_functions(Interp* interp) {
    register_global_function(interp, "getAppDir", get_app_dir);
    register_global_function(interp, "getExeName", get_exe_name);
    register_global_function(interp, "getMovies", get_movies);
    register_global_function(interp, "readProfile", read_profile);
    register_global_function(interp, "writeProfile", write_profile);
    register_global_function(interp, "getMainWnd", get_main_wnd);
    register_global_function(interp, "setWindowless", set_windowless);
    register_global_function(interp, "processMsg", process_msg);
    register_global_function(interp, "getAdditionalFile", get_additional_file);
    register_global_function(interp, "invoke", invoke);
}

} // namespace kelpo::app
