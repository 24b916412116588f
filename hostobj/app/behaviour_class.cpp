/*
 * Backs the Behaviour settings view. register_settings_view maps each member name to its Member
 * index by position. property then reads (put false) or writes (put true) the matching bits of the
 * shared settings record. Every write except bAutoPlay then calls apply_settings with the kind of
 * change, so the projector applies it.
 */
#include "hostobj/app/behaviour_class.h"

#include "hostobj/app/app_args.h"
#include "hostobj/app/app_services.h"
#include "hostobj/app/settings_view.h"
#include "runtime/convert.h"

namespace kelpo::app {

namespace {

namespace sf = pack::settings_flags;

// The order must match the names passed to register_settings_view, because the index comes from
// that list.
enum Member {
    ALLOW_EXTEND_CONTEXT_MENU,
    EXTEND_CONTEXT_MENU,
    AUTO_PLAY,
    START_MINIMIZED,
    ALWAYS_ON_TOP,
    SHOW_IN_SYSTEM_TRAY
};
// Mask of the context-menu bits that extendContextMenu reports.
constexpr int32_t kMenuFlagsShown = 0x1111;

// The stored bit means "no extend", so it is read and written inverted: a true value clears it.
void allow_extend(Interp* interp, pack::SettingsRecord& s, bool put, Value* io) {
    if (!put) {
        *io = make_bool(!(s.context_menu & sf::kMenuNoExtend));
        return;
    }
    if (to_boolean(interp, io))
        s.context_menu &= ~sf::kMenuNoExtend;
    else
        s.context_menu |= sf::kMenuNoExtend;
    apply_settings(SettingsChange::ContextMenu);
}

// Bits are only ever added.
void extend(pack::SettingsRecord& s, bool put, Value* io) {
    if (!put) {
        *io = make_int(s.context_menu & kMenuFlagsShown);
        return;
    }
    // A value that is not an integer leaves the flags untouched and applies nothing.
    std::optional<int32_t> bits = int32_arg(io);
    if (!bits) return;
    // Bits are ORed in. For example, writing 0x0010 and then 0x0100 leaves both set. Writing 0
    // changes no bit but still calls apply_settings.
    s.context_menu |= *bits;
    apply_settings(SettingsChange::ContextMenu);
}

// Showing the tray icon also takes the application's icon for it.
void show_in_tray(Interp* interp, pack::SettingsRecord& s, bool put, Value* io) {
    // A read gives the masked bit as an integer (the bit's value or 0), not as a boolean.
    if (!put) {
        *io = make_int(s.behaviour & sf::kShowInTray);
        return;
    }
    if (to_boolean(interp, io))
        s.behaviour |= sf::kShowInTray | sf::kTrayAppIcon;
    else
        s.behaviour &= ~sf::kShowInTray;
    apply_settings(SettingsChange::TrayIcon);
}

void placement_flag(Interp* interp, pack::SettingsRecord& s, int32_t bit, bool put, Value* io) {
    flag_property(interp, s.behaviour, bit, put, io);
    if (put) apply_settings(SettingsChange::Behaviour);
}

// Returns 0 for an unknown member (not handled) and 1 for the members listed.
int property(Interp* interp, pack::SettingsRecord& s, int member, bool put, Value* io) {
    switch (member) {
    case ALLOW_EXTEND_CONTEXT_MENU: allow_extend(interp, s, put, io); break;
    case EXTEND_CONTEXT_MENU: extend(s, put, io); break;
    case AUTO_PLAY: flag_property(interp, s.behaviour, sf::kAutoPlay, put, io); break;
    case START_MINIMIZED: placement_flag(interp, s, sf::kStartMinimized, put, io); break;
    case ALWAYS_ON_TOP: placement_flag(interp, s, sf::kAlwaysOnTop, put, io); break;
    case SHOW_IN_SYSTEM_TRAY: show_in_tray(interp, s, put, io); break;
    default: return 0;
    }
    return 1;
}

} // namespace

void register_behaviour_class(Interp* interp) {
    register_settings_view(interp, {"_Behaviour_", "[object Behaviour]", 0, property, nullptr},
                           {"bAllowExtendContextMenu", "extendContextMenu", "bAutoPlay",
                            "bStartMinimized", "bAlwaysOnTop", "bShowInSystemTray"});
}

} // namespace kelpo::app
