/*
 * Implements the Application members that reach the main window and player window. Each one calls
 * an AppServices hook and does nothing when that hook is unset. The getters give false when their
 * hook is unset. The drag-region and About calls pass on values built from the script arguments.
 */
#include "hostobj/app/application_window.h"

#include <cctype>

#include "hostobj/app/app_args.h"
#include "hostobj/app/app_services.h"
#include "hostobj/system/host_args.h"
#include "runtime/convert.h"
#include "runtime/native.h"

namespace kelpo::app {

namespace {

constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uint64_t kAboutCommand = 32780;

// Case-insensitive ASCII match of the whole text against "hide", e.g. "HiDe" matches but "hide "
// does not.
bool is_hide(const std::string& text) {
    static constexpr char kHide[] = "hide";
    if (text.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kHide[i]) return false;
    return true;
}

} // namespace

// Null removes the custom cursor, and a value that is neither null nor text is ignored. For any
// text other than "hide", the display count is stepped up before a cursor is looked for, even if
// no cursor file is then found.
void set_cursor(Interp*, const Value* value) {
    const AppServices& s = app_services();
    if (value->tag == TAG_NULL) {
        if (s.remove_custom_cursor) s.remove_custom_cursor();
        return;
    }
    std::optional<std::string> text = text_arg(value);
    if (!text) return;
    if (is_hide(*text)) {
        if (s.step_cursor_display) s.step_cursor_display(false);
        return;
    }
    if (s.step_cursor_display) s.step_cursor_display(true);
    if (!s.set_custom_cursor) return;
    // The value is tried first as a path. When it is not a path or setting the cursor fails, the
    // additional file of the same name is tried, and that attempt's result is not checked.
    std::optional<std::string> path = path_arg(value);
    if (path && s.set_custom_cursor(*path)) return;
    if (!s.additional_file) return;
    if (std::optional<std::string> extra = s.additional_file(*text)) s.set_custom_cursor(*extra);
}

Value mouse_captured() {
    const AppServices& s = app_services();
    return make_bool(s.has_mouse_capture && s.has_mouse_capture());
}

void capture_mouse(Interp* interp, const Value* value) {
    const AppServices& s = app_services();
    if (s.capture_mouse) s.capture_mouse(to_boolean(interp, value));
}

Value has_focus() {
    const AppServices& s = app_services();
    return make_bool(s.has_focus && s.has_focus());
}

// Only a true value takes focus; false does nothing, so focus is never given away here.
void set_focus(Interp* interp, const Value* value) {
    const AppServices& s = app_services();
    if (s.take_focus && to_boolean(interp, value)) s.take_focus();
}

// Four numbers win. With fewer, or with a non-number among them, a string first argument sets a
// mask, and anything else clears the region. Example: setDragRegion(0, 0, "a", 5) fails the number
// test, its first argument is not a string, so the region is cleared.
void set_drag_region(const Value* args) {
    const AppServices& s = app_services();
    if (arg_count(args) >= 4) {
        std::optional<int> x = number_arg(&args[1]), y = number_arg(&args[2]),
                           w = number_arg(&args[3]), h = number_arg(&args[4]);
        if (x && y && w && h) {
            if (s.set_drag_rect) s.set_drag_rect(Rect{*x, *y, *w, *h});
            return;
        }
    }
    if (const Value* name = arg_at(args, 1); name && name->tag == TAG_STRING) {
        if (s.set_drag_mask) s.set_drag_mask(*text_arg(name));
        return;
    }
    if (s.set_drag_rect) s.set_drag_rect(std::nullopt);
}

void post_about() {
    const AppServices& s = app_services();
    if (!s.main_window || !s.post_message) return;
    // Nothing is posted when the main window handle is zero.
    if (int64_t window = s.main_window()) s.post_message(window, kWmSysCommand, kAboutCommand, 0);
}

} // namespace kelpo::app
