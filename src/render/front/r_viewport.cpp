/*
 * Keeps the viewport stack in one file-wide state and derives six frustum planes from its top
 * entry and the top camera matrix. The planes are cached: pushes, pops and resets only set a flag,
 * and the next plane query or sphere test does the matrix work. The camera is not watched here, so
 * code that writes its top must call gfx_view_mark_stale.
 */
#include "render/front/r_viewport.h"

#include "k3core/collections/arrays.h"
#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/projection.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "render/front/r_matrix.h"

namespace kelvo {
namespace {

struct view_state_t {
    array_local_t<viewport_t, GFX_VIEWPORT_STACK_SIZE> stack;
    uint32_t dropped_pushes = 0;
    plane_t planes[6] = {};
    bool planes_stale = true;
};

// At namespace scope rather than a function's static: the sphere test runs for every object
// of a frame and should not pay for a guarded initialisation on each call.
view_state_t state_storage;

inline view_state_t& view() {
    return state_storage;
}

// Each plane is the fourth row of P x C plus or minus one of the first three. Row 0 gives left (+)
// and right (-), row 1 top (-) and bottom (+), row 2 near (+) and far (-).
void compute_planes(view_state_t& state) {
    mat4_t projection;
    gfx_view_matrix(projection);
    mat4_t m;
    math_kernel.mat4_mul(m, gfx_camera_stack().top_entry().matrix, projection); // P x C
    // Rows of M: a point is inside where row3 . p +- rowi . p > 0.
    const float* g0 = &m.m[0];
    const float* g1 = &m.m[4];
    const float* g2 = &m.m[8];
    const float* g3 = &m.m[12];
    const float signs[6] = {1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    const float* rows[6] = {g0, g0, g1, g1, g2, g2};
    for (uint32_t i = 0; i < 6; ++i) {
        const float* g = rows[i];
        const float s = signs[i];
        plane_t& plane = state.planes[i];
        plane.normal = {g3[0] + s * g[0], g3[1] + s * g[1], g3[2] + s * g[2]};
        plane.d = g3[3] + s * g[3];
        // Normal and d are divided by the same length, so that the plane equation yields a
        // distance that can be compared with a sphere's radius.
        const float length = vec3_length(plane.normal);
        plane.normal = plane.normal * (1.0f / length);
        plane.d /= length;
    }
    state.planes_stale = false;
}

} // namespace

void viewport_t::get_projection(mat4_t& out) const {
    const float a = aspect != 0.0f ? aspect : (right - left) / (top - bottom);
    out = mat4_perspective_fov(z_near, z_far, fov_deg, a);
}

void gfx_view_push(const viewport_t& viewport) {
    view_state_t& state = view();
    state.planes_stale = true;
    if (!state.stack.prepend_copy(state.stack.count(), viewport)) {
        ++state.dropped_pushes;
        msg_error("[gfx] Viewport stack overflow: push dropped (%u viewports).",
                  GFX_VIEWPORT_STACK_SIZE);
    }
}

void gfx_view_pop() {
    view_state_t& state = view();
    state.planes_stale = true;
    // After 18 pushes 16 entries are stored and 2 are counted, so the first two pops only lower
    // the count and the third removes the 16th entry.
    if (state.dropped_pushes) {
        --state.dropped_pushes;
        return;
    }
    K_ASSERT(state.stack.count() != 0, "[gfx] Attempt to pop empty viewport stack.");
    state.stack.remove(state.stack.count() - 1);
}

uint32_t gfx_view_depth() {
    return view().stack.count();
}

const viewport_t& gfx_view_get() {
    view_state_t& state = view();
    K_ASSERT(state.stack.count() != 0, "[gfx] Attempt to get empty viewport stack.");
    return state.stack[state.stack.count() - 1];
}

void gfx_view_matrix(mat4_t& out) {
    view_state_t& state = view();
    K_ASSERT(state.stack.count() != 0,
             "[gfx] Attempt to compute matrix from empty viewport stack.");
    state.stack[state.stack.count() - 1].get_projection(out);
}

const plane_t* gfx_view_frustum_planes() {
    view_state_t& state = view();
    if (state.planes_stale)
        compute_planes(state);
    return state.planes;
}

// Tests the planes one at a time, so a sphere near a corner can pass although it lies outside the
// frustum. Only the centre goes through the matrix; the radius must already be in the planes'
// scale.
bool gfx_view_sphere_visible(const sphere_t& sphere, const mat4_t* matrix) {
    view_state_t& state = view();
    if (state.planes_stale) [[unlikely]]
        compute_planes(state);
    const plane_t* planes = state.planes;
    vec3_t c = sphere.centre;
    if (matrix) {
        const mat4_t& m = *matrix;
        c = {m[0] * c.x + m[1] * c.y + m[2] * c.z + m[3],
             m[4] * c.x + m[5] * c.y + m[6] * c.z + m[7],
             m[8] * c.x + m[9] * c.y + m[10] * c.z + m[11]};
    }
    for (uint32_t i = 0; i < 6; ++i) {
        const plane_t& p = planes[i];
        // With radius 2, a centre 2 behind the plane sums to 0 and is rejected; 1.5 behind sums to
        // 0.5 and passes this plane.
        if (p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z + p.d + sphere.radius <= 0.0f)
            return false;
    }
    return true;
}

void gfx_view_mark_stale() {
    view().planes_stale = true;
}

void gfx_view_reset() {
    view_state_t& state = view();
    state.stack.clear();
    // A count left over would swallow the pops of later pushes.
    state.dropped_pushes = 0;
    state.planes_stale = true;
}

} // namespace kelvo
