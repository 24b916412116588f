// Keeps the desktop's screen saver off through its D-Bus interface (org.freedesktop.ScreenSaver
// on the session bus: Inhibit gives a cookie, UnInhibit with it ends the hold). Without a
// session bus or without that service nothing is held and nothing fails.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kelpo::projector {

class ScreenSaverInhibitor {
  public:
    virtual ~ScreenSaverInhibitor() = default;
    // Holds the screen saver off; the cookie, or nothing when no screen saver answered.
    virtual std::optional<uint32_t> inhibit(const QString& application, const QString& reason);
    virtual void uninhibit(uint32_t cookie);
};

} // namespace kelpo::projector
