// MovieClip: a view of a dotted path among the bound movie variables. Reading member m of the
// view for path p reads the bound variable p.m, or gives a view of p.m when that is a path
// prefix; writing m replaces the value of the bound variable p.m.
#pragma once

#include "runtime/interp.h"

namespace kelpo::app {

// Shares the binding tables of the engine's FlashPlayer class when that is registered first.
void register_movie_clip_class(Interp* interp);

} // namespace kelpo::app
