// Value noise: lattice values against an independent computation (wrap-around included), the
// cosine ease, interpolation that passes through the lattice, the octave sum at lattice points,
// and the shared tables with their reference count.
#include "kernel/mm/m_server_local.h"
#include "kernel/resource_test_fixture.h"
#include "segment/noise.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(noise_test, lattice_values_wrap_in_32_bits) {
    struct case_t {
        int32_t x, y;
        double expected;
    };
    // Computed apart from the engine with arbitrary-precision integers reduced mod 2^32.
    const case_t cases[] = {
        {0, 0, 0.007429826073348522},
        {1, 0, -0.0897336807101965},
        {0, 1, 0.13840463943779469},
        {-3, 7, -0.2910223798826337},
        {100000, -2000000, 0.23621468525379896},
        {2147483647, 1, 0.20974973123520613},
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(noise_int(c.x, c.y), c.expected, 1e-6) << c.x << ", " << c.y;
}

TEST(noise_test, cosine_lerp_and_interpolation) {
    EXPECT_EQ(noise_cosine_lerp(3.0f, 7.0f, 0.0f), 3.0f);
    EXPECT_NEAR(noise_cosine_lerp(3.0f, 7.0f, 1.0f), 7.0f, 1e-6);
    EXPECT_NEAR(noise_cosine_lerp(3.0f, 7.0f, 0.5f), 5.0f, 1e-6);
    // The ease is flatter than a straight line near the ends.
    EXPECT_LT(noise_cosine_lerp(0.0f, 1.0f, 0.25f), 0.25f);

    // Through the lattice at integers; between its neighbours' values elsewhere.
    EXPECT_EQ(noise_interpolated(5.0f, 9.0f), noise_int(5, 9));
    const float x = noise_interpolated(5.5f, 9.0f);
    EXPECT_NEAR(x, 0.5f * (noise_int(5, 9) + noise_int(6, 9)), 1e-6);
    const float y = noise_interpolated(5.0f, 9.5f);
    EXPECT_NEAR(y, 0.5f * (noise_int(5, 9) + noise_int(5, 10)), 1e-6);
    // Inside a cell all four corners count equally at its centre.
    const float c = noise_interpolated(5.5f, 9.5f);
    EXPECT_NEAR(c,
                0.25f * (noise_int(5, 9) + noise_int(6, 9) + noise_int(5, 10) + noise_int(6, 10)),
                1e-6);
}

class noise_tables_test : public resource_fixture {
  protected:
    void TearDown() override {
        while (noise_table_a())
            noise_tables_release();
        resource_fixture::TearDown();
    }
};

TEST_F(noise_tables_test, tables_sample_the_octave_sum) {
    ASSERT_TRUE(noise_tables_acquire());
    const float* a = noise_table_a();
    const float* b = noise_table_b();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // At lattice points every octave weight is 0: 1 + 0.25 + 0.0625 times the lattice value.
    EXPECT_FLOAT_EQ(b[0], 1.3125f * noise_int(0, 0));
    EXPECT_FLOAT_EQ(noise_perlin(0.0f, 0.0f), 1.3125f * noise_int(0, 0));
    struct case_t {
        uint32_t i, j;
    };
    const case_t cases[] = {{0, 1}, {1, 0}, {3, 5}, {200, 77}, {255, 255}};
    for (const case_t& c : cases) {
        const uint32_t at = c.i * NOISE_TABLE_SIDE + c.j;
        EXPECT_EQ(a[at], noise_perlin(float(c.i), float(c.j) * 0.5f)) << c.i << ", " << c.j;
        EXPECT_EQ(b[at], noise_perlin(float(c.i) * 0.5f, float(c.j) * 0.5f)) << c.i << ", " << c.j;
    }
}

