/*
 * Moves boxes, placements and rotations between the forms geometry code needs, and carries vectors
 * to and from files. The functions keep no state and do not depend on each other, except that the
 * vector reader and writer must agree on one byte layout.
 */
#include "kernel/util/transform.h"

#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "ufs/ufs.h"

#include <cmath>
#include <cstring>

namespace kelvo {

void box_transform(aabox_t& box, const mat4_t& m) {
    vec3_t corners[8];
    for (unsigned i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 is (max.x, min.y, max.z).
        corners[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                      (i & 4) ? box.max.z : box.min.z};
    }
    math_kernel.mat4_transform_points(m, corners, sizeof(vec3_t), corners, sizeof(vec3_t), 8);
    // Both bounds restart from a transformed corner, because the old ones belong to the space
    // before m and must not take part in the comparison.
    box.min = corners[0];
    box.max = corners[0];
    for (const vec3_t& c : corners) {
        box.min = {std::fmin(box.min.x, c.x), std::fmin(box.min.y, c.y), std::fmin(box.min.z, c.z)};
        box.max = {std::fmax(box.max.x, c.x), std::fmax(box.max.y, c.y), std::fmax(box.max.z, c.z)};
    }
}

mat4_t placement_inverse_matrix(const placement_nonuniform_t& p) {
    mat4_t translation;
    mat4_t rotation;
    mat4_t scale;
    mat4_t out;
    math_kernel.mat4_translation_neg(translation, p.position);
    math_kernel.mat4_from_quat(rotation, quat_conjugate(p.orientation));
    math_kernel.mat4_scale(scale, {1.0f / p.scale.x, 1.0f / p.scale.y, 1.0f / p.scale.z});
    // A placement scales, rotates, then moves, so the inverse undoes these in reverse order. With
    // position x = 10, no rotation and scale 2, x = 14 goes to 4 and then to 2. A zero scale has
    // no inverse and divides by zero above.
    math_kernel.mat4_mul(out, translation, rotation);
    math_kernel.mat4_mul_into(out, out, scale);
    return out;
}

vec3_t euler_from_quaternion(const quat_t& q) {
    const mat4_t m = quat_to_mat4(q);
    // Rounding can push m[4] slightly beyond 1 in magnitude, where asin would return NaN, hence
    // the clamp.
    return {-std::atan2(m[8], m[0]), -std::atan2(m[6], m[5]),
            std::asin(clamp_ref(m[4], -1.0f, 1.0f))};
}

bool fs_read_vec3(file_t* file, vec3_t* out) {
    float parts[3];
    bool ok = true;
    for (float& part : parts) {
        uint8_t bytes[4];
        if (!file->read(bytes, sizeof bytes)) {
            part = 0.0f;
            ok = false;
            continue;
        }
        // Building the value from single bytes gives the same result on any host byte order: 00 00
        // 80 3F becomes 0x3F800000, which is 1.0. Each byte is widened before its shift, as a
        // promoted int could overflow at 24 bits.
        const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                              uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        memcpy(&part, &bits, sizeof part);
    }
    if (out)
        *out = {parts[0], parts[1], parts[2]};
    return ok;
}

bool fs_write_vec3(file_t* file, const vec3_t& v) {
    uint8_t bytes[12];
    const float parts[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        // The bits are copied unconverted, so NaN payloads and the sign of zero reach the file
        // too.
        memcpy(&bits, &parts[i], sizeof bits);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(bits >> (8 * b));
    }
    return file->write(bytes, sizeof bytes);
}

} // namespace kelvo
