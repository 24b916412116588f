#include "runtime/builtins/rand48.h"

#include <cmath>

namespace kelpo {

namespace {
uint64_t g_state = 0x1234ABCD330EULL; // the drand48 default before any seeding
constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;
} // namespace

void rand48_seed(uint32_t seed) {
    g_state = ((uint64_t(seed) << 16) + 0x330E) & kMask48;
}

double rand48_next() {
    g_state = (0x5DEECE66DULL * g_state + 0xB) & kMask48;
    return std::ldexp(static_cast<double>(g_state), -48);
}

} // namespace kelpo
