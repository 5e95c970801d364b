// Scalar versions: every element spelled out, all inputs in locals before the first store, so
// the compiler can keep the whole computation in registers and outputs may alias inputs.
#include "kernel/cpu/cpu_local.h"

#include <cstddef>

namespace kelvo {

namespace {

// The first three matrix rows, held by value. Stores through an output pointer cannot change this
// copy, so the point loops need not reload the matrix after each write.
struct rows3_t {
    float m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11;
};

rows3_t load_rows3(const mat4_t& m) {
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]};
}

// The stride counts bytes, not floats, so points may sit inside larger vertex records. The index
// is widened to size_t first, so a large i times stride does not wrap at 32 bits.
const float* at(const void* base, uint32_t stride, uint32_t i) {
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(base) + size_t(i) * stride);
}

float* at(void* base, uint32_t stride, uint32_t i) {
    return reinterpret_cast<float*>(static_cast<uint8_t*>(base) + size_t(i) * stride);
}

} // namespace

void math_fpu_identity(mat4_t& out) {
    out = mat4_t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The offsets go to elements 3, 7 and 11, the end of each row, where the point transforms add them
// as r.m3, r.m7 and r.m11.
void math_fpu_translation(mat4_t& out, const vec3_t& t) {
    out = mat4_t{{1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1}};
}

void math_fpu_scale(mat4_t& out, const vec3_t& s) {
    out = mat4_t{{s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1}};
}

// The new matrix is complete before it is assigned, so out may be in itself.
void math_fpu_transpose(mat4_t& out, const mat4_t& in) {
    out = mat4_t{{in[0], in[4], in[8], in[12], in[1], in[5], in[9], in[13], in[2], in[6], in[10],
                  in[14], in[3], in[7], in[11], in[15]}};
}

// Swaps the six pairs across the diagonal, row * 4 + column with column * 4 + row: element 6 (row
// 1, column 2) trades with 9 (row 2, column 1).
void math_fpu_transpose_self(mat4_t& m) {
    float t;
    t = m[1], m[1] = m[4], m[4] = t;
    t = m[2], m[2] = m[8], m[8] = t;
    t = m[3], m[3] = m[12], m[12] = t;
    t = m[6], m[6] = m[9], m[9] = t;
    t = m[7], m[7] = m[13], m[13] = t;
    t = m[11], m[11] = m[14], m[14] = t;
}

// The result is b x a, so a acts on a point first. With a a translation by 1 in x and b a scale by
// 2, v[3] = 2 * 1 = 2: the offset is scaled too. The copies x and y let out be a or b.
void math_fpu_mul(mat4_t& out, const mat4_t& a, const mat4_t& b) {
    const mat4_t x = a;
    const mat4_t y = b;
    mat4_t v;
    for (unsigned r = 0; r < 16; r += 4) {
        const float y0 = y[r], y1 = y[r + 1], y2 = y[r + 2], y3 = y[r + 3];
        v[r] = y0 * x[0] + y1 * x[4] + y2 * x[8] + y3 * x[12];
        v[r + 1] = y0 * x[1] + y1 * x[5] + y2 * x[9] + y3 * x[13];
        v[r + 2] = y0 * x[2] + y1 * x[6] + y2 * x[10] + y3 * x[14];
        v[r + 3] = y0 * x[3] + y1 * x[7] + y2 * x[11] + y3 * x[15];
    }
    out = v;
}

void math_fpu_mul_into(mat4_t& out, const mat4_t& a, const mat4_t& b) {
    math_fpu_mul(out, a, b);
}

void math_fpu_transform_points_proj(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                                    uint32_t in_stride, uint32_t count) {
    const rows3_t r = load_rows3(m);
    const float m12 = m[12], m13 = m[13], m14 = m[14], m15 = m[15];
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = at(in, in_stride, i);
        const float x = p[0], y = p[1], z = p[2];
        float ox = r.m0 * x + r.m1 * y + r.m2 * z + r.m3;
        float oy = r.m4 * x + r.m5 * y + r.m6 * z + r.m7;
        float oz = r.m8 * x + r.m9 * y + r.m10 * z + r.m11;
        const float w = m12 * x + m13 * y + m14 * z + m15;
        // A point with w of 0 keeps its undivided coordinates, as a division would give infinities
        // or NaN.
        if (w != 0.0f) {
            ox /= w;
            oy /= w;
            oz /= w;
        }
        float* o = at(out, out_stride, i);
        o[0] = ox;
        o[1] = oy;
        o[2] = oz;
    }
}

// Leaves the fourth row of m unread and does not divide by w, so it suits matrices whose last row
// is 0 0 0 1.
void math_fpu_transform_points(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                               uint32_t in_stride, uint32_t count) {
    const rows3_t r = load_rows3(m);
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = at(in, in_stride, i);
        // All three coordinates are read before the first store, so points can be transformed in
        // place with equal strides.
        const float x = p[0], y = p[1], z = p[2];
        float* o = at(out, out_stride, i);
        o[0] = r.m0 * x + r.m1 * y + r.m2 * z + r.m3;
        o[1] = r.m4 * x + r.m5 * y + r.m6 * z + r.m7;
        o[2] = r.m8 * x + r.m9 * y + r.m10 * z + r.m11;
    }
}

// Leaves out elements 3, 7 and 11, so a translation does not move directions. Nothing is
// normalised: a scale in m changes the lengths.
void math_fpu_rotate_vectors(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                             uint32_t in_stride, uint32_t count) {
    const rows3_t r = load_rows3(m);
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = at(in, in_stride, i);
        const float x = p[0], y = p[1], z = p[2];
        float* o = at(out, out_stride, i);
        o[0] = r.m0 * x + r.m1 * y + r.m2 * z;
        o[1] = r.m4 * x + r.m5 * y + r.m6 * z;
        o[2] = r.m8 * x + r.m9 * y + r.m10 * z;
    }
}

} // namespace kelvo
