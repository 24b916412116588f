// C-heap allocation that reports exhaustion as the runtime error "Out of memory".
#pragma once

#include <cstddef>

namespace kelpo {

struct Interp;

// With a context, failure sets the message to "Out of memory" and raises; without one it
// returns null. Sizes that overflow are failures too.
void* xmalloc(Interp* interp, size_t n);
void* xcalloc(Interp* interp, size_t count, size_t size);
void* xrealloc(Interp* interp, void* p, size_t n);
void xfree(void* p);

// Raises "Out of memory" (never returns).
[[noreturn]] void raise_out_of_memory(Interp* interp);

} // namespace kelpo
