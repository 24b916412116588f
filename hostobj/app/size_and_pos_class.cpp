/*
 * Defines the SizeAndPos view: three methods write a custom size, a custom position or both into
 * the settings record, and three properties expose the size mode, the position mode and the
 * keep-ratio flag. Each method and each size or position put that stores a value calls
 * apply_settings with SizeAndPosition. The keep-ratio flag is stored without that call.
 */
#include "hostobj/app/size_and_pos_class.h"

#include <array>

#include "hostobj/app/app_services.h"
#include "hostobj/app/settings_view.h"
#include "runtime/convert.h"
#include "runtime/native.h"

namespace kelpo::app {

namespace {

// The order must match the name list in register_size_and_pos_class; WINDOW_SIZE (3) is the first
// property index.
enum Member {
    SET_CUSTOM_SIZE,
    SET_CUSTOM_POS,
    SET_CUSTOM_SIZE_AND_POS,
    WINDOW_SIZE,
    POS,
    KEEP_RATIO
};
constexpr int32_t kCustomSize = 3, kCustomPos = 9;

// Reads `n` 16-bit items from arguments first..first+n-1; false when one does not fit.
template <size_t N> bool short_args(const Value* args, int first, std::array<int16_t, N>& out) {
    for (size_t i = 0; i < N; ++i) {
        // Item i comes from argument first + i.
        std::optional<int16_t> v = short_arg(arg_at(args, first + int64_t(i)));
        if (!v) return false;
        out[i] = *v;
    }
    return true;
}

void method(Interp*, pack::SettingsRecord& s, int member, Value* args, Value*) {
    std::array<int16_t, 2> a{}, b{};
    switch (member) {
    case SET_CUSTOM_SIZE:
        // If either item does not fit, nothing is written and the settings are not applied.
        if (!short_args(args, 1, a)) return;
        s.window_size = kCustomSize, s.width = a[0], s.height = a[1];
        break;
    case SET_CUSTOM_POS:
        if (!short_args(args, 1, a)) return;
        s.pos = kCustomPos, s.x = a[0], s.y = a[1];
        break;
    case SET_CUSTOM_SIZE_AND_POS:
        // The arguments are x and y at 1 and 2, then width and height at 3 and 4; both pairs are
        // checked before either is written.
        if (!short_args(args, 1, a) || !short_args(args, 3, b)) return;
        s.pos = kCustomPos, s.x = a[0], s.y = a[1];
        s.window_size = kCustomSize, s.width = b[0], s.height = b[1];
        break;
    default: return;
    }
    // Reached only after a successful write.
    apply_settings(SettingsChange::SizeAndPosition);
}

int property(Interp* interp, pack::SettingsRecord& s, int member, bool put, Value* io) {
    switch (member) {
    case WINDOW_SIZE:
        // The settings are applied only when word_property stored a value, not on a get or a
        // rejected put.
        if (word_property(s.window_size, put, io)) apply_settings(SettingsChange::SizeAndPosition);
        return 1;
    case POS:
        if (word_property(s.pos, put, io)) apply_settings(SettingsChange::SizeAndPosition);
        return 1;
    case KEEP_RATIO:
        // Any value is taken by its truth and stored as 1 or 0.
        if (put)
            s.keep_ratio = to_boolean(interp, io) ? 1 : 0;
        else
            *io = make_bool(s.keep_ratio != 0);
        return 1;
    default: return 0;
    }
}

} // namespace

void register_size_and_pos_class(Interp* interp) {
    // The view's first_property is WINDOW_SIZE, so the first three names are methods.
    register_settings_view(interp,
                           {"_SizeAndPos_", "[object SizeAndPos]", WINDOW_SIZE, property, method},
                           {"setCustomSize", "setCustomPos", "setCustomSizeAndPos", "windowSize",
                            "pos", "bKeepRatio"});
}

} // namespace kelpo::app
