// Grid normals of terrain strips: the normal of a vertex is the cross product of a difference
// across the lines and a difference along its line, central where both neighbours exist and
// one-sided at the borders. The one-sided difference along a line is flattened (y = 0), so that
// the outer edge of a strip, where the terrain usually bends, does not tilt its normals.
#include "world_render/build/terrain_normals.h"

#include "kernel/math/vector.h"

namespace kelvo {

namespace {

vec3_t grid_position(const pnct_vertex_t* grid, uint32_t c, uint32_t k, uint32_t r) {
    const float* p = grid[k * (c + 1) + r].position;
    return {p[0], p[1], p[2]};
}

// The difference along line k at column r: central inside, one-sided and flat at both ends.
vec3_t grid_along(const pnct_vertex_t* grid, uint32_t c, uint32_t k, uint32_t r) {
    if (r >= 1 && r + 1 <= c)
        return grid_position(grid, c, k, r + 1) - grid_position(grid, c, k, r - 1);
    vec3_t d = r == 0 ? grid_position(grid, c, k, 1) - grid_position(grid, c, k, 0)
                      : grid_position(grid, c, k, c) - grid_position(grid, c, k, c - 1);
    d.y = 0.0f;
    return d;
}

// across x along when mirrored, along x across otherwise; straight up when too short to say.
void grid_set_normal(pnct_vertex_t& vertex, const vec3_t& across, const vec3_t& along,
                     bool mirrored) {
    // vec3_cross(u, v) is v x u.
    vec3_t n = mirrored ? vec3_cross(along, across) : vec3_cross(across, along);
    if (!vec3_normalize_safe(n))
        n = {0.0f, 1.0f, 0.0f};
    vertex.normal[0] = n.x;
    vertex.normal[1] = n.y;
    vertex.normal[2] = n.z;
}

} // namespace

void grid_normals_rows(uint32_t a, pnct_vertex_t* grid, uint32_t c, bool mirrored,
                       const vec3_t* edge_normals) {
    // Without a cell a line has no difference along it.
    if (a < 2 || c == 0)
        return;
    for (uint32_t k = 1; k < a; ++k) {
        uint32_t r = 0;
        if (edge_normals) {
            pnct_vertex_t& edge = grid[k * (c + 1)];
            edge.normal[0] = edge_normals[k].x;
            edge.normal[1] = edge_normals[k].y;
            edge.normal[2] = edge_normals[k].z;
            r = 1;
        }
        for (; r <= c; ++r) {
            const vec3_t across =
                grid_position(grid, c, k + 1, r) - grid_position(grid, c, k - 1, r);
            grid_set_normal(grid[k * (c + 1) + r], across, grid_along(grid, c, k, r), mirrored);
        }
    }
}

void grid_normals_edges(uint32_t a, uint32_t c, pnct_vertex_t* grid, bool mirrored) {
    if (a == 0 || c == 0)
        return;
    for (uint32_t r = 0; r <= c; ++r) {
        const vec3_t across = grid_position(grid, c, 1, r) - grid_position(grid, c, 0, r);
        grid_set_normal(grid[r], across, grid_along(grid, c, 0, r), mirrored);
    }
    for (uint32_t r = 0; r <= c; ++r) {
        const vec3_t across = grid_position(grid, c, a, r) - grid_position(grid, c, a - 1, r);
        grid_set_normal(grid[a * (c + 1) + r], across, grid_along(grid, c, a, r), mirrored);
    }
}

} // namespace kelvo
