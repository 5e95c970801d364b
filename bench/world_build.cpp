// The world-build helpers against plain loops over the same arithmetic, in the same run:
//
// - BM_noise_tables: both 256 x 256 value-noise tables made by noise_tables_acquire (and freed
//   by the release) through the engine's noise functions.
// - BM_noise_tables_plain (baseline): the same lattice hash, cosine ease and three-octave sum
//   written out in one loop nest into two flat arrays.
// - BM_scatter_points/side: ground quads of side/4 cells, placed off the cell grid so that each
//   spans up to four cells, asked for their points through the scatter tree; as many quads as
//   give about 100,000 points with their heights (160 quads of one cell, 2,560 of a quarter).
// - BM_scatter_points_plain/side (baseline): the same quads, every one of the 2,500 tiled
//   pattern points tested with the same bounds and triangle arithmetic, without the tree.
#include "kernel/math/bounds.h"
#include "segment/noise.h"
#include "segment/scatter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace kelvo;

namespace {

// Points per cell, and the points the quads of each run hold together.
constexpr float CELL_POINTS = 625.0f;
constexpr float TOTAL_POINTS = 100000.0f;

float plain_lattice(uint32_t n) {
    const uint32_t m = (n << 13) ^ n;
    return 1.0f -
           float((m * (m * m * 15731u + 789221u) - 771171059u) & 0x7fffffffu) / 1073741824.0f;
}

float plain_int(int32_t x, int32_t y) {
    const uint32_t n = uint32_t(x) + 57u * uint32_t(y);
    return (plain_lattice(n - 58) + plain_lattice(n - 56) + plain_lattice(n + 56) +
            plain_lattice(n + 58)) /
               16.0f +
           (plain_lattice(n - 1) + plain_lattice(n + 1) + plain_lattice(n - 57) +
            plain_lattice(n + 57)) /
               8.0f +
           plain_lattice(n) / 4.0f;
}

float plain_lerp(float a, float b, float t) {
    const float f = (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
    return a * (1.0f - f) + b * f;
}

float plain_perlin(float x, float y) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    for (int octave = 0; octave < 3; ++octave) {
        const int32_t ix = int32_t(x), iy = int32_t(y);
        const float fx = x - float(ix), fy = y - float(iy);
        const float i1 = plain_lerp(plain_int(ix, iy), plain_int(ix + 1, iy), fx);
        const float i2 = plain_lerp(plain_int(ix, iy + 1), plain_int(ix + 1, iy + 1), fx);
        sum += amplitude * plain_lerp(i1, i2, fy);
        amplitude *= 0.25f;
        x *= 2.0f;
        y *= 2.0f;
    }
    return sum;
}

void BM_noise_tables(benchmark::State& state) {
    for (auto _ : state) {
        noise_tables_acquire();
        benchmark::DoNotOptimize(noise_table_b()[NOISE_TABLE_ENTRIES - 1]);
        noise_tables_release();
    }
}
BENCHMARK(BM_noise_tables)->Unit(benchmark::kMillisecond);

void BM_noise_tables_plain(benchmark::State& state) {
    std::vector<float> a(NOISE_TABLE_ENTRIES), b(NOISE_TABLE_ENTRIES);
    for (auto _ : state) {
        for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i)
            for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j)
                a[i * NOISE_TABLE_SIDE + j] = plain_perlin(float(i), float(j) * 0.5f);
        for (uint32_t i = 0; i < NOISE_TABLE_SIDE; ++i)
            for (uint32_t j = 0; j < NOISE_TABLE_SIDE; ++j)
                b[i * NOISE_TABLE_SIDE + j] = plain_perlin(float(i) * 0.5f, float(j) * 0.5f);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_noise_tables_plain)->Unit(benchmark::kMillisecond);

// Quads of side / 4 cells (cell size 2 m) at fractional cell positions with sloping corners.
std::vector<scatter_quad_t> bench_quads(int64_t quarters) {
    const float side = float(quarters) / 4.0f;
    const uint32_t count = uint32_t(TOTAL_POINTS / (CELL_POINTS * side * side) + 0.5f);
    std::vector<scatter_quad_t> quads(count);
    const float s = 2.0f;
    for (uint32_t q = 0; q < count; ++q) {
        const float x0 = (float(q % 16) * 3.37f + 0.41f) * s;
        const float z0 = (float(q / 16) * 2.71f + 0.63f) * s;
        const float w = side * s;
        const float xs[4] = {x0, x0 + w, x0, x0 + w};
        const float zs[4] = {z0, z0, z0 + w, z0 + w};
        scatter_quad_t& quad = quads[q];
        quad.cell_size = s;
        for (int i = 0; i < 4; ++i)
            quad.corners[i] = {xs[i], 0.1f * xs[i] - 0.05f * zs[i] + float(i), zs[i]};
    }
    return quads;
}

void BM_scatter_points(benchmark::State& state) {
    kdop_tree_t tree;
    scatter_tree_build(tree);
    std::vector<scatter_quad_t> quads = bench_quads(state.range(0));
    uint64_t points = 0;
    for (auto _ : state) {
        for (scatter_quad_t& quad : quads) {
            scatter_points_in_quad(tree, quad);
            points += quad.points.count();
        }
    }
    state.counters["points_per_iteration"] = double(points) / double(state.iterations());
    kdop_tree_free(tree);
}
BENCHMARK(BM_scatter_points)->Arg(4)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_scatter_points_plain(benchmark::State& state) {
    std::vector<scatter_quad_t> quads = bench_quads(state.range(0));
    std::vector<vec3_t> tiled;
    const float tiles[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& t : tiles)
        for (const vec3_t& p : scatter_pattern)
            tiled.push_back({p.x + t[0], p.y, p.z + t[1]});
    uint64_t points = 0;
    for (auto _ : state) {
        for (scatter_quad_t& quad : quads) {
            quad.points.clear();
            const float s = quad.cell_size;
            float ox = 1e10f, oz = 1e10f;
            for (const vec3_t& c : quad.corners) {
                ox = std::fmin(ox, std::floor(c.x / s));
                oz = std::fmin(oz, std::floor(c.z / s));
            }
            kdop_t bounds = kdop_empty();
            for (const vec3_t& c : quad.corners)
                kdop_grow(bounds, {c.x / s - ox, 0.0f, c.z / s - oz});
            for (const vec3_t& p : tiled) {
                const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
                bool inside = true;
                for (int i = 0; i < 5 && inside; ++i)
                    inside = v[i] >= bounds.min[i] && v[i] <= bounds.max[i];
                if (!inside)
                    continue;
                vec3_t w = {(p.x + ox) * s, p.y * s, (p.z + oz) * s};
                if (scatter_height_in_quad(quad, w, w.y))
                    quad.points.prepend_copy(quad.points.count(), w);
            }
            points += quad.points.count();
        }
    }
    state.counters["points_per_iteration"] = double(points) / double(state.iterations());
}
BENCHMARK(BM_scatter_points_plain)->Arg(4)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
