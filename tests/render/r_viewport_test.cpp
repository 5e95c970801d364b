/*
 * Checks the viewport stack, the visibility of spheres in the frustum, and the model and camera
 * matrix stacks. The viewport on top gives the projection and the camera on top gives the view;
 * together they decide what is visible, while the model stack carries each matrix along with its
 * inverse. The stacks are global state that outlives a call. Code that writes a camera entry
 * directly has to call gfx_camera_changed before the next query. Too many viewports are dropped
 * with a message, whereas a matrix stack that overflows, or a pop with nothing left to remove,
 * ends the process.
 */
#include "kernel/math/math_kernel.h"
#include "kernel/math/projection.h"
#include "kernel/math/quaternion.h"
#include "kernel/sys_messages.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// 800 x 600 pixels, near 1 and far 3: the near plane is exactly z = -1 (the camera looks down
// -z), since (f + n) / (f - n) = 2 and 2fn / (f - n) = 3 give the plane -3z - 3 = 0.
viewport_t test_viewport() {
    // aspect is left at 0, so the 4:3 of the rectangle is used. The far plane works out in the
    // same way as z + 3 = 0.
    viewport_t v;
    v.left = 0.0f;
    v.right = 800.0f;
    v.top = 600.0f;
    v.bottom = 0.0f;
    v.z_near = 1.0f;
    v.z_far = 3.0f;
    v.fov_deg = 90.0f;
    return v;
}

// The stacks are reset on both sides of each test, so one that stops with entries still pushed
// does not disturb the next.
class ViewStackTest : public testing::Test {
  protected:
    void SetUp() override { gfx_stacks_reset(); }
    void TearDown() override { gfx_stacks_reset(); }
    captured_messages_t messages;
};

TEST_F(ViewStackTest, ANewViewportIsEmpty) {
    const viewport_t v;
    // Both axes are the wrong way round compared with a filled viewport such as test_viewport,
    // where left < right and top > bottom.
    EXPECT_GT(v.left, v.right);
    EXPECT_LT(v.top, v.bottom);
    EXPECT_EQ(v.depth_min, 0.0f);
    EXPECT_EQ(v.depth_max, 1.0f);
    EXPECT_EQ(v.scissor_rect.left, INT_MAX);
    EXPECT_EQ(v.scissor_rect.bottom, INT_MAX);
    EXPECT_EQ(v.aspect, 0.0f);
}

TEST_F(ViewStackTest, AspectZeroComesFromTheRectangle) {
    viewport_t v = test_viewport();
    mat4_t projection;
    v.get_projection(projection);
    const mat4_t expected = mat4_perspective_fov(1.0f, 3.0f, 90.0f, 800.0f / 600.0f);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(projection[i], expected[i]) << i;
    v.aspect = 2.0f;
    v.get_projection(projection);
    EXPECT_FLOAT_EQ(projection[0], mat4_perspective_fov(1.0f, 3.0f, 90.0f, 2.0f)[0]);
}

TEST_F(ViewStackTest, OverflowingPushesAreDroppedAndTheirPopsIgnored) {
    for (uint32_t i = 0; i < GFX_VIEWPORT_STACK_SIZE; ++i) {
        viewport_t v;
        // Serves as a label: the viewports carry 0 to 15, so the top of the full stack is 15.
        v.z_near = float(i);
        gfx_view_push(v);
    }
    viewport_t extra;
    extra.z_near = 99.0f;
    gfx_view_push(extra);
    gfx_view_push(extra);
    EXPECT_EQ(gfx_view_depth(), GFX_VIEWPORT_STACK_SIZE);
    EXPECT_EQ(gfx_view_get().z_near, 15.0f);
    EXPECT_EQ(
        messages.count("[gfx] Viewport stack overflow: push dropped (16 viewports).", MSG_ERROR),
        2u);
    // The pops of the two dropped pushes leave the sixteenth viewport in place.
    gfx_view_pop();
    gfx_view_pop();
    EXPECT_EQ(gfx_view_depth(), GFX_VIEWPORT_STACK_SIZE);
    // This third pop is the first to remove a viewport, the one labelled 15.
    gfx_view_pop();
    EXPECT_EQ(gfx_view_get().z_near, 14.0f);
}

