/*
 * Measures both sides of a quad, each from its own inner edge point, and rejects it or trims its
 * corners before scattering. The query is written only for VEGETATION_BAND_IN; the other results
 * leave it untouched.
 */
#include "world_render/build/vegetation_band.h"

#include "kernel/math/vector.h"

namespace kelvo {

vegetation_band_t vegetation_band_scatter(const kdop_tree_t& tree, vec3_t a, vec3_t b, vec3_t c,
                                          vec3_t d, const vec3_t& e0, const vec3_t& e1,
                                          float min_distance, float max_distance, float cell,
                                          scatter_quad_t& query) {
    const float da = vec3_length(a - e0), db = vec3_length(b - e1);
    const float dc = vec3_length(c - e0), dd = vec3_length(d - e1);
    // One near corner past the maximum is enough to give up the quad.
    if (da > max_distance || db > max_distance)
        return VEGETATION_BAND_BEYOND;
    if (!(dc >= min_distance && dd >= min_distance))
        return VEGETATION_BAND_SHORT;
    // Here da < min_distance <= dc, so the divisor is positive. With min_distance 10, da 4 and dc
    // 16, a moves 6 / 12, half of the way to c.
    if (da < min_distance)
        a = a + (c - a) * ((min_distance - da) / (dc - da));
    if (db < min_distance)
        b = b + (d - b) * ((min_distance - db) / (dd - db));
    // The far ends move from the already moved near ends, by the distances first measured.
    if (dc > max_distance)
        c = a + (c - a) * ((max_distance - da) / (dc - da));
    if (dd > max_distance)
        d = b + (d - b) * ((max_distance - db) / (dd - db));
    query.corners[0] = a;
    query.corners[1] = b;
    query.corners[2] = c;
    query.corners[3] = d;
    query.cell_size = cell;
    scatter_points_in_quad(tree, query);
    return VEGETATION_BAND_IN;
}

} // namespace kelvo
