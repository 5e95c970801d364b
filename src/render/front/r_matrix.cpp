/*
 * Keeps the model and camera transforms as matrix and inverse pairs, and caches the eye position
 * derived from both. Model operations multiply the pair from opposite sides and mark the eye
 * stale; gfx_get_eye_position recomputes it only when asked and only if stale. Code that writes a
 * camera top directly must call gfx_camera_changed afterwards, or the old eye and frustum stay in
 * use.
 */
#include "render/front/r_matrix.h"

#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "render/front/r_viewport.h"

namespace kelvo {
namespace {

mstack_t model_stack;
mstack_t camera_stack;
// The eye is given in model space, so every change of the model top moves it too.
vec3_t eye_position = {0.0f, 0.0f, 0.0f};
bool eye_stale = true;

} // namespace

mstack_t::mstack_t() {
    reset();
}

void mstack_t::reset() {
    // Only the bottom entry needs a value: push fills a higher entry before it becomes the top.
    top = entries;
    top->matrix.set_diagonal(1.0f);
    top->inverse.set_diagonal(1.0f);
}

void mstack_t::check_stack_overflow() const {
    K_ASSERT(depth() < MSTACK_ENTRIES, "[r_matrix] Matrix stack overflow.");
}

void mstack_t::push() {
    // Must run before the copy: at depth 8 top[1] would lie past the array, while at depth 7 the
    // push fills the last entry.
    check_stack_overflow();
    top[1] = top[0];
    ++top;
}

void mstack_t::pop() {
    K_ASSERT(top != entries, "[r_matrix] Matrix stack underflow.");
    --top;
}

mstack_t& gfx_model_stack() {
    return model_stack;
}

mstack_t& gfx_camera_stack() {
    return camera_stack;
}

void gfx_model_push() {
    // The new top equals the old one, so the cached eye position stays valid.
    model_stack.push();
}

void gfx_model_push_identity() {
    model_stack.push();
    model_stack.top->matrix.set_diagonal(1.0f);
    model_stack.top->inverse.set_diagonal(1.0f);
    eye_stale = true;
}

void gfx_model_pop() {
    model_stack.pop();
    eye_stale = true;
}

void gfx_model_translate(const vec3_t& v) {
    mstack_t::entry_t& e = *model_stack.top;
    mat4_t t;
    math_kernel.mat4_translation(t, v);
    // mat4_mul takes the factor that acts first as its second argument. Since (M x T)^-1 = T^-1 x
    // M^-1, the inverse below takes its operands the other way round.
    math_kernel.mat4_mul(e.matrix, t, e.matrix); // top x T(v)
    math_kernel.mat4_translation_neg(t, v);
    math_kernel.mat4_mul(e.inverse, e.inverse, t); // T(-v) x inverse
    eye_stale = true;
}

void gfx_model_rotate(const quat_t& q) {
    // For a unit quaternion w = 1 means no rotation, so the products and the eye update are
    // skipped; w = -1, also no rotation, takes the full route.
    if (q.w == 1.0f)
        return;
    mstack_t::entry_t& e = *model_stack.top;
    const mat4_t r = quat_to_mat4(q);
    // The transpose of a rotation is its inverse, which holds only while q has unit length.
    const mat4_t r_transposed = quat_to_mat4_transposed(q);
    math_kernel.mat4_mul(e.matrix, r, e.matrix);
    math_kernel.mat4_mul(e.inverse, e.inverse, r_transposed);
    eye_stale = true;
}

void gfx_model_scale(const vec3_t& v) {
    mstack_t::entry_t& e = *model_stack.top;
    mat4_t s;
    math_kernel.mat4_scale(s, v);
    math_kernel.mat4_mul(e.matrix, s, e.matrix);
    // No component may be 0, as its reciprocal would be infinite. A scale of (2, 4, 1) gives (0.5,
    // 0.25, 1) here.
    math_kernel.mat4_scale(s, {1.0f / v.x, 1.0f / v.y, 1.0f / v.z});
    math_kernel.mat4_mul(e.inverse, e.inverse, s);
    eye_stale = true;
}

void gfx_camera_push() {
    camera_stack.push();
}

void gfx_camera_pop() {
    camera_stack.pop();
    gfx_camera_changed();
}

void gfx_camera_changed() {
    gfx_view_mark_stale();
    eye_stale = true;
}

void gfx_get_eye_position(vec3_t& out) {
    if (eye_stale) {
        const vec3_t origin = {0.0f, 0.0f, 0.0f};
        vec3_t in_world;
        // View space to world, then world to model: with an unrotated camera at x = 10 and a model
        // moved by 4, the eye ends at x = 6.
        math_kernel.mat4_transform_points(camera_stack.top->inverse, &in_world, sizeof in_world,
                                          &origin, sizeof origin, 1);
        math_kernel.mat4_transform_points(model_stack.top->inverse, &eye_position,
                                          sizeof eye_position, &in_world, sizeof in_world, 1);
        eye_stale = false;
    }
    out = eye_position;
}

void gfx_stacks_reset() {
    model_stack.reset();
    camera_stack.reset();
    gfx_view_reset();
    eye_stale = true;
}

} // namespace kelvo
