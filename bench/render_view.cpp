// The view frustum test of the render core against a plain loop over the same plane
// arithmetic, on 100,000 spheres and one frustum, and the model matrix stack's operations.
#include "kernel/math/quaternion.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t SPHERES = 100000;

// Spheres spread over a box around the view so that about half are visible.
std::vector<sphere_t> make_spheres() {
    std::vector<sphere_t> spheres(SPHERES);
    uint32_t x = 12345;
    auto next = [&x]() {
        x = x * 1664525u + 1013904223u;
        return float(x >> 8) / float(1 << 24); // 0..1
    };
    for (sphere_t& s : spheres)
        s = {{next() * 200.0f - 100.0f, next() * 200.0f - 100.0f, next() * -250.0f}, next() * 2.0f};
    return spheres;
}

void set_view() {
    gfx_stacks_reset();
    viewport_t v;
    v.left = 0.0f;
    v.right = 1024.0f;
    v.top = 768.0f;
    v.bottom = 0.0f;
    v.z_near = 0.5f;
    v.z_far = 200.0f;
    v.fov_deg = 75.0f;
    gfx_view_push(v);
    gfx_camera_push();
    gfx_camera_stack().top_entry().matrix =
        quat_to_mat4(quat_from_axis_angle(0.3f, {0.0f, 1.0f, 0.0f}));
    gfx_camera_changed();
}

void BM_sphere_visible(benchmark::State& state) {
    const std::vector<sphere_t> spheres = make_spheres();
    set_view();
    for (auto _ : state) {
        uint32_t visible = 0;
        for (const sphere_t& s : spheres)
            visible += gfx_view_sphere_visible(s, nullptr);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SPHERES);
    gfx_stacks_reset();
}
BENCHMARK(BM_sphere_visible);

// The baseline: the same six plane tests written out in one loop over a copy of the planes.
void BM_sphere_plain_loop(benchmark::State& state) {
    const std::vector<sphere_t> spheres = make_spheres();
    set_view();
    plane_t planes[6];
    for (uint32_t i = 0; i < 6; ++i)
        planes[i] = gfx_view_frustum_planes()[i];
    for (auto _ : state) {
        uint32_t visible = 0;
        for (const sphere_t& s : spheres) {
            bool inside = true;
            for (const plane_t& p : planes) {
                if (p.normal.x * s.centre.x + p.normal.y * s.centre.y + p.normal.z * s.centre.z +
                        p.d + s.radius <=
                    0.0f) {
                    inside = false;
                    break;
                }
            }
            visible += inside;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SPHERES);
    gfx_stacks_reset();
}
BENCHMARK(BM_sphere_plain_loop);

void BM_model_stack(benchmark::State& state) {
    gfx_stacks_reset();
    const quat_t turn = quat_from_axis_angle(0.1f, {0.0f, 0.0f, 1.0f});
    for (auto _ : state) {
        gfx_model_push();
        gfx_model_translate({1.0f, 2.0f, 3.0f});
        gfx_model_rotate(turn);
        gfx_model_scale({2.0f, 2.0f, 2.0f});
        benchmark::DoNotOptimize(gfx_model_stack().top_entry().matrix[3]);
        gfx_model_pop();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_model_stack);

} // namespace
} // namespace kelvo
