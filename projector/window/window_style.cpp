/*
 * Translates Win32 window style bits into Qt window flags and back, and reads a live widget's
 * flags and state as style bits.
 */
#include "projector/window/window_style.h"

#include "projector/window/win_constants.h"

namespace kelpo::projector::win {

Qt::WindowFlags window_flags_from_style(WindowStyle s) {
    // A child without WS_POPUP becomes a plain widget and every other style bit is ignored;
    // WS_CHILD | WS_POPUP still makes a top-level window.
    if ((s.style & WS_CHILD) && !(s.style & WS_POPUP)) return Qt::Widget;
    Qt::WindowFlags f = (s.ex_style & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    // CustomizeWindowHint makes Qt show only the decorations hinted below instead of its defaults.
    f |= Qt::CustomizeWindowHint;
    // WS_CAPTION is two bits (WS_BORDER | WS_DLGFRAME) and both must be set, so WS_BORDER alone
    // gives a frame but no title, system menu or buttons.
    bool caption = (s.style & WS_CAPTION) == WS_CAPTION;
    if (caption) f |= Qt::WindowTitleHint;
    if (caption && (s.style & WS_SYSMENU))
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (caption && (s.style & WS_MINIMIZEBOX)) f |= Qt::WindowMinimizeButtonHint;
    if (caption && (s.style & WS_MAXIMIZEBOX)) f |= Qt::WindowMaximizeButtonHint;
    if (caption && (s.ex_style & WS_EX_CONTEXTHELP)) f |= Qt::WindowContextHelpButtonHint;
    if (!(s.style & (WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)))
        f |= Qt::FramelessWindowHint;
    if (s.ex_style & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
    if (s.ex_style & WS_EX_NOACTIVATE) f |= Qt::WindowDoesNotAcceptFocus;
    return f;
}

WindowStyle style_from_flags(Qt::WindowFlags f) {
    WindowStyle s;
    if (!(f & Qt::Window)) {
        s.style = WS_CHILD;
        return s;
    }
    // Comparing the masked window type rather than testing bits keeps types such as
    // Qt::SplashScreen, whose bits contain all of Qt::Tool's, from counting as tool windows.
    if ((f & Qt::WindowType_Mask) == Qt::Tool) s.ex_style |= WS_EX_TOOLWINDOW;
    bool custom = f.testFlag(Qt::CustomizeWindowHint);
    if (f.testFlag(Qt::FramelessWindowHint)) {
        s.style |= WS_POPUP;
    } else if (!custom) {
        s.style |= WS_OVERLAPPEDWINDOW; // Qt's decorations by default
    } else {
        s.style |= f.testFlag(Qt::WindowTitleHint) ? WS_CAPTION : WS_BORDER;
        if (f.testFlag(Qt::WindowSystemMenuHint) || f.testFlag(Qt::WindowCloseButtonHint))
            s.style |= WS_SYSMENU;
        if (f.testFlag(Qt::WindowMinimizeButtonHint)) s.style |= WS_MINIMIZEBOX;
        if (f.testFlag(Qt::WindowMaximizeButtonHint)) s.style |= WS_MAXIMIZEBOX;
        if (f.testFlag(Qt::WindowContextHelpButtonHint)) s.ex_style |= WS_EX_CONTEXTHELP;
    }
    if (f.testFlag(Qt::WindowStaysOnTopHint)) s.ex_style |= WS_EX_TOPMOST;
    if (f.testFlag(Qt::WindowDoesNotAcceptFocus)) s.ex_style |= WS_EX_NOACTIVATE;
    return s;
}

WindowStyle style_of_widget(const QWidget& w) {
    WindowStyle s = style_from_flags(w.windowFlags());
    // Resizability comes from the size limits: a window fixed at 400×300 gets no WS_THICKFRAME
    // here, though WS_OVERLAPPEDWINDOW from non-customized flags already includes it.
    if (w.isWindow() && !(s.style & WS_POPUP) && w.minimumSize() != w.maximumSize())
        s.style |= WS_THICKFRAME;
    if (w.isVisible()) s.style |= WS_VISIBLE;
    if (!w.isEnabled()) s.style |= WS_DISABLED;
    if (w.isMinimized()) s.style |= WS_MINIMIZE;
    if (w.isMaximized()) s.style |= WS_MAXIMIZE;
    return s;
}

} // namespace kelpo::projector::win
