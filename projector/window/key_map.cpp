/*
 * Translates key codes between Qt key values and virtual-key codes. Digits, letters and F1 to F24
 * are contiguous in both numberings, so they are converted by offset. Every other key is looked up
 * linearly in two tables, the keypad table ahead of the general one. Several Qt keys share a
 * virtual-key code, so a round trip can return a different Qt key: Key_Backtab comes back as
 * Key_Tab.
 */
#include "projector/window/key_map.h"

#include "projector/window/win_constants.h"

#include <iterator>

namespace kelpo::projector::win {
namespace {

// One Qt key and the virtual-key code it maps to; the tables are searched from either side.
struct KeyPair {
    int qt;
    int vk;
};

// Keys whose codes follow no range. The first pair of a virtual-key code is the one
// qt_key_from_vk gives back.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, VK_SELECT},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_Sleep, VK_SLEEP},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1},
    {Qt::Key_Colon, VK_OEM_1},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Greater, VK_OEM_PERIOD},
    {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_Question, VK_OEM_2},
    {Qt::Key_QuoteLeft, VK_OEM_3},
    {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_BracketLeft, VK_OEM_4},
    {Qt::Key_BraceLeft, VK_OEM_4},
    {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5},
    {Qt::Key_BracketRight, VK_OEM_6},
    {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Apostrophe, VK_OEM_7},
    {Qt::Key_QuoteDbl, VK_OEM_7},
};

// Keypad keys other than the digits.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Comma, VK_DECIMAL}, {Qt::Key_Slash, VK_DIVIDE},
};

} // namespace

int vk_from_qt_key(int key, Qt::KeyboardModifiers modifiers) {
    // Only digits and the kKeypad keys depend on the keypad flag; letters and function keys ignore
    // it.
    bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? VK_NUMPAD0 : VK_0) + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return VK_A + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    // The keypad table is searched first, so Key_Plus from the keypad gives VK_ADD rather than
    // VK_OEM_PLUS; without the flag it is never consulted.
    if (keypad)
        for (const KeyPair& p : kKeypad)
            if (p.qt == key) return p.vk;
    for (const KeyPair& p : kKeys)
        if (p.qt == key) return p.vk;
    // 0 is the documented "no code" result.
    return 0;
}

int qt_key_from_vk(int vk, bool* keypad) {
    // Cleared first, so the caller's flag never keeps a true from an earlier call.
    if (keypad) *keypad = false;
    if (vk >= VK_0 && vk <= VK_9) return Qt::Key_0 + (vk - VK_0);
    if (vk >= VK_A && vk <= VK_Z) return Qt::Key_A + (vk - VK_A);
    if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + (vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        if (keypad) *keypad = true;
        return Qt::Key_0 + (vk - VK_NUMPAD0);
    }
    // VK_DECIMAL has two pairs, and the first one, Key_Period, is returned.
    for (const KeyPair& p : kKeypad)
        if (p.vk == vk) {
            if (keypad) *keypad = true;
            return p.qt;
        }
    // Left and right variants fold into the generic Qt modifier key, so which side was pressed is
    // not kept.
    switch (vk) { // the side-specific modifier codes
    case VK_LSHIFT:
    case VK_RSHIFT: return Qt::Key_Shift;
    case VK_LCONTROL:
    case VK_RCONTROL: return Qt::Key_Control;
    case VK_LMENU:
    case VK_RMENU: return Qt::Key_Alt;
    default: break;
    }
    // kKeys also covers the generic VK_SHIFT, VK_CONTROL and VK_MENU, so they and their
    // side-specific codes give the same Qt key.
    for (const KeyPair& p : kKeys)
        if (p.vk == vk) return p.qt;
    return Qt::Key_unknown;
}

} // namespace kelpo::projector::win
