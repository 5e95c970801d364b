/*
 * Works out how a projected texture falls on a scene seen by one camera. projector_setup drives
 * the work: it derives the eye-space texture matrix, takes the projector's box to clip space to
 * find the viewport area it covers, and turns the texture cube back through the inverse of that
 * matrix to get world corners, so the matrix must come first. Results go into the caller's
 * structures and nothing is kept between calls.
 */
#include "effects/family/projector.h"

#include "kernel/math/math_kernel.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_param_packet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvo {
namespace {

struct vec4d_t {
    float x, y, z, w;
};

// a x b: b applies first.
mat4_t mul(const mat4_t& a, const mat4_t& b) {
    mat4_t out;
    // The kernel takes the matrix that applies first as its first factor, so the operands swap
    // here.
    math_kernel.mat4_mul(out, b, a);
    return out;
}

vec4d_t transform(const mat4_t& m, float x, float y, float z, float w) {
    return {m[0] * x + m[1] * y + m[2] * z + m[3] * w, m[4] * x + m[5] * y + m[6] * z + m[7] * w,
            m[8] * x + m[9] * y + m[10] * z + m[11] * w,
            m[12] * x + m[13] * y + m[14] * z + m[15] * w};
}

// translation(position) x rotation(orientation) x scale(scale).
mat4_t box_matrix(const projector_t& projector) {
    mat4_t t, s;
    math_kernel.mat4_translation(t, projector.position);
    math_kernel.mat4_scale(s, projector.scale);
    // Scale applies first, along the box's own axes; applied after the rotation it would shear a
    // turned box.
    return mul(mul(t, quat_to_mat4(projector.orientation)), s);
}

// Eye space to world: translation(position) x rotation(orientation).
mat4_t camera_matrix(const placement_t& camera) {
    mat4_t t;
    math_kernel.mat4_translation(t, camera.position);
    return mul(t, quat_to_mat4(camera.orientation));
}

// -1..1 to 0..1 on x, y and z.
mat4_t bias_matrix() {
    mat4_t m;
    m.set_diagonal(0.5f);
    // set_diagonal also wrote 0.5 here; w must stay 1 or the divide by w would undo the halving.
    m[15] = 1.0f;
    m[3] = m[7] = m[11] = 0.5f;
    return m;
}

// Corner i of the cube (-1, -1, -1) .. (1, 1, 1), x changing fastest.
vec3_t cube_corner(uint32_t i) {
    return {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
}

bool in_front(const vec4d_t& p) {
    return p.z >= -p.w;
}

} // namespace

void project_box_to_screen_rect(const float viewport_rect[4], const mat4_t& clip,
                                screen_rect_t& out) {
    // Corner numbers follow cube_corner, so the two ends of an edge differ in one bit: 5 (1, -1,
    // 1) and 7 (1, 1, 1) differ in y.
    static constexpr uint8_t edges[12][2] = {{0, 2}, {2, 3}, {3, 1}, {1, 0}, {5, 7}, {7, 6},
                                             {6, 4}, {4, 5}, {3, 7}, {5, 1}, {0, 4}, {6, 2}};
    vec4d_t corners[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const vec3_t c = cube_corner(i);
        corners[i] = transform(clip, c.x, c.y, c.z, 1.0f);
    }
    // An edge adds at most two points, both ends or one end and its crossing, so 12 edges fit in
    // 24.
    vec4d_t kept[24];
    uint32_t count = 0;
    for (const auto& edge : edges) {
        const vec4d_t& a = corners[edge[0]];
        const vec4d_t& b = corners[edge[1]];
        const bool a_front = in_front(a);
        const bool b_front = in_front(b);
        if (a_front)
            kept[count++] = a;
        if (b_front)
            kept[count++] = b;
        if (a_front != b_front) {
            // Solves z + w = 0 along the edge. The ends lie on different sides, so the divisor is
            // not zero: sums of 1 at a and -3 at b give t = -1 / -4 = 0.25.
            const float t = -(a.z + a.w) / ((b.z - a.z) + (b.w - a.w));
            kept[count++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                             a.w + t * (b.w - a.w)};
        }
    }
    float l = 0.0f, r = 0.0f, t = 0.0f, b = 0.0f;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        // A point on the eye plane has no screen position.
        if (!(kept[i].w > 0.0f))
            continue;
        const float x = kept[i].x / kept[i].w;
        const float y = kept[i].y / kept[i].w;
        if (!any) {
            l = r = x;
            b = t = y;
            any = true;
        } else {
            l = std::min(l, x);
            r = std::max(r, x);
            b = std::min(b, y);
            t = std::max(t, y);
        }
    }
    out = {};
    if (!any)
        return;
    l = std::max(l, -1.0f);
    r = std::min(r, 1.0f);
    t = std::min(t, 1.0f);
    b = std::max(b, -1.0f);
    // Clamping a range that lies off screen crosses its ends: x from 1.5 to 2 becomes l = 1.5, r =
    // 1, which is rejected here.
    if (l > r || b > t)
        return;
    const float vl = viewport_rect[0];
    const float vb = viewport_rect[3];
    const float hw = (viewport_rect[1] - viewport_rect[0]) / 2.0f;
    const float hh = (viewport_rect[2] - viewport_rect[3]) / 2.0f;
    // Left and bottom round down, right and top round up, so partly covered pixels stay inside. In
    // a 0..800 viewport l = -0.499 gives 200.4, stored as 200, and r = 0.499 gives 599.6, stored
    // as 600.
    out.left = int32_t(std::floor(vl + (l + 1.0f) * hw));
    out.right = int32_t(std::ceil(vl + (r + 1.0f) * hw));
    out.top = int32_t(std::ceil(vb + (t + 1.0f) * hh));
    out.bottom = int32_t(std::floor(vb + (b + 1.0f) * hh));
}

