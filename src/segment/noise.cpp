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

// The cosine weight of t and the blend of a and b by it: noise_cosine_lerp in two steps, so that
// the table fill can weigh once per row and column what every entry would weigh again.
float cosine_weight(float t) {
    return (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
}

float blend(float a, float b, float f) {
    return a * (1.0f - f) + b * f;
}

constexpr int OCTAVES = 3;

// One coordinate of the table samples at each octave: the truncated lattice coordinate and the
// cosine weight of the fraction, as noise_perlin computes them.
struct noise_axis_t {
    int32_t cell[OCTAVES][NOISE_TABLE_SIDE];
    float weight[OCTAVES][NOISE_TABLE_SIDE];
    int32_t last = 0; // the greatest cell + 1 reached

    explicit noise_axis_t(float scale) {
        for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i) {
            const float v = float(i) * scale;
            float frequency = 1.0f;
            for (int octave = 0; octave < OCTAVES; ++octave) {
                const float x = v * frequency;
                const int32_t c = int32_t(x);
                cell[octave][i] = c;
                weight[octave][i] = cosine_weight(x - float(c));
                last = c + 1 > last ? c + 1 : last;
                frequency *= 2.0f;
            }
        }
    }
};

// noise_int(x, y) for x < width into row, its terms summed in the same order, from the lattice
// hash at n = x + 57 y (hash[x] for x, hash[x - 1] ...): the row apart from the hash, so that
// the loop runs over several x at once.
void smooth_row(float* __restrict row, const float* __restrict hash, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        const float* h = hash + x;
        const float corners = h[-58] + h[-56] + h[56] + h[58];
        const float sides = h[-1] + h[1] + h[-57] + h[57];
        row[x] = corners / 16.0f + sides / 8.0f + h[0] / 4.0f;
    }
}

// The direct fill, entry by entry.
void noise_fill_direct(float* table, float x_scale, float y_scale) {
    for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i)
        for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j)
            table[i * NOISE_TABLE_SIDE + j] = noise_perlin(float(i) * x_scale, float(j) * y_scale);
}

// Fills the table with noise_perlin(i * x_scale, j * y_scale) (scales in (0, 1]) to the same
// bits, without hashing each lattice point again for every sample that reaches it: the lattice
// hash is tabled once over the n = x + 57 y the samples reach, the smoothed noise once per
// lattice point, and the cosine weights once per row and column.
void noise_fill(float* table, float x_scale, float y_scale) {
    const noise_axis_t xs(x_scale), ys(y_scale);
    // The smoothed noise at x < width, y < height, row by row; the hash at n - 58 for n up to its last.
    const uint32_t width = uint32_t(xs.last) + 1;
    const uint32_t height = uint32_t(ys.last) + 1;
    const uint32_t hashes = width - 1 + 57 * (height - 1) + 117;
    float* hash = static_cast<float*>(mm_sys_alloc(hashes * sizeof(float)));
    float* grid = hash ? static_cast<float*>(mm_sys_alloc(width * height * sizeof(float)))
                       : nullptr;
    if (grid) {
        for (uint32_t k = 0; k < hashes; ++k)
            hash[k] = noise_lattice(k - 58u);
        for (uint32_t y = 0; y < height; ++y)
            smooth_row(grid + y * width, hash + 58 + 57 * y, width);
        for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i) {
            for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j) {
                float sum = 0.0f;
                float amplitude = 1.0f;
                for (int octave = 0; octave < OCTAVES; ++octave) {
                    const float fx = xs.weight[octave][i];
                    const float* g =
                        grid + uint32_t(ys.cell[octave][j]) * width + uint32_t(xs.cell[octave][i]);
                    const float i1 = blend(g[0], g[1], fx);
                    const float i2 = blend(g[width], g[width + 1], fx);
                    sum += amplitude * blend(i1, i2, ys.weight[octave][j]);
                    amplitude *= 0.25f;
                }
                table[i * NOISE_TABLE_SIDE + j] = sum;
            }
        }
    } else {
        noise_fill_direct(table, x_scale, y_scale);
    }
    mm_sys_free(grid);
    mm_sys_free(hash);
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
    return blend(a, b, cosine_weight(t));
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
    for (int octave = 0; octave < OCTAVES; ++octave) {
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
