/*
 * Points the mem_copy pointer and the math_kernel table at the versions that a feature set allows.
 * Each call first puts the portable versions back, so calling again with fewer bits drops earlier
 * choices. The feature tests then run from least to most preferred, and the last store to an entry
 * wins.
 */
#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_local.h"
#include "kernel/cpu/mem_copy.h"

namespace kelvo {

namespace {

// Needs every bit of a combined mask: MMX | 3DNOW fails with MMX alone, where a plain non-zero
// test would pass.
bool has_all(uint32_t features, uint32_t bits) {
    return (features & bits) == bits;
}

} // namespace

void cpu_select_routines(uint32_t features) {
    // A later match replaces an earlier one.
    mem_copy = mem_copy_portable;
    if (has_all(features, CPU_FEATURE_MMX)) {
        mem_copy = mem_copy_mmx;
    }
    if (has_all(features, CPU_FEATURE_MMX | CPU_FEATURE_3DNOW)) {
        mem_copy = mem_copy_3dnow;
    }
    if (has_all(features, CPU_FEATURE_MMX | CPU_FEATURE_MMX_EXT)) {
        mem_copy = mem_copy_mmxext;
    }
    if (has_all(features, CPU_FEATURE_SSE)) {
        mem_copy = mem_copy_sse;
    }

    math_kernel = math_kernel_portable();
    if (has_all(features, CPU_FEATURE_FPU)) {
        math_kernel.mat4_identity = math_fpu_identity;
        math_kernel.mat4_translation = math_fpu_translation;
        math_kernel.mat4_scale = math_fpu_scale;
        math_kernel.mat4_transpose_self = math_fpu_transpose_self;
        math_kernel.mat4_transpose = math_fpu_transpose;
        math_kernel.mat4_mul = math_fpu_mul;
        math_kernel.mat4_mul_into = math_fpu_mul_into;
        math_kernel.mat4_mul_b = math_fpu_mul;
        math_kernel.mat4_transform_points_proj = math_fpu_transform_points_proj;
        math_kernel.mat4_transform_points = math_fpu_transform_points;
        math_kernel.mat4_rotate_vectors = math_fpu_rotate_vectors;
    }
    // The MMX and SSE maths entries also ask for the FPU bit, so without it the whole table stays
    // portable, whatever mem_copy got above.
    if (has_all(features, CPU_FEATURE_FPU | CPU_FEATURE_MMX)) {
        math_kernel.mat4_identity = math_mmx_identity;
    }
    if (has_all(features, CPU_FEATURE_FPU | CPU_FEATURE_SSE)) {
        math_kernel.mat4_mul = math_sse_mul;
        math_kernel.mat4_mul_into = math_sse_mul;
        math_kernel.mat4_mul_b = math_sse_mul;
    }
}

} // namespace kelvo
