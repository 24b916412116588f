// The movie's variables as script values: arrays (name.length and name.0, name.1, ..., or a
// comma-separated text) and objects (name.property), read from and written to a player.
#pragma once

#include <string>

#include "player/player_control.h"
#include "runtime/object.h"
#include "runtime/value.h"

namespace kelpo::app {

// Arrays longer than this are read from the variable's comma-separated text instead.
inline constexpr int64_t kMaxMovieArrayLength = 5000;

// String(value) as host text.
std::string value_text(Interp* interp, const Value* value);

// getArray: a script array, or undefined (out untouched) when nothing can be read.
void get_movie_array(Interp* interp, player::PlayerControl& player, const std::string& name,
                     Value* out);
// putArray: name.i = String(element) for every element present.
void put_movie_array(Interp* interp, player::PlayerControl& player, const std::string& name,
                     const Value* array);
// getObject: the texts of name.p for the property names (strings, or arrays of strings) in
// args[2..]; properties that cannot be read are left out.
void get_movie_object(Interp* interp, player::PlayerControl& player, const std::string& name,
                      const Value* args, Value* out);
// putObject: name.p = String(value) for every own property whose value is a boolean, number,
// string or array.
void put_movie_object(Interp* interp, player::PlayerControl& player, const std::string& name,
                      PropTable* object);

} // namespace kelpo::app
