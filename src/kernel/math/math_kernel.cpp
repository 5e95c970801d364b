/*
 * Implements the matrix operations in portable code and fills the function table that callers go
 * through. The live table starts as a copy of a constant one, so replacing its entries leaves the
 * portable set available. Most array transforms share one loop that varies in the implied w and in
 * whether it divides. Inputs are copied, or results held in locals, before the output is written,
 * which is what allows an output to be an input.
 */
#include "kernel/math/math_kernel.h"

#include "kernel/math/quaternion.h"

#include <cstddef>

namespace kelvo {

namespace {

// Every routine reads all of its inputs before it writes, so outputs may alias inputs.

void identity(mat4_t& out) {
    out.set_diagonal(1.0f);
}

void translation(mat4_t& out, const vec3_t& v) {
    // v may refer to floats inside out, which set_diagonal overwrites, so it is copied first.
    const vec3_t t = v;
    out.set_diagonal(1.0f);
    out[3] = t.x;
    out[7] = t.y;
    out[11] = t.z;
}

void translation_neg(mat4_t& out, const vec3_t& v) {
    translation(out, {-v.x, -v.y, -v.z});
}

void scale(mat4_t& out, const vec3_t& v) {
    const vec3_t s = v;
    out.set_diagonal(1.0f);
    out[0] = s.x;
    out[5] = s.y;
    out[10] = s.z;
}

void scale_uniform(mat4_t& out, float s) {
    out.set_diagonal(1.0f);
    out[0] = s;
    out[5] = s;
    out[10] = s;
}

void rotation_euler_deg(mat4_t& out, const vec3_t& angles) {
    out = quat_to_mat4(quat_from_euler_deg(angles));
}

void rotation_euler_deg_inverse(mat4_t& out, const vec3_t& angles) {
    // The transpose of a rotation is its inverse, so no general inversion is needed.
    out = quat_to_mat4_transposed(quat_from_euler_deg(angles));
}

void from_quat(mat4_t& out, const quat_t& q) {
    out = quat_to_mat4(q);
}

void reflection(mat4_t& out, const plane_t& plane) {
    // The formula holds for a unit normal. With n = (0, 1, 0) and d = -3, element 5 is -1 and
    // element 7 is 6, so y = 5 maps to 1, its mirror image about y = 3.
    const float n[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
    const float d = plane.d;
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) {
            out[4 * r + c] = (r == c ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
        }
        out[4 * r + 3] = -2.0f * d * n[r];
    }
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}

const float* element_in(const void* base, uint32_t stride, uint32_t i) {
    // The stride counts bytes, hence the byte pointer. The index is widened before the
    // multiplication, so with a 64-bit size_t a large offset does not wrap at 32 bits.
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(base) + size_t(i) * stride);
}

float* element_out(void* base, uint32_t stride, uint32_t i) {
    return reinterpret_cast<float*>(static_cast<uint8_t*>(base) + size_t(i) * stride);
}

// Row r of m applied to (x, y, z, w).
float row(const mat4_t& m, unsigned r, float x, float y, float z, float w) {
    return m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3] * w;
}

// Three-float elements through m with the fourth coordinate w_in (1 for points, 0 for
// directions); projected divides by the resulting w unless it is 0.
void transform_elements(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                        uint32_t in_stride, uint32_t count, float w_in, bool projected) {
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = element_in(in, in_stride, i);
        const float x = p[0], y = p[1], z = p[2];
        // All results for an element are computed before its output is written, so transforming in
        // place works with equal strides. A wider output stride over the same array would
        // overwrite elements not yet read.
        float r[3] = {row(m, 0, x, y, z, w_in), row(m, 1, x, y, z, w_in), row(m, 2, x, y, z, w_in)};
        if (projected) {
            const float w = row(m, 3, x, y, z, w_in);
            // With w at exactly 0 the undivided values are stored.
            if (w != 0.0f) {
                for (float& v : r) {
                    v /= w;
                }
            }
        }
        float* o = element_out(out, out_stride, i);
        o[0] = r[0];
        o[1] = r[1];
        o[2] = r[2];
    }
}

void transform_points_proj(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                           uint32_t in_stride, uint32_t count) {
    transform_elements(m, out, out_stride, in, in_stride, count, 1.0f, true);
}

void transform_points(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                      uint32_t in_stride, uint32_t count) {
    transform_elements(m, out, out_stride, in, in_stride, count, 1.0f, false);
}

