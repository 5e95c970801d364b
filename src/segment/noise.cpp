#include "segment/noise.h"

#include "kernel/mm/m_server.h"
#include "kernel/msg.h"

#include <cmath>

namespace kelvo {

namespace {

float* g_noise_table_a = nullptr;
float* g_noise_table_b = nullptr;
uint32_t g_noise_references = 0;

// The hash of one lattice point in [-1, 1]. Unsigned arithmetic gives the 32-bit wrap-around
// the noise is defined with.
float noise_lattice(uint32_t n) {
    const uint32_t m = (n << 13) ^ n;
    const uint32_t h = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
    return 1.0f - float(h) / 1073741824.0f;
}

void noise_fill(float* table, float x_scale, float y_scale) {
    for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i)
        for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j)
            table[i * NOISE_TABLE_SIDE + j] = noise_perlin(float(i) * x_scale, float(j) * y_scale);
}

} // namespace

float noise_int(int32_t x, int32_t y) {
    const uint32_t n = uint32_t(x) + 57u * uint32_t(y);
    const float corners = noise_lattice(n - 58) + noise_lattice(n - 56) + noise_lattice(n + 56) +
                          noise_lattice(n + 58);
    const float sides =
        noise_lattice(n - 1) + noise_lattice(n + 1) + noise_lattice(n - 57) + noise_lattice(n + 57);
    return corners / 16.0f + sides / 8.0f + noise_lattice(n) / 4.0f;
}

float noise_cosine_lerp(float a, float b, float t) {
    const float f = (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
    return a * (1.0f - f) + b * f;
}

float noise_interpolated(float x, float y) {
    const int32_t ix = int32_t(x);
    const int32_t iy = int32_t(y);
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const float i1 = noise_cosine_lerp(noise_int(ix, iy), noise_int(ix + 1, iy), fx);
    const float i2 = noise_cosine_lerp(noise_int(ix, iy + 1), noise_int(ix + 1, iy + 1), fx);
    return noise_cosine_lerp(i1, i2, fy);
}

float noise_perlin(float x, float y) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float frequency = 1.0f;
    for (int octave = 0; octave < 3; ++octave) {
        sum += amplitude * noise_interpolated(x * frequency, y * frequency);
        amplitude *= 0.25f;
        frequency *= 2.0f;
    }
    return sum;
}

bool noise_tables_acquire() {
    if (g_noise_references == 0) {
        const uint32_t bytes = NOISE_TABLE_ENTRIES * sizeof(float);
        float* a = static_cast<float*>(mm_sys_alloc(bytes));
        float* b = static_cast<float*>(mm_sys_alloc(bytes));
        if (!a || !b) {
            mm_sys_free(a);
            mm_sys_free(b);
            msg_error("[world] Unable to allocate the noise tables.");
            return false;
        }
        noise_fill(a, 1.0f, 0.5f);
        noise_fill(b, 0.5f, 0.5f);
        g_noise_table_a = a;
        g_noise_table_b = b;
    }
    ++g_noise_references;
    return true;
}

void noise_tables_release() {
    if (g_noise_references == 0 || --g_noise_references != 0)
        return;
    mm_sys_free(g_noise_table_a);
    mm_sys_free(g_noise_table_b);
    g_noise_table_a = nullptr;
    g_noise_table_b = nullptr;
}

const float* noise_table_a() {
    return g_noise_table_a;
}

const float* noise_table_b() {
    return g_noise_table_b;
}

} // namespace kelvo