TEST_F(ViewStackTest, ASphereJustBehindAPlaneIsNotVisible) {
    gfx_view_push(test_viewport());
    struct sphere_case_t {
        const char* what;
        sphere_t sphere;
        bool visible;
    };
    // A sphere is visible when its centre's distance inside each plane plus its radius is above 0.
    // For the near plane the distance is -z - 1: a centre at -0.499 gives -0.501 + 0.5 = -0.001,
    // hidden, and one at -0.501 gives 0.001, visible. A radius of 0 on the plane gives exactly 0,
    // which counts as hidden.
    const sphere_case_t cases[] = {
        {"inside", {{0.0f, 0.0f, -2.0f}, 0.1f}, true},
        {"radius 0 exactly on the near plane", {{0.0f, 0.0f, -1.0f}, 0.0f}, false},
        {"radius 0 just inside the near plane", {{0.0f, 0.0f, -1.001f}, 0.0f}, true},
        {"just behind the near plane", {{0.0f, 0.0f, -0.499f}, 0.5f}, false},
        {"reaching just past the near plane", {{0.0f, 0.0f, -0.501f}, 0.5f}, true},
        {"beyond the far plane", {{0.0f, 0.0f, -3.2f}, 0.1f}, false},
        {"off to the right", {{10.0f, 0.0f, -2.0f}, 1.0f}, false},
        {"behind the eye", {{0.0f, 0.0f, 2.0f}, 1.0f}, false},
    };
    for (const sphere_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gfx_view_sphere_visible(c.sphere, nullptr), c.visible);
    }
    // A matrix moves the centre first.
    mat4_t move;
    math_kernel.mat4_translation(move, {0.0f, 0.0f, -2.0f});
    EXPECT_TRUE(gfx_view_sphere_visible({{0.0f, 0.0f, 0.0f}, 0.1f}, &move));
    EXPECT_FALSE(gfx_view_sphere_visible({{0.0f, 0.0f, 0.0f}, 0.1f}, nullptr));
}

TEST_F(ViewStackTest, TheFrustumFollowsTheCameraOnceMarkedStale) {
    gfx_view_push(test_viewport());
    const sphere_t ahead = {{0.0f, 0.0f, -2.0f}, 0.1f};
    // This query makes the frustum for the unturned camera, so a stale one would show after the
    // turn.
    EXPECT_TRUE(gfx_view_sphere_visible(ahead, nullptr));
    // The camera turns round: view matrix = rotation by 180 degrees about y.
    gfx_camera_push();
    // The matrix is written in place, so the stack cannot notice the change and gfx_camera_changed
    // has to follow. The inverse is left as it was, which is enough here because visibility is
    // tested with the view matrix.
    mat4_t& view = gfx_camera_stack().top_entry().matrix;
    view = quat_to_mat4(quat_from_axis_angle(MATH_PI, {0.0f, 1.0f, 0.0f}));
    gfx_camera_changed();
    EXPECT_FALSE(gfx_view_sphere_visible(ahead, nullptr));
    EXPECT_TRUE(gfx_view_sphere_visible({{0.0f, 0.0f, 2.0f}, 0.1f}, nullptr));
    gfx_camera_pop();
    // After a pop the frustum is right again without a call to gfx_camera_changed.
    EXPECT_TRUE(gfx_view_sphere_visible(ahead, nullptr));
}

