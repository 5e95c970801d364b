#include "kernel/util/random.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvo {
namespace {

TEST(UtilRandomTest, MersenneTwisterMatchesTheReferenceSequence) {
    for (uint32_t seed : {5489u, 0u, 1u, 19650218u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        mt19937_t mt;
        mt.seed(seed);
        std::mt19937 reference(seed);
        // 10,000 draws swap the two state buffers 16 times.
        for (int i = 0; i < 10000; ++i) {
            ASSERT_EQ(mt.next_u32(), reference()) << "draw " << i;
        }
    }
    mt19937_t mt;
    mt.seed(5489);
    EXPECT_EQ(mt.next_u32(), 3499211612u);
    // Seeding again restarts the sequence.
    mt.seed(5489);
    EXPECT_EQ(mt.next_u32(), 3499211612u);
}

TEST(UtilRandomTest, MersenneTwisterBelowScalesTheDraw) {
    mt19937_t mt;
    mt.seed(42);
    mt19937_t one;
    one.seed(42);
    std::mt19937 reference(42);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(one.next_below(1), 0u);
        const uint32_t n = 1000 + i;
        const uint32_t expected = uint32_t((uint64_t(n) * reference()) >> 32);
        const uint32_t got = mt.next_below(n);
        EXPECT_EQ(got, expected);
        EXPECT_LT(got, n);
    }
}

TEST(UtilRandomTest, SmallGenerators) {
    lcg_random_t lcg = {0};
    EXPECT_EQ(lcg.next_float(), 29573.0f / 139968.0f);
    EXPECT_EQ(lcg.x, 29573u);
    lcg.x = 139967;
    lcg.next_float();
    EXPECT_EQ(lcg.x, (139967u * 3877u + 29573u) % 139968u);
    // The step wraps in 32 bits before the remainder: (2^32 - 1) * 3877 + 29573 is 25696
    // there (the exact product would give 59744).
    lcg.x = 0xFFFFFFFFu;
    lcg.next_float();
    EXPECT_EQ(lcg.x, 25696u);
    lcg.x = 0;
    EXPECT_EQ(lcg.next_below(139968), 29573u);
    // So does the product n * x: 200000 * 29573 wraps to 1619632704, giving 11571 (not 42256).
    lcg.x = 0;
    EXPECT_EQ(lcg.next_below(200000), 11571u);
    for (int i = 0; i < 1000; ++i) {
        const float f = lcg.next_float();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
        EXPECT_LT(lcg.next_below(30000), 30000u);
    }

    // The engine's rand: seed 1 until changed.
    const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int v : first) {
        EXPECT_EQ(crt_rand(), v);
    }
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
    crt_srand(0xFFFFFFFF);
    for (int i = 0; i < 1000; ++i) {
        const int v = crt_rand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 0x7FFF);
    }
}

} // namespace
} // namespace kelvo
