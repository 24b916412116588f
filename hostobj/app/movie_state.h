// What an engine's FlashPlayer and MovieClip classes share: the bound movie variables and the
// MovieClip class that views their paths. Each class keeps a reference in its user data, so
// the state lives until the engine frees both classes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostobj/app/movie_bindings.h"
#include "runtime/native.h"

namespace kelpo::app {

struct MovieScriptState {
    MovieBindings bindings;
    NativeClass* clip_class = nullptr; // set when MovieClip is registered
};

// A class's user data: the symbol ids of its names and the shared state.
struct MovieClassData {
    std::vector<uint32_t> names;
    std::shared_ptr<MovieScriptState> state;
    NativeClass* owner = nullptr;

    // Position of `sym` in `names`, or -1.
    int index_of(uint32_t sym) const;
};

// Installs the user data on a class (freed with the class).
MovieClassData& attach_class_data(Interp* interp, NativeClass* cls,
                                  std::shared_ptr<MovieScriptState> state,
                                  std::initializer_list<const char*> names);
inline MovieClassData& class_data(NativeClass* cls) {
    return *static_cast<MovieClassData*>(cls->user_data);
}

// The mark hook of both classes: bound values survive collections.
void mark_bound_values(Interp* interp, NativeClass* cls, void* data);

// The text of a member name; nothing for the name of an unknown symbol ("???").
std::optional<std::u16string> member_name(Interp* interp, uint32_t sym);

// Member access by a full dotted path: a bound variable reads and writes its value; a path
// prefix reads as a new MovieClip for it. Returns 1 when handled.
int bound_member(Interp* interp, MovieScriptState& state, std::u16string_view path, int put,
                 Value* io);

} // namespace kelpo::app
