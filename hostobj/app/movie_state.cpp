/*
 * Holds what both movie classes share: per-class user data with interned member symbols and a
 * shared pointer to the common state, the collector mark hook over bound values, and member lookup
 * by full dotted path. Views of prefixes are created through the state's clip_class pointer, which
 * free_class_data clears when the MovieClip class is freed.
 */
#include "hostobj/app/movie_state.h"

#include "runtime/ansi.h"
#include "runtime/heap.h"
#include "runtime/symbol.h"

namespace kelpo::app {

namespace {

void free_class_data(void* data) {
    // The data, and with it this class's share of the state, is deleted at return; the check below
    // runs first.
    std::unique_ptr<MovieClassData> owned(static_cast<MovieClassData*>(data));
    // A view class that goes makes no more views.
    if (owned->state->clip_class == owned->owner) owned->state->clip_class = nullptr;
}

// A MovieClip instance's data: the path it stands for.
void make_clip(Interp* interp, MovieScriptState& state, std::u16string_view path, Value* out) {
    *out = make_null();
    // Without a MovieClip class the result stays null.
    if (!state.clip_class) return;
    // The path string's ownership passes to the new instance; clip_dispose deletes it.
    make_native(interp, out, state.clip_class, std::make_unique<std::u16string>(path).release());
}

} // namespace

int MovieClassData::index_of(uint32_t sym) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == sym) return static_cast<int>(i);
    return -1;
}

MovieClassData& attach_class_data(Interp* interp, NativeClass* cls,
                                  std::shared_ptr<MovieScriptState> state,
                                  std::initializer_list<const char*> names) {
    auto data = std::make_unique<MovieClassData>();
    for (const char* name : names) data->names.push_back(intern(interp, name));
    data->state = std::move(state);
    data->owner = cls;
    // Ownership moves to the class; free_class_data releases it when the class is freed.
    cls->user_data = data.release();
    cls->free_user_data = free_class_data;
    return class_data(cls);
}

void mark_bound_values(Interp* interp, NativeClass* cls, void*) {
    // A class that has no user data has no bound values to mark.
    if (!cls->user_data) return;
    class_data(cls).state->bindings.for_each(
        [&](MovieBindings::Binding& b) { mark_value(interp, b.value); });
}

std::optional<std::u16string> member_name(Interp* interp, uint32_t sym) {
    std::string_view name = symbol_name(interp, sym);
    if (name == "???") return std::nullopt;
    return ansi_to_utf16(name);
}

int bound_member(Interp* interp, MovieScriptState& state, std::u16string_view path, int put,
                 Value* io) {
    // An exact bound name wins over a prefix, so a name that is both bound and a prefix reads as
    // its value.
    if (Value* value = state.bindings.find(path)) {
        if (put)
            *value = *io;
        else
            *io = *value;
        return 1;
    }
    // Writes to a prefix are not handled, and a path no bound name goes through gives no view.
    if (put || state.bindings.prefix_count(path) == 0 || !state.clip_class) return 0;
    make_clip(interp, state, path, io);
    return 1;
}

} // namespace kelpo::app
