#include "kernel/cpu/cpu_local.h"

#include <x86intrin.h>

namespace kelvo {

void math_mmx_identity(mat4_t& out) {
    asm volatile("pxor %%mm0, %%mm0\n\t"
                 "movq %%mm0,   (%0)\n\t"
                 "movq %%mm0,  8(%0)\n\t"
                 "movq %%mm0, 16(%0)\n\t"
                 "movq %%mm0, 24(%0)\n\t"
                 "movq %%mm0, 32(%0)\n\t"
                 "movq %%mm0, 40(%0)\n\t"
                 "movq %%mm0, 48(%0)\n\t"
                 "movq %%mm0, 56(%0)\n\t"
                 "emms"
                 :
                 : "r"(out.m)
                 : "mm0", "memory");
    out[0] = 1.0f;
    out[5] = 1.0f;
    out[10] = 1.0f;
    out[15] = 1.0f;
}

void math_sse_mul(mat4_t& out, const mat4_t& a, const mat4_t& b) {
    // Every row of a is in a register before the first store; row k of the result needs only
    // row k of b, read before row k is stored. So out may be a or b.
    const __m128 a0 = _mm_loadu_ps(a.m);
    const __m128 a1 = _mm_loadu_ps(a.m + 4);
    const __m128 a2 = _mm_loadu_ps(a.m + 8);
    const __m128 a3 = _mm_loadu_ps(a.m + 12);
    for (unsigned k = 0; k < 16; k += 4) {
        __m128 r = _mm_mul_ps(_mm_set1_ps(b[k]), a0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b[k + 1]), a1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b[k + 2]), a2));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b[k + 3]), a3));
        _mm_storeu_ps(out.m + k, r);
    }
}

} // namespace kelvo
