// The band of distances in which vegetation grows on a terrain strip: one strip quad is measured
// from the strip's inner edge, clipped to the band and scattered.
#pragma once

#include "segment/scatter.h"

namespace kelvo {

enum vegetation_band_t {
    VEGETATION_BAND_BEYOND, // the quad starts beyond the band: so does the rest of its row
    VEGETATION_BAND_SHORT,  // the quad ends before the band
    VEGETATION_BAND_IN,     // the quad reaches into the band: the query holds its points
};

// Quad corners a = (line s, point q), b = (s + 1, q), c = (s, q + 1), d = (s + 1, q + 1) and the
// inner edge points e0 = (s, 0), e1 = (s + 1, 0). Distances are measured from e0 (a, c) and
// e1 (b, d). When the quad reaches into the band [min_distance, max_distance], its ends are
// moved onto the band and the scatter points of cell size cell within it fill query.points.
vegetation_band_t vegetation_band_scatter(const kdop_tree_t& tree, vec3_t a, vec3_t b, vec3_t c,
                                          vec3_t d, const vec3_t& e0, const vec3_t& e1,
                                          float min_distance, float max_distance, float cell,
                                          scatter_quad_t& query);

} // namespace kelvo
