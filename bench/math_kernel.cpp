// Each maths kernel entry that has processor-specific versions, run with the table selected for
// a feature set: 0 keeps the portable routines, 0x2 the floating-point versions, 0x6 adds the
// MMX identity and 0x42 the SSE product.
#include "kernel/math/math_kernel.h"
#include "kernel/cpu/cpu.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kelvo {
namespace {

// Times matrix routines through the function table math_kernel, which cpu_select_routines fills
// for a given feature set. Each benchmark prepares its operands and hands a small body to run,
// which selects the table from the benchmark's argument and repeats the body. The body calls
// through the table, so the same code measures whichever version is selected. The table is shared
// by the whole process, so only one feature set can be measured at a time.
constexpr int PORTABLE = 0;
constexpr int FPU = CPU_FEATURE_FPU;
constexpr int FPU_MMX = CPU_FEATURE_FPU | CPU_FEATURE_MMX;
constexpr int FPU_SSE = CPU_FEATURE_FPU | CPU_FEATURE_SSE;
constexpr uint32_t POINTS = 1024;

// Elements rise in steps of 0.25 from -1.5, all exact in binary, so m[6] is 0 and m[14] is 2. The
// last one would be 2.25 and is replaced by 2.
mat4_t sample_matrix() {
    mat4_t m;
    for (unsigned i = 0; i < 16; ++i) {
        m[i] = 0.25f * float(i) - 1.5f;
    }
    m[15] = 2.0f;
    return m;
}

// Selects the routines for the benchmark's feature set and restores the portable ones after.
template <class Body>
void run(benchmark::State& state, Body body) {
    // Selection happens before the loop, so its cost is not timed.
    cpu_select_routines(uint32_t(state.range(0)));
    for (auto _ : state) {
        body();
    }
    cpu_select_routines(0);
}

void BM_mat4_identity(benchmark::State& state) {
    mat4_t m;
    run(state, [&] {
        math_kernel.mat4_identity(m);
        benchmark::DoNotOptimize(m);
    });
}
BENCHMARK(BM_mat4_identity)->ArgName("features")->Arg(PORTABLE)->Arg(FPU)->Arg(FPU_MMX);

void BM_mat4_translation(benchmark::State& state) {
    mat4_t m;
    const vec3_t v = {1, 2, 3};
    run(state, [&] {
        math_kernel.mat4_translation(m, v);
        benchmark::DoNotOptimize(m);
    });
}
BENCHMARK(BM_mat4_translation)->ArgName("features")->Arg(PORTABLE)->Arg(FPU);

void BM_mat4_scale(benchmark::State& state) {
    mat4_t m;
    const vec3_t v = {1, 2, 3};
    run(state, [&] {
        math_kernel.mat4_scale(m, v);
        benchmark::DoNotOptimize(m);
    });
}
BENCHMARK(BM_mat4_scale)->ArgName("features")->Arg(PORTABLE)->Arg(FPU);

void BM_mat4_transpose(benchmark::State& state) {
    const mat4_t in = sample_matrix();
    mat4_t out;
    run(state, [&] {
        math_kernel.mat4_transpose(out, in);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_mat4_transpose)->ArgName("features")->Arg(PORTABLE)->Arg(FPU);

void BM_mat4_transpose_self(benchmark::State& state) {
    mat4_t m = sample_matrix();
    // Each call undoes the previous one, so the matrix alternates between two states and its
    // values never drift.
    run(state, [&] {
        math_kernel.mat4_transpose_self(m);
        benchmark::DoNotOptimize(m);
    });
}
BENCHMARK(BM_mat4_transpose_self)->ArgName("features")->Arg(PORTABLE)->Arg(FPU);

void BM_mat4_mul(benchmark::State& state) {
    const mat4_t a = sample_matrix();
    const mat4_t b = sample_matrix();
    mat4_t out;
    run(state, [&] {
        math_kernel.mat4_mul(out, a, b);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_mat4_mul)->ArgName("features")->Arg(PORTABLE)->Arg(FPU)->Arg(FPU_SSE);

void BM_mat4_mul_into(benchmark::State& state) {
    mat4_t a = sample_matrix();
    mat4_t b;
    b.set_diagonal(1.0f);
    run(state, [&] {
        // The destination is also the first operand, so each result feeds the next iteration. A
        // second sample_matrix as b would make the values grow until they overflow, and the timing
        // would then cover infinities instead of ordinary numbers.
        math_kernel.mat4_mul_into(a, a, b);
        benchmark::DoNotOptimize(a);
    });
}
BENCHMARK(BM_mat4_mul_into)->ArgName("features")->Arg(PORTABLE)->Arg(FPU)->Arg(FPU_SSE);

// The template argument picks a member of the table, not a function, so the routine is looked up
// at each call and follows the selection made by run.
template <mat4_transform_fn_t math_kernel_t::*entry>
void BM_transform(benchmark::State& state) {
    const mat4_t m = sample_matrix();
    std::vector<vec3_t> in(POINTS);
    for (uint32_t i = 0; i < POINTS; ++i) {
        // Point 2, for example, is (2, -1, 1).
        in[i] = {float(i), 1.0f - float(i), 0.5f * float(i)};
    }
    std::vector<vec3_t> out(POINTS);
    // Both strides are sizeof(vec3_t), so input and output are tightly packed arrays.
    run(state, [&] {
        (math_kernel.*entry)(m, out.data(), sizeof(vec3_t), in.data(), sizeof(vec3_t), POINTS);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    // Counts points, not calls: each iteration adds 1024, so the reported rate is per point.
    state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}
// Name replaces the template expression in the report with the entry's own name.
BENCHMARK(BM_transform<&math_kernel_t::mat4_transform_points_proj>)
    ->Name("BM_mat4_transform_points_proj")
    ->ArgName("features")
    ->Arg(PORTABLE)
    ->Arg(FPU);
BENCHMARK(BM_transform<&math_kernel_t::mat4_transform_points>)
    ->Name("BM_mat4_transform_points")
    ->ArgName("features")
    ->Arg(PORTABLE)
    ->Arg(FPU);
BENCHMARK(BM_transform<&math_kernel_t::mat4_rotate_vectors>)
    ->Name("BM_mat4_rotate_vectors")
    ->ArgName("features")
    ->Arg(PORTABLE)
    ->Arg(FPU);

} // namespace
} // namespace kelvo
