/*
 * Produces repeatable pseudo-random numbers from three unrelated generators. The twister holds two
 * full states: each draw tempers one word of the active buffer and writes one renewed word into
 * the other, and the two swap roles after 624 draws. It has to be seeded before its first draw,
 * since its members have no initial values. The other two advance a single word, which for
 * crt_rand is shared by the whole program.
 */
#include "kernel/util/random.h"

namespace kelvo {

namespace {

constexpr uint32_t MT_N = 624;
constexpr uint32_t MT_M = 397;

uint32_t mt_twist(uint32_t word, uint32_t next_word, uint32_t far_word) {
    const uint32_t y = (word & 0x80000000u) | (next_word & 0x7fffffffu);
    // y takes its low 31 bits from next_word, so testing next_word's lowest bit is the same as
    // testing y's.
    return far_word ^ (y >> 1) ^ ((next_word & 1u) ? 0x9908b0dfu : 0u);
}

uint32_t crt_rand_state = 1;

} // namespace

void mt19937_t::seed(uint32_t s) {
    uint32_t* mt = state[0];
    mt[0] = s;
    for (uint32_t i = 1; i < MT_N; ++i) {
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    }
    // The first regeneration in place: words from 227 on read the already renewed ones, the
    // last word the renewed first one. The three ranges spare the wrap of each index.
    uint32_t k = 0;
    for (; k < MT_N - MT_M; ++k) {
        mt[k] = mt_twist(mt[k], mt[k + 1], mt[k + MT_M]);
    }
    for (; k < MT_N - 1; ++k) {
        mt[k] = mt_twist(mt[k], mt[k + 1], mt[k - (MT_N - MT_M)]);
    }
    mt[k] = mt_twist(mt[k], mt[0], mt[k - (MT_N - MT_M)]);
    active = 0;
    position = 0;
}

uint32_t mt19937_t::next_u32() {
    const uint32_t* old_state = state[active];
    uint32_t* new_state = state[active ^ 1];
    const uint32_t k = position;
    const uint32_t next_word = k + 1 < MT_N ? old_state[k + 1] : new_state[0];
    const uint32_t far_word = k < MT_N - MT_M ? old_state[k + MT_M] : new_state[k - (MT_N - MT_M)];
    new_state[k] = mt_twist(old_state[k], next_word, far_word);

    uint32_t y = old_state[k];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;

    // After 624 draws the other buffer is completely renewed, so it can become the one that is
    // read.
    if (++position == MT_N) {
        position = 0;
        active ^= 1;
    }
    return y;
}

uint32_t mt19937_t::next_below(uint32_t n) {
    // Scales the draw's full range down to n: with n = 6, a draw of 0x80000000 gives 3.
    return static_cast<uint32_t>((uint64_t(n) * next_u32()) >> 32);
}

float lcg_random_t::next_float() {
    x = (x * 3877u + 29573u) % 139968u;
    return static_cast<float>(x) / 139968.0f;
}

uint32_t lcg_random_t::next_below(uint32_t n) {
    // From x = 0 the step gives 29573, and n = 10 then returns 295730 / 139968 = 2.
    x = (x * 3877u + 29573u) % 139968u;
    return (n * x) / 139968u;
}

int crt_rand() {
    // From the initial state 1 this gives 2745024, so the first number returned is 2745024 >> 16 =
    // 41.
    crt_rand_state = crt_rand_state * 214013u + 2531011u;
    return static_cast<int>((crt_rand_state >> 16) & 0x7FFF);
}

void crt_srand(uint32_t seed) {
    crt_rand_state = seed;
}

} // namespace kelvo
