/*
 * Serves the Interaction script object's members from a SettingsRecord. register_interaction_class
 * hands register_settings_view the class names, the member names and the property function.
 * property switches on the member index and routes each read or write to a plain word, the hot key
 * as text, or an interaction flag. A change to an interaction flag is pushed on through
 * apply_settings.
 */
#include "hostobj/app/interaction_class.h"

#include "hostobj/app/app_services.h"
#include "hostobj/app/settings_view.h"
#include "hostobj/system/host_args.h"
#include "projector/pack/hot_key.h"
#include "projector/pack/settings_record.h"
#include "runtime/string_rec.h"

namespace kelpo::app {

namespace {

namespace sf = pack::settings_flags;

// The values follow the order of the member names passed in register_interaction_class; reordering
// one without the other would send names to the wrong fields.
enum Member {
    LBTN_CLK,
    RBTN_CLK,
    KEY_PRESS,
    EXIT_KEYS,
    HOT_KEY,
    DISABLE_ALT_TAB,
    DISABLE_CURSOR,
    DISABLE_SCR
};

// The key's name from the window layer; without one, the text form's own names.
std::string key_name(int vk, bool extended) {
    const AppServices& services = app_services();
    return services.key_name ? services.key_name(vk, extended) : std::string();
}

// A read gives the formatted hot key, such as "CTRL+" plus the key's name. A write accepts text
// only and replaces code and modifiers together, so writing "f5" clears any modifiers set before.
void hot_key(Interp* interp, pack::SettingsRecord& s, bool put, Value* io) {
    if (!put) {
        make_string_ansi(interp, io,
                         pack::format_hot_key({s.hot_key_code, s.hot_key_mods}, key_name));
        return;
    }
    std::optional<std::string> text = text_arg(io);
    if (!text) return;
    pack::HotKey key = pack::parse_hot_key(*text);
    s.hot_key_code = key.code;
    s.hot_key_mods = key.modifiers;
}

void interaction_flag(Interp* interp, pack::SettingsRecord& s, int32_t bit, bool put, Value* io) {
    // The settings are re-applied only when flag_property returns true; a false return leaves them
    // as they were.
    if (flag_property(interp, s.interaction, bit, put, io))
        apply_settings(SettingsChange::InteractionFlags);
}

int property(Interp* interp, pack::SettingsRecord& s, int member, bool put, Value* io) {
    switch (member) {
    case LBTN_CLK: word_property(s.lbtn_clk, put, io); break;
    case RBTN_CLK: word_property(s.rbtn_clk, put, io); break;
    case KEY_PRESS: word_property(s.key_press, put, io); break;
    case EXIT_KEYS: word_property(s.exit_keys, put, io); break;
    case HOT_KEY: hot_key(interp, s, put, io); break;
    case DISABLE_ALT_TAB: interaction_flag(interp, s, sf::kDisableAltTab, put, io); break;
    case DISABLE_CURSOR: interaction_flag(interp, s, sf::kDisableCursor, put, io); break;
    case DISABLE_SCR: interaction_flag(interp, s, sf::kDisableScr, put, io); break;
    // An index outside the list gives 0, so the member counts as not handled.
    default: return 0;
    }
    return 1;
}

} // namespace

void register_interaction_class(Interp* interp) {
    register_settings_view(interp, {"_Interaction_", "[object Interaction]", 0, property, nullptr},
                           {"lBtnClk", "rBtnClk", "keyPress", "exitKeys", "hotKey",
                            "bDisableAltTab", "bDisableCursor", "bDisableScr"});
}

} // namespace kelpo::app
