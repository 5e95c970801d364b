// Projector maths: screen rectangles of boxes in front of, straddling and behind the camera,
// the projector texture matrix (box, tilted box, plain projection), the volume's corners and
// direction, and the cube-face orientations.
#include "effects/family/projector.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/projection.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

namespace kelvo {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

mat4_t translation(const vec3_t& v) {
    mat4_t m;
    math_kernel.mat4_translation(m, v);
    return m;
}

mat4_t scaling(const vec3_t& v) {
    mat4_t m;
    math_kernel.mat4_scale(m, v);
    return m;
}

// a x b (b applies first).
mat4_t mul(const mat4_t& a, const mat4_t& b) {
    mat4_t out;
    math_kernel.mat4_mul(out, b, a);
    return out;
}

// The texture coordinates (s, t, r) of a point through the texture matrix.
vec3_t texcoords(const mat4_t& m, const vec3_t& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

void expect_vec3(const vec3_t& got, const vec3_t& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// Boxes seen by a camera at the origin looking down -z with near plane 1 and a 90 degree
// frustum (x and y on screen = x / -z and y / -z), on a viewport (10, 216, 107, 5): half width
// 103, half height 51.
TEST(ProjectorTest, BoxesProjectToTheirScreenRectangles) {
    const float viewport[4] = {10.0f, 216.0f, 107.0f, 5.0f};
    const mat4_t projection = mat4_perspective(1.0f, 100.0f, 1.0f, 1.0f);
    const struct {
        const char* what;
        vec3_t low, high; // the box in eye space
        screen_rect_t want;
    } cases[] = {
        // Eye z from -4 to 2: only -4 .. -1 counts; x/-z runs 0.05 .. 0.4 and y/-z -0.1 .. 0.1.
        // The corners behind the camera would reach x = -0.2 if they were kept.
        {"straddling the near plane", {0.2f, -0.1f, -4.0f}, {0.4f, 0.1f, 2.0f}, {118, 155, 62, 50}},
        // The same part without the piece behind the camera.
        {"in front", {0.2f, -0.1f, -4.0f}, {0.4f, 0.1f, -1.0f}, {118, 155, 62, 50}},
        // Partly off screen: cut at the viewport's edge.
        {"over the right edge", {0.5f, -0.1f, -1.0f}, {3.0f, 0.1f, -1.0f}, {164, 216, 62, 50}},
        // A flat box at eye height, seen edge-on, keeps its one row.
        {"flat, edge-on", {0.2f, 0.0f, -4.0f}, {0.4f, 0.0f, -1.0f}, {118, 155, 56, 56}},
        {"behind the camera", {-1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 3.0f}, {0, 0, 0, 0}},
        {"off screen", {5.0f, -0.1f, -2.0f}, {6.0f, 0.1f, -1.5f}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const vec3_t centre = (c.low + c.high) * 0.5f;
        const vec3_t half = (c.high - c.low) * 0.5f;
        const mat4_t clip = mul(projection, mul(translation(centre), scaling(half)));
        screen_rect_t got;
        got.left = got.right = got.top = got.bottom = -7;
        project_box_to_screen_rect(viewport, clip, got);
        EXPECT_EQ(std::tie(got.left, got.right, got.top, got.bottom),
                  std::tie(c.want.left, c.want.right, c.want.top, c.want.bottom));
    }
}

// Turned boxes straddling the near plane: the rectangle bounds the corners in front and the
// crossings of all twelve edges (every pair of corners that differ along one axis), so each
// edge decides it for some box.
TEST(ProjectorTest, TurnedBoxesAcrossTheNearPlaneAreBoundedByEveryEdge) {
    const float viewport[4] = {0.0f, 2000.0f, 2000.0f, 0.0f};
    const mat4_t projection = mat4_perspective(1.0f, 100.0f, 1.0f, 1.0f);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int crossing = 0;
    for (int k = 0; k < 300; ++k) {
        SCOPED_TRACE(k);
        const quat_t turn = quat_from_axis_angle(
            PI * unit(random), vec3_t{unit(random), unit(random), unit(random) + 1.5f});
        const mat4_t box = mul(translation({unit(random), unit(random), -1.0f + unit(random)}),
                               mul(quat_to_mat4(turn), scaling({0.6f, 0.5f, 0.8f})));
        const mat4_t clip = mul(projection, box);
        struct point_t {
            float x, y, z, w;
        };
        point_t corners[8];
        for (uint32_t i = 0; i < 8; ++i) {
            const float c[4] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                                (i & 4) ? 1.0f : -1.0f, 1.0f};
            float out[4] = {};
            for (int r = 0; r < 4; ++r)
                for (int j = 0; j < 4; ++j)
                    out[r] += clip[4 * r + j] * c[j];
            corners[i] = {out[0], out[1], out[2], out[3]};
        }
        float l = 1e9f, r = -1e9f, b = 1e9f, t = -1e9f;
        bool front = false, behind = false;
        auto take = [&](const point_t& p) {
            l = std::min(l, p.x / p.w);
            r = std::max(r, p.x / p.w);
            b = std::min(b, p.y / p.w);
            t = std::max(t, p.y / p.w);
        };
        for (uint32_t i = 0; i < 8; ++i) {
            const point_t& a = corners[i];
            (a.z >= -a.w ? front : behind) = true;
            if (a.z >= -a.w)
                take(a);
            for (uint32_t axis : {1u, 2u, 4u}) {
                const point_t& e = corners[i ^ axis];
                if ((i & axis) || (a.z >= -a.w) == (e.z >= -e.w))
                    continue;
                const float s = (a.z + a.w) / ((a.z + a.w) - (e.z + e.w));
                take({a.x + s * (e.x - a.x), a.y + s * (e.y - a.y), 0.0f, a.w + s * (e.w - a.w)});
            }
        }
        if (!front || !behind)
            continue;
        ++crossing;
        l = std::max(l, -1.0f);
        r = std::min(r, 1.0f);
        b = std::max(b, -1.0f);
        t = std::min(t, 1.0f);
        screen_rect_t got;
        project_box_to_screen_rect(viewport, clip, got);
        if (l > r || b > t) {
            EXPECT_EQ(std::make_tuple(got.left, got.right, got.top, got.bottom),
                      std::make_tuple(0, 0, 0, 0));
            continue;
        }
        // Crossings computed from either end of an edge round apart by a pixel at most.
        EXPECT_NEAR(got.left, (l + 1.0f) * 1000.0f, 1.0f);
        EXPECT_NEAR(got.right, (r + 1.0f) * 1000.0f, 1.0f);
        EXPECT_NEAR(got.bottom, (b + 1.0f) * 1000.0f, 1.0f);
        EXPECT_NEAR(got.top, (t + 1.0f) * 1000.0f, 1.0f);
    }
    EXPECT_GT(crossing, 100);
}

// The texture matrix takes world points to the box's 0..1 coordinates with s, t and r from the
// box's x, z and y; the box's y axis is kept from leaning into world x and z.
TEST(ProjectorTest, TextureMatrixMapsTheBoxToTextureSpace) {
    projector_t box;
    box.position = {10.0f, 2.0f, -5.0f};
    box.scale = {2.0f, 3.0f, 4.0f};
    placement_t camera; // eye space is world space
    projector_view_t view;
    projector_texture_matrix(box, view, camera);
    expect_vec3(texcoords(view.texture_matrix, {10.0f, 2.0f, -5.0f}), {0.5f, 0.5f, 0.5f});
    expect_vec3(texcoords(view.texture_matrix, {12.0f, 2.0f, -1.0f}), {1.0f, 1.0f, 0.5f});
    expect_vec3(texcoords(view.texture_matrix, {8.0f, 5.0f, -5.0f}), {0.0f, 0.5f, 1.0f});

    // Eye-space points go through the camera first: the eye sits at the box's centre.
    placement_t at_box;
    at_box.position = box.position;
    at_box.orientation = quat_from_axis_angle(PI / 2, vec3_t{0, 1, 0});
    projector_texture_matrix(box, view, at_box);
    expect_vec3(texcoords(view.texture_matrix, {0.0f, 0.0f, 0.0f}), {0.5f, 0.5f, 0.5f});
    // Rolled a quarter about z, the eye's x is world y: r follows it; the matrix stays affine.
    at_box.orientation = quat_from_axis_angle(PI / 2, vec3_t{0, 0, 1});
    projector_texture_matrix(box, view, at_box);
    expect_vec3(texcoords(view.texture_matrix, {1.0f, 0.0f, 0.0f}), {0.5f, 0.5f, 0.5f + 1 / 6.0f});
    for (uint32_t i = 12; i < 16; ++i)
        EXPECT_NEAR(view.texture_matrix[i], i == 15 ? 1.0f : 0.0f, 1e-6f) << i;

    // Tilted about x by 30 degrees: the box's y axis stays upright (cos 30 x 3 high).
    projector_t tilted = box;
    tilted.orientation = quat_from_axis_angle(PI / 6, vec3_t{1, 0, 0});
    projector_texture_matrix(tilted, view, camera);
    const float up = std::cos(PI / 6) * 3.0f;
    expect_vec3(texcoords(view.texture_matrix, {10.0f, 2.0f + up, -5.0f}), {0.5f, 0.5f, 1.0f});

    // No box: the projector's own projection.
    projector_t plain;
    plain.box = false;
    plain.projection = scaling({0.5f, 0.25f, 0.125f});
    projector_texture_matrix(plain, view, camera);
    expect_vec3(texcoords(view.texture_matrix, {2.0f, 4.0f, 8.0f}), {1.0f, 1.0f, 1.0f});
    expect_vec3(texcoords(view.texture_matrix, {0.0f, -4.0f, 0.0f}), {0.5f, 0.5f, 0.0f});
}

// A camera at the origin with a 90 degree view from 1 to 100 on a viewport from (0, 0).
projector_camera_t camera_of(float right, float top) {
    projector_camera_t camera;
    camera.viewport.left = 0;
    camera.viewport.right = right;
    camera.viewport.top = top;
    camera.viewport.bottom = 0;
    camera.viewport.z_near = 1;
    camera.viewport.z_far = 100;
    camera.viewport.fov_deg = 90;
    return camera;
}

TEST(ProjectorTest, SetupGivesCornersRectangleAndDirection) {
    projector_t box;
    box.position = {1.0f, 0.0f, -10.0f};
    box.scale = {0.5f, 0.5f, 0.5f};
    projector_camera_t camera = camera_of(200, 150);
    camera.placement.orientation = quat_from_axis_angle(0.3f, vec3_t{0, 1, 0});
    projector_view_t view;
    projector_setup(box, view, camera);

    std::set<std::tuple<int, int, int>> corners;
    for (const vec3_t& c : view.corners) {
        // Each corner is the centre plus or minus the half size on every axis.
        for (float d : {c.x - 1.0f, c.y, c.z + 10.0f})
            EXPECT_NEAR(std::fabs(d), 0.5f, 1e-4f);
        corners.insert({c.x > 1.0f, c.y > 0.0f, c.z > -10.0f});
    }
    EXPECT_EQ(corners.size(), 8u);

    EXPECT_GT(view.rect.right, view.rect.left);
    EXPECT_GT(view.rect.top, view.rect.bottom);
    EXPECT_GE(view.rect.left, 0);
    EXPECT_LE(view.rect.right, 200);

    // Nearly straight down, turned with the camera's view.
    vec3_t direction;
    projector_direction(placement_t{}, direction);
    expect_vec3(direction, {0.001f, -1.0f, 0.001f});
    const vec3_t turned =
        quat_rotate_vec3_inverse({0.001f, -1.0f, 0.001f}, camera.placement.orientation);
    expect_vec3(view.direction, turned);
}

// A projector without a box spans its projection's frustum: the corners are divided by w.
TEST(ProjectorTest, FrustumProjectorCornersLieOnItsPlanes) {
    projector_t frustum;
    frustum.box = false;
    frustum.projection = mat4_perspective(1.0f, 10.0f, 1.0f, 1.0f);
    projector_view_t view;
    projector_setup(frustum, view, camera_of(100, 100));
    std::set<std::tuple<int, int, int>> corners;
    for (const vec3_t& c : view.corners) {
        const float depth = -c.z;
        EXPECT_TRUE(std::fabs(depth - 1.0f) < 1e-3f || std::fabs(depth - 10.0f) < 1e-3f) << depth;
        EXPECT_NEAR(std::fabs(c.x), depth, 1e-3f);
        EXPECT_NEAR(std::fabs(c.y), depth, 1e-3f);
        corners.insert({c.x > 0, c.y > 0, depth > 5});
    }
    EXPECT_EQ(corners.size(), 8u);
}

TEST(ProjectorTest, CubeFacesTurnTheCamera) {
    const float h = std::sqrt(0.5f);
    const struct {
        uint32_t face;
        quat_t want; // w, x, y, z
    } cases[] = {
        {1, {0.0f, h, 0.0f, h}},       {2, {h, h, 0.0f, 0.0f}},       {3, {h, -h, 0.0f, 0.0f}},
        {4, {0.0f, 1.0f, 0.0f, 0.0f}}, {5, {0.0f, 0.0f, 0.0f, 1.0f}}, {6, {0.0f, -h, 0.0f, h}},
        {0, {0.0f, -h, 0.0f, h}},      {7, {0.0f, -h, 0.0f, h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        quat_t q;
        cube_face_orientation(c.face, q);
        EXPECT_NEAR(q.w, c.want.w, 1e-5f);
        EXPECT_NEAR(q.x, c.want.x, 1e-5f);
        EXPECT_NEAR(q.y, c.want.y, 1e-5f);
        EXPECT_NEAR(q.z, c.want.z, 1e-5f);
    }
    // Face 4 is half a turn about x: up becomes down, forward becomes backward.
    quat_t q;
    cube_face_orientation(4, q);
    expect_vec3(quat_rotate_vec3({0, 1, 0}, q), {0, -1, 0});
    expect_vec3(quat_rotate_vec3({0, 0, 1}, q), {0, 0, -1});
}

} // namespace
} // namespace kelvo