TEST_F(ViewStackTest, ModelStackKeepsMatrixAndInverseInStep) {
    gfx_model_push();
    gfx_model_translate({1.0f, -2.0f, 3.0f});
    gfx_model_rotate(quat_from_axis_angle(0.7f, {0.0f, 0.6f, 0.8f}));
    gfx_model_scale({2.0f, 0.5f, 4.0f});
    const mstack_t::entry_t& top = gfx_model_stack().top_entry();
    mat4_t product;
    math_kernel.mat4_mul(product, top.inverse, top.matrix); // matrix x inverse
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    // Each operation acts in the current model space: a point at the local origin lands at
    // the translation.
    EXPECT_FLOAT_EQ(top.matrix[3], 1.0f);
    EXPECT_FLOAT_EQ(top.matrix[7], -2.0f);
    EXPECT_FLOAT_EQ(top.matrix[11], 3.0f);
    gfx_model_pop();
    EXPECT_EQ(gfx_model_stack().depth(), 1u);
}

quat_t quarter_turn_about_z() {
    return quat_from_axis_angle(MATH_PI / 2, {0.0f, 0.0f, 1.0f}); // x becomes y
}

// Each operation acts in the model space the ones before it left: a move after a turn goes
// along the turned axes, a turn after a move turns about the moved origin, and the inverse
// brings the point back.
TEST_F(ViewStackTest, OperationsActInTheModelSpaceLeftByTheOnesBefore) {
    struct case_t {
        const char* what;
        void (*apply)();
        vec3_t local;
        vec3_t placed;
    };
    // A new operation is applied to the point before the older ones. In 'move, then turn' the
    // point (1, 0, 0) first turns to (0, 1, 0) and then moves to (1, 1, 0); in 'move, then scale'
    // it becomes 1 * 2 + 1 = 3.
    const case_t cases[] = {
        {"turn, then move",
         [] {
             gfx_model_rotate(quarter_turn_about_z());
             gfx_model_translate({1.0f, 0.0f, 0.0f});
         },
         {0.0f, 0.0f, 0.0f},
         {0.0f, 1.0f, 0.0f}},
        {"move, then turn",
         [] {
             gfx_model_translate({1.0f, 0.0f, 0.0f});
             gfx_model_rotate(quarter_turn_about_z());
         },
         {1.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 0.0f}},
        {"scale, then move",
         [] {
             gfx_model_scale({2.0f, 2.0f, 2.0f});
             gfx_model_translate({1.0f, 0.0f, 0.0f});
         },
         {0.0f, 0.0f, 0.0f},
         {2.0f, 0.0f, 0.0f}},
        {"move, then scale",
         [] {
             gfx_model_translate({1.0f, 0.0f, 0.0f});
             gfx_model_scale({2.0f, 2.0f, 2.0f});
         },
         {1.0f, 0.0f, 0.0f},
         {3.0f, 0.0f, 0.0f}},
        {"turn, then scale",
         [] {
             gfx_model_rotate(quarter_turn_about_z());
             gfx_model_scale({2.0f, 1.0f, 1.0f});
         },
         {1.0f, 0.0f, 0.0f},
         {0.0f, 2.0f, 0.0f}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        gfx_model_push_identity();
        c.apply();
        const mstack_t::entry_t& top = gfx_model_stack().top_entry();
        vec3_t placed, back;
        math_kernel.mat4_transform_points(top.matrix, &placed, sizeof placed, &c.local,
                                          sizeof c.local, 1);
        math_kernel.mat4_transform_points(top.inverse, &back, sizeof back, &placed, sizeof placed,
                                          1);
        EXPECT_NEAR(placed.x, c.placed.x, 1e-5f);
        EXPECT_NEAR(placed.y, c.placed.y, 1e-5f);
        EXPECT_NEAR(placed.z, c.placed.z, 1e-5f);
        EXPECT_NEAR(back.x, c.local.x, 1e-5f);
        EXPECT_NEAR(back.y, c.local.y, 1e-5f);
        EXPECT_NEAR(back.z, c.local.z, 1e-5f);
        gfx_model_pop();
    }
}

TEST_F(ViewStackTest, IdentityRotationLeavesBothMatricesUntouched) {
    gfx_model_translate({1.0f, 2.0f, 3.0f});
    // A copy, not a reference, because operations change the top entry in place. The comparison
    // below is exact: even a rounding difference fails.
    const mstack_t::entry_t before = gfx_model_stack().top_entry();
    gfx_model_rotate(quat_identity());
    const mstack_t::entry_t& after = gfx_model_stack().top_entry();
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(after.matrix[i], before.matrix[i]);
        EXPECT_EQ(after.inverse[i], before.inverse[i]);
    }
}

