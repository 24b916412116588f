// The Windows numbers scripts use as their contract: window messages (WM_*), window styles
// (WS_*, WS_EX_*), virtual-key codes (VK_*), mouse-key state bits (MK_*) and dialog command
// ids (ID*). Kept in one place; the window layer maps them onto Qt.
#pragma once

#include <cstdint>

namespace kelpo::projector::win {

// Window messages
inline constexpr uint32_t WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002,
                          WM_MOVE = 0x0003, WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006,
                          WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
                          WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E,
                          WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                          WM_ERASEBKGND = 0x0014, WM_ENDSESSION = 0x0016, WM_SHOWWINDOW = 0x0018,
                          WM_SETCURSOR = 0x0020, WM_COPYDATA = 0x004A, WM_CONTEXTMENU = 0x007B,
                          WM_NCCREATE = 0x0081, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                          WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
                          WM_SYSCHAR = 0x0106, WM_KEYLAST = 0x0109, WM_COMMAND = 0x0111,
                          WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_INITMENUPOPUP = 0x0117,
                          WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                          WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                          WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232, WM_USER = 0x0400,
                          WM_APP = 0x8000;

// Window styles
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                          WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000,
                          WS_DISABLED = 0x08000000, WS_MAXIMIZE = 0x01000000,
                          WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                          WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                          WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                          WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                                                WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Extended styles are a separate set of bits, tested against the second style word
// (WindowStyle::ex_style) and never against the WS_* word, where the same values mean other
// things.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008,
                          WS_EX_TRANSPARENT = 0x00000020, WS_EX_TOOLWINDOW = 0x00000080,
                          WS_EX_CLIENTEDGE = 0x00000200, WS_EX_CONTEXTHELP = 0x00000400,
                          WS_EX_APPWINDOW = 0x00040000, WS_EX_LAYERED = 0x00080000,
                          WS_EX_NOACTIVATE = 0x08000000;

// Mouse-key state bits of mouse messages' wParam
inline constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                          MK_MBUTTON = 0x10;

// Dialog command ids
inline constexpr uint32_t IDOK = 1, IDCANCEL = 2;

// WM_SIZE kinds
inline constexpr uint32_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// Virtual-key codes; letters and digits are their upper-case ASCII codes.
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                     VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
                     VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
                     VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
                     VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                     VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29, VK_PRINT = 0x2A,
                     VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
                     VK_0 = 0x30, VK_9 = 0x39, VK_A = 0x41, VK_Z = 0x5A, VK_LWIN = 0x5B,
                     VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_SLEEP = 0x5F, VK_NUMPAD0 = 0x60,
                     VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
                     VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70,
                     VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0,
                     VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                     VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                     VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                     VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// lParam/wParam packing of two 16-bit halves
inline constexpr int64_t make_lparam(int low, int high) {
    // Each half is cut to its low 16 bits before packing, so a negative value keeps only its
    // two's-complement low word and the result always lies in 0..0xFFFFFFFF. The shift binds
    // tighter than the or, so only the high half moves. Example: make_lparam(-1, 2) packs 0xFFFF
    // and 0x0002 into 0x0002FFFF, which is 196607.
    return int64_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}
// Reads the low half back as a signed 16-bit value, which is what lets negative mouse coordinates
// survive the packing; bits above the low word are ignored.
inline constexpr int low_word(int64_t v) {
    // The cast to uint16_t keeps bits 0..15 and the cast to int16_t sign-extends them. Example:
    // low_word(0x0002FFFF) is -1 and low_word(0x00010064) is 100.
    return int16_t(uint16_t(v));
}
// The signed counterpart for bits 16..31, so high_word(make_lparam(x, y)) gives y back for any y
// in -32768..32767.
inline constexpr int high_word(int64_t v) {
    // Shifting the unsigned form moves the bits without depending on v's sign, and uint16_t then
    // drops everything above bit 31. Example: high_word(0x0002FFFF) is 2 and high_word(0xFFFF0000)
    // is -1.
    return int16_t(uint16_t(uint64_t(v) >> 16));
}

} // namespace kelpo::projector::win