// Every entry, to the bit: the fill computes the octave sum its own way. Its working memory
// is given back: the tables' two blocks are all that stays taken (counted as the heap counts
// them, which rounds a block up in builds without the sanitizers).
TEST_F(noise_tables_test, every_entry_is_the_octave_sum_of_its_point) {
    const size_t usage = mm_sys_usage();
    ASSERT_TRUE(noise_tables_acquire());
    const float* a = noise_table_a();
    const float* b = noise_table_b();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(mm_host().heap_block_size(a), NOISE_TABLE_ENTRIES * sizeof(float));
    EXPECT_EQ(mm_sys_usage(), usage + mm_host().heap_block_size(a) + mm_host().heap_block_size(b));
    uint32_t wrong_a = 0, wrong_b = 0;
    for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i) {
        for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j) {
            const uint32_t at = i * NOISE_TABLE_SIDE + j;
            wrong_a += a[at] != noise_perlin(float(i), float(j) * 0.5f);
            wrong_b += b[at] != noise_perlin(float(i) * 0.5f, float(j) * 0.5f);
        }
    }
    EXPECT_EQ(wrong_a, 0u);
    EXPECT_EQ(wrong_b, 0u);
}

TEST_F(noise_tables_test, tables_are_shared_until_the_last_release) {
    noise_tables_release(); // none held: nothing happens
    ASSERT_TRUE(noise_tables_acquire());
    const float* a = noise_table_a();
    const size_t usage = mm_sys_usage();
    ASSERT_TRUE(noise_tables_acquire());
    EXPECT_EQ(noise_table_a(), a);
    EXPECT_EQ(mm_sys_usage(), usage);
    noise_tables_release();
    EXPECT_EQ(noise_table_a(), a);
    noise_tables_release();
    EXPECT_EQ(noise_table_a(), nullptr);
    EXPECT_EQ(noise_table_b(), nullptr);
    EXPECT_LE(mm_sys_usage() + 2 * NOISE_TABLE_ENTRIES * sizeof(float), usage);
}

// The host's heap, except that every request of a table's size after the first fails.
void* (*g_noise_host_alloc)(size_t) = nullptr;
uint32_t g_noise_table_requests = 0;
void* noise_second_table_fails(size_t size) {
    if (size == NOISE_TABLE_ENTRIES * sizeof(float) && ++g_noise_table_requests > 1)
        return nullptr;
    return g_noise_host_alloc(size);
}

TEST_F(noise_tables_test, a_table_that_cannot_be_had_leaves_none) {
    mm_server_host_t failing = mm_host();
    g_noise_host_alloc = failing.heap_alloc;
    failing.heap_alloc = noise_second_table_fails;
    const size_t usage = mm_sys_usage();
    captured_messages_t messages;
    mm_server_set_host(&failing);
    EXPECT_FALSE(noise_tables_acquire());
    mm_server_set_host(nullptr);
    EXPECT_EQ(noise_table_a(), nullptr);
    EXPECT_EQ(noise_table_b(), nullptr);
    EXPECT_EQ(mm_sys_usage(), usage);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[world] Unable to allocate the noise tables."});
    // Nothing was counted: one release frees what the next acquire makes.
    ASSERT_TRUE(noise_tables_acquire());
    noise_tables_release();
    EXPECT_EQ(noise_table_a(), nullptr);
}

// The host's heap for the tables alone: the fill's working memory is refused.
void* noise_only_tables(size_t size) {
    return size == NOISE_TABLE_ENTRIES * sizeof(float) ? g_noise_host_alloc(size) : nullptr;
}

TEST_F(noise_tables_test, without_working_memory_the_tables_are_filled_entry_by_entry) {
    mm_server_host_t tables_only = mm_host();
    g_noise_host_alloc = tables_only.heap_alloc;
    tables_only.heap_alloc = noise_only_tables;
    mm_server_set_host(&tables_only);
    const bool acquired = noise_tables_acquire();
    mm_server_set_host(nullptr);
    ASSERT_TRUE(acquired);
    const float* a = noise_table_a();
    const float* b = noise_table_b();
    for (uint32_t i = 0; i < NOISE_TABLE_SIDE; i += 17) {
        for (uint32_t j = 0; j < NOISE_TABLE_SIDE; j += 13) {
            const uint32_t at = i * NOISE_TABLE_SIDE + j;
            ASSERT_EQ(a[at], noise_perlin(float(i), float(j) * 0.5f)) << i << ", " << j;
            ASSERT_EQ(b[at], noise_perlin(float(i) * 0.5f, float(j) * 0.5f)) << i << ", " << j;
        }
    }
}

} // namespace
} // namespace kelvo
