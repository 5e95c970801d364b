// Inside kernel/cpu only: the fault probe and the processor-specific maths kernel versions.
#pragma once

#include "kernel/math/math_kernel.h"

namespace kelvo {

// Runs instruction() and returns true, or false when it raised an illegal-instruction fault.
// The fault handler is installed only for the call. Not in the Windows build, which has no
// signals.
#ifndef _WIN32
bool cpu_run_guarded(void (*instruction)());
#endif

// Versions scheduled for the scalar floating-point unit.
void math_fpu_identity(mat4_t& out);
void math_fpu_translation(mat4_t& out, const vec3_t& v);
void math_fpu_scale(mat4_t& out, const vec3_t& v);
void math_fpu_transpose_self(mat4_t& m);
void math_fpu_transpose(mat4_t& out, const mat4_t& in);
void math_fpu_mul(mat4_t& out, const mat4_t& a, const mat4_t& b);
void math_fpu_mul_into(mat4_t& out, const mat4_t& a, const mat4_t& b);
void math_fpu_transform_points_proj(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                                    uint32_t in_stride, uint32_t count);
void math_fpu_transform_points(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                               uint32_t in_stride, uint32_t count);
void math_fpu_rotate_vectors(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                             uint32_t in_stride, uint32_t count);

// Clears with 8-byte MMX stores.
void math_mmx_identity(mat4_t& out);

// One SSE product for all three product entries: out = b x a, correct when out is a or b.
void math_sse_mul(mat4_t& out, const mat4_t& a, const mat4_t& b);

} // namespace kelvo