void projector_texture_matrix(const projector_t& projector, projector_view_t& out,
                              const placement_t& camera) {
    mat4_t d = projector.projection;
    if (projector.box) {
        mat4_t b = box_matrix(projector);
        // The box's y axis does not lean the projection along world x and z.
        b[1] = 0.0f;
        b[9] = 0.0f;
        mat4_t inverse;
        // A box without an inverse, such as one with a zero scale, falls back to
        // projector.projection.
        if (math_kernel.mat4_inverse(inverse, b))
            d = inverse;
    }
    mat4_t m = mul(mul(bias_matrix(), d), camera_matrix(camera));
    for (uint32_t c = 0; c < 4; ++c)
        std::swap(m[4 + c], m[8 + c]);
    out.texture_matrix = m;
}

void projector_direction(const placement_t& camera, vec3_t& out) {
    const mat4_t view = placement_inverse_matrix(camera);
    const vec3_t v = {0.001f, -1.0f, 0.001f};
    // The products leave out the translation column: a direction turns with the camera but does
    // not move with it.
    out = {view[0] * v.x + view[1] * v.y + view[2] * v.z,
           view[4] * v.x + view[5] * v.y + view[6] * v.z,
           view[8] * v.x + view[9] * v.y + view[10] * v.z};
    vec3_normalize_safe(out);
}

void projector_camera_from_frustum(const pp_frustum_camera_u& camera, projector_camera_t& out) {
    const mat4_t& to_world = camera.matrix_inv;
    out.placement.position = {to_world[3], to_world[7], to_world[11]};
    out.placement.orientation = quat_from_matrix(to_world);
    viewport_t& vp = out.viewport;
    vp.left = 0.0f;
    vp.right = camera.width;
    vp.bottom = 0.0f;
    vp.top = camera.height;
    vp.z_near = camera.z_near;
    vp.z_far = camera.z_far;
    vp.fov_deg = camera.fov_deg;
    vp.aspect = camera.aspect;
}

void projector_setup(const projector_t& projector, projector_view_t& out,
                     const projector_camera_t& camera) {
    projector_texture_matrix(projector, out, camera.placement);

    mat4_t projection;
    camera.viewport.get_projection(projection);
    const mat4_t clip =
        mul(mul(projection, placement_inverse_matrix(camera.placement)), box_matrix(projector));
    const float rect[4] = {camera.viewport.left, camera.viewport.right, camera.viewport.top,
                           camera.viewport.bottom};
    project_box_to_screen_rect(rect, clip, out.rect);

    projector_direction(camera.placement, out.direction);

    mat4_t inverse;
    // Without an inverse out.corners keeps what the caller had in it; the other results are
    // already written.
    if (!math_kernel.mat4_inverse(inverse, out.texture_matrix))
        return;
    const mat4_t to_world = mul(mul(camera_matrix(camera.placement), inverse), bias_matrix());
    // The texture matrix has rows 1 and 2 swapped, so for a box projector the cube's y runs along
    // the box's z: corner 2 is the box's (-1, -1, 1) corner.
    for (uint32_t i = 0; i < 8; ++i) {
        const vec3_t c = cube_corner(i);
        const vec4d_t p = transform(to_world, c.x, c.y, c.z, 1.0f);
        const float w = (p.w != 0.0f) ? p.w : 1.0f;
        out.corners[i] = {p.x / w, p.y / w, p.z / w};
    }
}

// Faces 1 and 6 join a half turn about z with opposite quarter turns about y, 2 and 3 are opposite
// quarter turns about x, and 4 and 5 are half turns about x and z. Face 0 lands in the default
// branch.
void cube_face_orientation(uint32_t face, quat_t& out) {
    constexpr float pi = std::numbers::pi_v<float>;
    const vec3_t x_axis = {1.0f, 0.0f, 0.0f};
    const vec3_t y_axis = {0.0f, 1.0f, 0.0f};
    const vec3_t z_axis = {0.0f, 0.0f, 1.0f};
    switch (face) {
    case 1:
        out = quat_from_axis_angle(pi, z_axis);
        quat_mul_assign(out, quat_from_axis_angle(-pi / 2.0f, y_axis));
        break;
    case 2:
        out = quat_from_axis_angle(pi / 2.0f, x_axis);
        break;
    case 3:
        out = quat_from_axis_angle(-pi / 2.0f, x_axis);
        break;
    case 4:
        out = quat_from_axis_angle(pi, x_axis);
        break;
    case 5:
        out = quat_from_axis_angle(pi, z_axis);
        break;
    default:
        out = quat_from_axis_angle(pi, z_axis);
        quat_mul_assign(out, quat_from_axis_angle(pi / 2.0f, y_axis));
        break;
    }
}

} // namespace kelvo
