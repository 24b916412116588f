// Keeping values alive that native code holds in its own variables while it calls back into
// script (a collection may run inside that call).
#pragma once

#include <cstddef>

#include "runtime/interp.h"

namespace kelpo {

// Registers addresses of Values as collection roots for the lifetime of this object. The
// Values themselves may change; they are read when a collection runs.
class TempRoots {
  public:
    explicit TempRoots(Interp* interp) : interp_(interp), mark_(interp->temp_roots.size()) {}
    ~TempRoots() { interp_->temp_roots.resize(mark_); }
    TempRoots(const TempRoots&) = delete;
    TempRoots& operator=(const TempRoots&) = delete;

    void add(const Value* v) { interp_->temp_roots.push_back(v); }
    void add(const Value* values, size_t count) {
        for (size_t i = 0; i < count; ++i) add(values + i);
    }

  private:
    Interp* interp_;
    size_t mark_;
};

} // namespace kelpo
