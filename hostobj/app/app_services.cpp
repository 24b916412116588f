/*
 * Keeps the single process-wide AppServices in a function-local static and offers shortcuts that
 * call its callbacks only when they are set.
 */
#include "hostobj/app/app_services.h"

#include <utility>

namespace kelpo::app {

namespace {

AppServices& installed() {
    static AppServices services;
    return services;
}

} // namespace

// Replaces every callback at once; moving in an empty AppServices leaves each shortcut below
// answering null or nothing, or doing nothing.
void set_app_services(AppServices services) {
    installed() = std::move(services);
}

const AppServices& app_services() {
    return installed();
}

player::PlayerControl* main_player() {
    const AppServices& s = installed();
    return s.main_player ? s.main_player() : nullptr;
}

std::optional<Size> movie_size() {
    const AppServices& s = installed();
    return s.movie_size ? s.movie_size() : std::nullopt;
}

std::optional<Size> client_size() {
    const AppServices& s = installed();
    return s.client_size ? s.client_size() : std::nullopt;
}

pack::SettingsRecord* settings_record() {
    const AppServices& s = installed();
    return s.settings ? s.settings() : nullptr;
}

// A missing apply_settings drops the change silently.
void apply_settings(SettingsChange change) {
    const AppServices& s = installed();
    if (s.apply_settings) s.apply_settings(change);
}

} // namespace kelpo::app
