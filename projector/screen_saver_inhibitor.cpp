/*
 * Asks the session bus's screen saver service to hold the screen saver off and to let it go again.
 * Both calls first check that the service is registered, then build an interface with a two-second
 * timeout. Any failure along the way gives no cookie or does nothing.
 */
#include "projector/screen_saver_inhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace kelpo::projector {

namespace {
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// A screen saver that does not answer in this time is taken as absent.
constexpr int kTimeoutMs = 2000;

bool usable(QDBusInterface& iface) {
    iface.setTimeout(kTimeoutMs);
    return iface.isValid();
}

// A disconnected bus, a bus without its interface object, or a failed registration query all count
// as no screen saver.
bool service_present(QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}
} // namespace

std::optional<uint32_t> ScreenSaverInhibitor::inhibit(const QString& application,
                                                      const QString& reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!service_present(bus)) return std::nullopt;
    QDBusInterface iface(kService, kPath, kInterface, bus);
    if (!usable(iface)) return std::nullopt;
    // An error reply or a timeout leaves the reply invalid, and then no cookie is kept.
    QDBusReply<uint32_t> cookie = iface.call("Inhibit", application, reason);
    if (!cookie.isValid()) return std::nullopt;
    return cookie.value();
}

void ScreenSaverInhibitor::uninhibit(uint32_t cookie) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!service_present(bus)) return;
    QDBusInterface iface(kService, kPath, kInterface, bus);
    if (usable(iface)) iface.call("UnInhibit", cookie);
}

} // namespace kelpo::projector
