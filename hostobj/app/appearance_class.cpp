/*
 * Serves the Appearance properties as a live view over the projector's settings record: a read
 * fills the value from the record, and a write changes the record and then asks for that part to
 * be applied to the window again. The name list passed at registration is in the same order as the
 * Member enum that property switches on. The icon is the exception: it is not kept in the record
 * and goes straight to the window icon service.
 */
#include "hostobj/app/appearance_class.h"

#include "hostobj/app/app_services.h"
#include "hostobj/app/settings_view.h"
#include "hostobj/system/host_args.h"
#include "projector/pack/serial_reader.h"
#include "runtime/string_rec.h"

namespace kelpo::app {

namespace {

enum Member { WINDOW_SHAPE, BORDER_STYLE, BORDER_ICONS, SCALE_MODE, CAPTION, ICON };
// Shape value marking that the shape is named by the text in shape_source; a read then returns
// that text instead of the number.
constexpr int32_t kShapeFromClip = 2;

void window_shape(Interp* interp, pack::SettingsRecord& s, bool put, Value* io) {
    if (!put) {
        if (s.window_shape == kShapeFromClip)
            make_string_ansi(interp, io, s.shape_source);
        else
            *io = make_int(s.window_shape);
        return;
    }
    // A text argument switches to the named form and cuts the text to the record's fixed field;
    // any other value goes through word_property, and a rejected one returns without applying
    // anything.
    if (std::optional<std::string> text = text_arg(io)) {
        s.window_shape = kShapeFromClip;
        s.shape_source = pack::cut_fixed_text(*text);
    } else if (!word_property(s.window_shape, true, io)) {
        return;
    }
    apply_settings(SettingsChange::WindowShape);
}

void caption(Interp* interp, pack::SettingsRecord& s, bool put, Value* io) {
    if (!put) {
        make_string_ansi(interp, io, s.caption);
        return;
    }
    std::optional<std::string> text = text_arg(io);
    if (!text) return;
    s.caption = pack::cut_fixed_text(*text);
    apply_settings(SettingsChange::Caption);
}

void icon(bool put, Value* io) {
    // Reading icon always gives undefined.
    if (!put) {
        *io = Value{};
        return;
    }
    std::optional<std::string> path = path_arg(io);
    const AppServices& services = app_services();
    if (path && services.set_window_icon) services.set_window_icon(*path);
}

int property(Interp* interp, pack::SettingsRecord& s, int member, bool put, Value* io) {
    switch (member) {
    case WINDOW_SHAPE: window_shape(interp, s, put, io); break;
    case BORDER_STYLE:
        if (word_property(s.border_style, put, io)) apply_settings(SettingsChange::Appearance);
        break;
    case BORDER_ICONS:
        if (word_property(s.border_icons, put, io)) apply_settings(SettingsChange::Appearance);
        break;
    case SCALE_MODE:
        if (word_property(s.scale_mode, put, io)) apply_settings(SettingsChange::ScaleMode);
        break;
    case CAPTION: caption(interp, s, put, io); break;
    case ICON: icon(put, io); break;
    default: return 0;
    }
    return 1;
}

} // namespace

void register_appearance_class(Interp* interp) {
    register_settings_view(
        interp, {"_Appearance_", "[object Appearance]", 0, property, nullptr},
        {"windowShape", "borderStyle", "borderIcons", "scaleMode", "caption", "icon"});
}

} // namespace kelpo::app
