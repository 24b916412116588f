/*
 * Decides, message by message, whether the player window's input is consumed before the player
 * sees it, from the settings' lbtn_clk, rbtn_clk, exit_keys, hot-key and key_press fields. filter
 * sends key messages to key and all others to mouse. A left press records the cursor and frame
 * rectangle, and later mouse moves either hand the drag to the window manager or move the frame
 * through the Host. may_drag_ and dragging_ carry a drag from one message to the next, and a left
 * release clears both.
 */
#include "projector/input_filter.h"

#include "projector/window/win_constants.h"

namespace kelpo::projector {

using namespace win;

namespace {
constexpr int32_t kPass = 0, kDrag = 1, kMenu = 1, kIgnore = 2; // lBtnClk / rBtnClk values
constexpr int32_t kExitEscape = 0x1, kExitHotKey = 0x10, kIgnoreKeys = 0x10;
constexpr int kHotKeyModifiers = 0x7; // Shift, Ctrl, Alt; 0x8 (extended key) is no modifier

bool is_key_message(uint32_t id) {
    return id >= WM_KEYDOWN && id <= WM_KEYLAST;
}
} // namespace

InputFilter::InputFilter(const pack::SettingsRecord& settings, Host& host)
    : settings_(settings), host_(host) {}

bool InputFilter::filter(const Message& m) {
    if (is_key_message(m.id)) return key(m);
    return mouse(m);
}

bool InputFilter::mouse(const Message& m) {
    int32_t left = settings_.lbtn_clk, right = settings_.rbtn_clk;
    switch (m.id) {
    case WM_LBUTTONDOWN: return left_down(m);
    // Both flags are cleared whatever the setting, and the release itself always reaches the
    // player.
    case WM_LBUTTONUP: may_drag_ = dragging_ = false; return false;
    case WM_MOUSEMOVE: return left == kDrag && drag_move(m);
    case WM_LBUTTONDBLCLK: return left != kPass;
    case WM_RBUTTONDOWN: return right_down();
    case WM_RBUTTONUP: return right != kPass;
    case WM_RBUTTONDBLCLK: return right == kIgnore;
    default: return false;
    }
}

bool InputFilter::left_down(const Message& m) {
    if (settings_.lbtn_clk == kPass) return false;
    // Any setting other than pass or drag swallows the press.
    if (settings_.lbtn_clk != kDrag) return true;
    QPoint at(low_word(m.lparam), high_word(m.lparam));
    // With no region set, the whole client area can start a drag; in drag mode the press still
    // reaches the player.
    if (!drag_region_ || drag_region_->contains(at)) {
        drag_cursor_ = host_.cursor();
        drag_rect_ = host_.frame_rect();
        may_drag_ = true;
    }
    return false;
}

bool InputFilter::drag_move(const Message& m) {
    bool button = (m.wparam & MK_LBUTTON) != 0;
    // Without this, a later move with the button up could start a drag nobody asked for.
    if (may_drag_ && !button) may_drag_ = false; // the release went elsewhere
    if (may_drag_ && !dragging_) {
        may_drag_ = false;
        // The window manager moves the window itself where it can (it knows the edges and
        // other screens); otherwise the frame follows the cursor here.
        if (host_.start_system_move()) return true;
        dragging_ = true;
    }
    if (!dragging_) return false;
    if (!button) {
        dragging_ = false;
        return false;
    }
    // Example: frame at (100,50), pressed at (300,200), cursor now at (310,195): the frame moves
    // to (110,45).
    host_.move_frame(drag_rect_.topLeft() + (host_.cursor() - drag_cursor_));
    return true;
}

bool InputFilter::right_down() {
    if (settings_.rbtn_clk == kPass) return false;
    if (settings_.rbtn_clk == kMenu) host_.show_system_menu(host_.cursor());
    return true;
}

bool InputFilter::key(const Message& m) {
    if (m.id == WM_KEYUP || m.id == WM_SYSKEYUP) {
        int vk = int(m.wparam);
        int exit = settings_.exit_keys;
        if ((exit & kExitEscape) && vk == VK_ESCAPE) host_.close_frame();
        int code = settings_.hot_key_code, mods = settings_.hot_key_mods & kHotKeyModifiers;
        // Every modifier in mods must be held, and extra ones do not matter: mods 3 matches with
        // Shift, Ctrl and Alt held (7). A code of 0 turns the hot key off.
        if ((exit & kExitHotKey) && code != 0 && vk == code &&
            (host_.modifiers_down() & mods) == mods)
            host_.close_frame();
    }
    // Exit keys are checked on key-up only, but for every key message, down or up, the result
    // depends on key_press alone.
    return (settings_.key_press & kIgnoreKeys) != 0;
}

} // namespace kelpo::projector
