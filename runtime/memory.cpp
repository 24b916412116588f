/*
 * Wraps the C allocator so that zero sizes ask for one byte and, given a context, failures raise
 * "Out of memory" instead of returning null.
 */
#include "runtime/memory.h"

#include <cstdlib>

#include "runtime/error.h"
#include "runtime/interp.h"

namespace kelpo {

[[noreturn]] void raise_out_of_memory(Interp* interp) {
    raise_errorf(interp, "Out of memory");
}

void* xmalloc(Interp* interp, size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p && interp) raise_out_of_memory(interp);
    return p;
}

void* xcalloc(Interp* interp, size_t count, size_t size) {
    size_t total;
    // An overflowing count times size counts as a failure before calloc is reached.
    if (__builtin_mul_overflow(count, size, &total)) {
        if (interp) raise_out_of_memory(interp);
        return nullptr;
    }
    void* p = std::calloc(total ? total : 1, 1);
    if (!p && interp) raise_out_of_memory(interp);
    return p;
}

void* xrealloc(Interp* interp, void* p, size_t n) {
    // Without a context, a failed realloc returns null and leaves the old block in place.
    void* q = std::realloc(p, n ? n : 1);
    if (!q && interp) raise_out_of_memory(interp);
    return q;
}

void xfree(void* p) {
    std::free(p);
}

} // namespace kelpo
