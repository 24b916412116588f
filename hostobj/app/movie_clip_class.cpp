/*
 * Registers MovieClip, whose instances carry an owned path string as their data. Member reads and
 * writes append the member name to that path and pass the result to bound_member. Registration
 * reuses the FlashPlayer state when one exists, or makes a fresh one, and records the class in it
 * so that bound_member can create further views.
 */
#include "hostobj/app/movie_clip_class.h"

#include <memory>
#include <string>

#include "hostobj/app/flash_player_class.h"
#include "hostobj/app/movie_state.h"
#include "runtime/string_rec.h"

namespace kelpo::app {

namespace {

int clip_invoke(Interp* interp, NativeClass*, void*, uint32_t sym, Value* out, Value*) {
    // Only toString is answered; any other method call is left unhandled.
    if (sym != SYM_TOSTRING) return 0;
    make_string_ansi(interp, out, "[object MovieClip]");
    return 1;
}

int clip_property(Interp* interp, NativeClass* cls, void* data, uint32_t sym, int put, Value* io) {
    // An instance without a path handles no members.
    if (!data) return 0;
    std::optional<std::u16string> member = member_name(interp, sym);
    if (!member) return 0;
    // Example: a view of "game" reading member "player" looks up "game.player".
    std::u16string path = *static_cast<std::u16string*>(data) + u"." + *member;
    return bound_member(interp, *class_data(cls).state, path, put, io);
}

void clip_dispose(Interp*, NativeClass*, void* data) {
    // Takes ownership of the path string released in make_clip and deletes it when the function
    // returns.
    std::unique_ptr<std::u16string> owner(static_cast<std::u16string*>(data));
}

} // namespace

void register_movie_clip_class(Interp* interp) {
    NativeClass* cls = new_native_class(interp);
    cls->invoke = clip_invoke;
    cls->property = clip_property;
    cls->dispose = clip_dispose;
    cls->mark = mark_bound_values;
    std::shared_ptr<MovieScriptState> state = flash_player_state(interp);
    if (!state) state = std::make_shared<MovieScriptState>();
    state->clip_class = cls;
    attach_class_data(interp, cls, std::move(state), {});
    register_global_class(interp, "MovieClip", cls);
}

} // namespace kelpo::app
