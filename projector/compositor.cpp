/*
 * Decides whether a compositing manager is active from Qt's platform name. Wayland counts as
 * composited, and anything but xcb as not. On xcb it asks over the application's XCB connection
 * whether the _NET_WM_CM_S selection of DISPLAY's screen has an owner.
 */
#include "projector/compositor.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace kelpo::projector {

namespace {

// The screen number of DISPLAY (":1.2" is screen 2); 0 when it names none.
int display_screen() {
    const char* display = std::getenv("DISPLAY");
    // Without a dot after the last colon, the screen is 0.
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    return dot ? std::atoi(dot + 1) : 0;
}

bool x11_compositor(xcb_connection_t* connection) {
    std::string name = "_NET_WM_CM_S" + std::to_string(display_screen());
    // With only_if_exists set, the atom is not created, and the reply carries XCB_ATOM_NONE when
    // no client has interned the name. XCB replies are malloc'd, hence std::free.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false; // never interned: nobody owns it
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed owner query counts as no compositor.
    bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

bool compositor_active() {
    auto* app = qGuiApp;
    if (!app) return false;
    QString platform = QGuiApplication::platformName();
    if (platform.startsWith("wayland")) return true;
    if (platform != "xcb") return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && x11_compositor(x11->connection());
}

} // namespace kelpo::projector
