// Value noise for the world builders: a smoothed lattice noise, its cosine interpolation and a
// three-octave sum, precomputed once into two shared 256 x 256 tables. Table B modulates the
// baked light of segments (shadow_map.h); table A roughens terrain heights. Entry (i, j) of a
// table is at i * 256 + j; callers index with coordinates masked by 255, so the noise repeats
// every 256 m.
//
// The tables are shared by a reference count: the world container acquires them when it starts
// and releases them when it goes; the last release frees both.
#pragma once

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t NOISE_TABLE_SIDE = 256;
inline constexpr uint32_t NOISE_TABLE_ENTRIES = NOISE_TABLE_SIDE * NOISE_TABLE_SIDE;

// Smoothed lattice noise at integer (x, y), about in [-1, 1]; 32-bit arithmetic wraps.
float noise_int(int32_t x, int32_t y);
// a to b along t in [0, 1] with the cosine ease: t = 0 gives a exactly.
float noise_cosine_lerp(float a, float b, float t);
// The lattice noise of the truncated coordinates, cosine-interpolated along x, then y.
float noise_interpolated(float x, float y);
// Octaves k = 0, 1, 2 of the interpolated noise at (x, y) * 2^k, weighted 0.25^k.
float noise_perlin(float x, float y);

// Raises the count and builds both tables when they do not exist yet (A first, row by row).
// False, logged and nothing counted, when the system heap cannot hold them.
bool noise_tables_acquire();
// Lowers the count; at 0 both tables are freed. Nothing when none is held.
void noise_tables_release();
// The tables while acquired, else null. A(i, j) = noise_perlin(i, j / 2),
// B(i, j) = noise_perlin(i / 2, j / 2).
const float* noise_table_a();
const float* noise_table_b();

} // namespace kelvo
