// FlashPlayer's properties: the main player's properties by their script names. A write of the
// wrong type is ignored; read-only properties ignore writes.
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace kelpo {
struct Interp;
}

namespace kelpo::app {

// The property hook's part for the player's own properties: 1 when `sym` names one and a
// player is there, else 0.
int player_control_property(Interp* interp, uint32_t sym, int put, Value* io);

} // namespace kelpo::app