void transform_points_z(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                        uint32_t in_stride, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Three floats are read but one is written per point, so the output can be a packed float
        // array with stride 4.
        const float* p = element_in(in, in_stride, i);
        *element_out(out, out_stride, i) = row(m, 2, p[0], p[1], p[2], 1.0f);
    }
}

void transform_dirs_proj(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                         uint32_t in_stride, uint32_t count) {
    transform_elements(m, out, out_stride, in, in_stride, count, 0.0f, true);
}

void rotate_vectors(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                    uint32_t in_stride, uint32_t count) {
    transform_elements(m, out, out_stride, in, in_stride, count, 0.0f, false);
}

void transform_vec4(const mat4_t& m, void* out, uint32_t out_stride, const void* in,
                    uint32_t in_stride, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = element_in(in, in_stride, i);
        // All four inputs are copied because o may be the same element as p.
        const float x = p[0], y = p[1], z = p[2], w = p[3];
        float* o = element_out(out, out_stride, i);
        o[0] = row(m, 0, x, y, z, w);
        o[1] = row(m, 1, x, y, z, w);
        o[2] = row(m, 2, x, y, z, w);
        o[3] = row(m, 3, x, y, z, w);
    }
}

void mul(mat4_t& out, const mat4_t& a, const mat4_t& b) {
    // The product is gathered in a local, since out may be a or b and each element needs a whole
    // row and column of the inputs.
    mat4_t r;
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (unsigned k = 0; k < 4; ++k) {
                // Rows of b meet columns of a, so a acts first. With a scaling by 2 and b moving x
                // by 5, x = 1 becomes 7.
                sum += b[4 * i + k] * a[4 * k + j];
            }
            r[4 * i + j] = sum;
        }
    }
    out = r;
}

void transpose(mat4_t& out, const mat4_t& in) {
    // transpose_self passes one matrix as both arguments; without the copy, elements would be
    // overwritten before their mirror partners had read them.
    const mat4_t m = in;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            out[4 * r + c] = m[4 * c + r];
        }
    }
}

void transpose_self(mat4_t& m) {
    transpose(m, m);
}

bool inverse(mat4_t& out, const mat4_t& in) {
    // This points into the input rather than copying it, so out must stay untouched until adj is
    // complete.
    const float* m = in.m;
    float adj[16];
    // Adjugate from the 2 x 2 minors of rows 0-1 (s) and rows 2-3 (c).
    const float s0 = m[0] * m[5] - m[4] * m[1];
    // s0 to s5 take the column pairs 01, 02, 03, 12, 13 and 23.
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    // c0 to c5 use the same column pairs as s0 to s5, taken from the lower two rows.
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];
    // The cofactors are stored already transposed: adj[1] belongs to input element 4, not 1.
    adj[0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    adj[1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
    adj[2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    adj[3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
    adj[4] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
    adj[5] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    adj[6] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
    adj[7] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    adj[8] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    adj[9] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
    adj[10] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    adj[11] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
    adj[12] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
    adj[13] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    adj[14] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
    adj[15] = m[8] * s3 - m[9] * s1 + m[10] * s0;
    // Each minor of the upper rows is multiplied by the lower one with the two remaining columns,
    // such as s0 (01) with c5 (23).
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact zero counts as singular; there is no tolerance for small determinants.
    if (det == 0.0f) {
        for (unsigned i = 0; i < 16; ++i) {
            out[i] = adj[i];
        }
        return false;
    }
    const float inv_det = 1.0f / det;
    for (unsigned i = 0; i < 16; ++i) {
        // For a uniform scale by 2 the determinant is 8 and adj[0] is 4, so element 0 becomes 0.5.
        out[i] = adj[i] * inv_det;
    }
    return true;
}

// Entries are matched to the table's fields by position, so the order must follow math_kernel_t.
// Many fields have the same type, and swapping two of those would still compile. Repeated routines
// fill separate slots that can be replaced independently.
constexpr math_kernel_t PORTABLE = {
    identity,
    translation,
    translation_neg,
    scale,
    scale_uniform,
    rotation_euler_deg,
    rotation_euler_deg_inverse,
    from_quat,
    reflection,
    transform_points_proj,
    transform_points,
    transform_points_z,
    transform_dirs_proj,
    rotate_vectors,
    transform_vec4,
    transform_vec4,
    mul,
    mul,
    mul,
    transpose_self,
    transpose,
    inverse,
};

} // namespace

// constinit makes the build fail if this initialiser ever stops being a constant expression.
constinit math_kernel_t math_kernel = PORTABLE;

const math_kernel_t& math_kernel_portable() {
    return PORTABLE;
}

} // namespace kelvo
