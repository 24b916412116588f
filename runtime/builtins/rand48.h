// The 48-bit linear congruential generator of the drand48 family, one state per process.
#pragma once

#include <cstdint>

namespace kelpo {

// As srand48: X = (seed << 16) + 0x330E with the low 32 bits of the seed.
void rand48_seed(uint32_t seed);
// X = (0x5DEECE66D * X + 0xB) mod 2^48; returns X / 2^48 in [0, 1).
double rand48_next();

} // namespace kelpo
