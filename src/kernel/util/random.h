// Random numbers: a Mersenne twister whose regeneration cost is spread evenly over the draws, a
// tiny linear congruential generator, and the engine's 15-bit generator that stands wherever
// "the standard library's rand" is meant (never the host's rand()).
#pragma once

#include <cstdint>

namespace kelvo {

// The reference MT19937 sequence: the same seed gives the same outputs as any conforming
// implementation. Each draw also computes one word of the next state into the other buffer.
struct mt19937_t {
    uint32_t active;
    uint32_t position;
    uint32_t state[2][624];

    void seed(uint32_t s);
    uint32_t next_u32();
    // (n x next_u32()) >> 32: an integer in [0, n).
    uint32_t next_below(uint32_t n);
};

// x = (x * 3877 + 29573) mod 139968 in 32-bit arithmetic. The owner sets x.
struct lcg_random_t {
    uint32_t x;

    // x / 139968 after the step: [0, 1).
    float next_float();
    // (n * x) / 139968 after the step, the product in 32 bits: in [0, n) while n * 139967 fits
    // 32 bits (n up to 30,686).
    uint32_t next_below(uint32_t n);
};

// x = x * 214013 + 2531011, returning (x >> 16) & 0x7FFF; the seed starts as 1.
int crt_rand();
void crt_srand(uint32_t seed);

} // namespace kelvo