TEST_F(ViewStackTest, EyePositionIsInTheCurrentModelSpace) {
    // The camera sits at (0, 0, 5): its inverse view matrix is that translation.
    gfx_camera_push();
    mstack_t::entry_t& camera = gfx_camera_stack().top_entry();
    math_kernel.mat4_translation(camera.inverse, {0.0f, 0.0f, 5.0f});
    // The view matrix is the opposite translation. Both halves of the entry are set by hand, since
    // writing one does not update the other.
    math_kernel.mat4_translation_neg(camera.matrix, {0.0f, 0.0f, 5.0f});
    gfx_camera_changed();
    vec3_t eye;
    gfx_get_eye_position(eye);
    EXPECT_FLOAT_EQ(eye.z, 5.0f);
    // A model moved by (0, 0, 2) and scaled by 2 sees the eye at (5 - 2) / 2.
    gfx_model_push_identity();
    gfx_model_translate({0.0f, 0.0f, 2.0f});
    gfx_model_scale({2.0f, 2.0f, 2.0f});
    gfx_get_eye_position(eye);
    EXPECT_FLOAT_EQ(eye.z, 1.5f);
    gfx_model_pop();
    gfx_get_eye_position(eye);
    EXPECT_FLOAT_EQ(eye.z, 5.0f);
    gfx_camera_pop();
    // With both pops done the eye is back at the origin, so the position follows the stacks as
    // they stand at the call.
    gfx_get_eye_position(eye);
    EXPECT_FLOAT_EQ(eye.z, 0.0f);
}

using ViewStackDeathTest = ViewStackTest;

TEST_F(ViewStackDeathTest, MatrixStacksStopOnOverflowAndUnderflow) {
    // Starts at 1 because a reset matrix stack already has one entry.
    for (uint32_t i = 1; i < MSTACK_ENTRIES; ++i)
        gfx_model_push();
    EXPECT_EQ(gfx_model_stack().depth(), MSTACK_ENTRIES);
    // EXPECT_DEATH runs its statement in a child process, so the stack here stays exactly full for
    // the next check.
    EXPECT_DEATH(gfx_model_push(),
                 "r_matrix.cpp.*mstack_t::check_stack_overflow.*\\[r_matrix\\] Matrix stack "
                 "overflow\\.");
    EXPECT_DEATH(gfx_model_push_identity(), "Matrix stack overflow\\.");
    // The camera stack still has its one base entry, and popping that already counts as underflow.
    EXPECT_DEATH(gfx_camera_pop(), "r_matrix.cpp.*\\[r_matrix\\] Matrix stack underflow\\.");
}

TEST_F(ViewStackDeathTest, AnEmptyViewportStackStops) {
    mat4_t m;
    // Unlike the matrix stacks, a reset viewport stack has no base entry, so even reading the top
    // needs a push first.
    EXPECT_DEATH(gfx_view_get(),
                 "r_viewport.cpp.*\\[gfx\\] Attempt to get empty viewport stack\\.");
    EXPECT_DEATH(gfx_view_matrix(m),
                 "\\[gfx\\] Attempt to compute matrix from empty viewport stack\\.");
    EXPECT_DEATH(gfx_view_pop(), "\\[gfx\\] Attempt to pop empty viewport stack\\.");
}

} // namespace
} // namespace kelvo
