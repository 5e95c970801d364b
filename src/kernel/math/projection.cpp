/*
 * Builds row-major projection matrices for column vectors; the field-of-view form only works out
 * the half extents and hands them to mat4_perspective.
 */
#include "kernel/math/projection.h"

#include <cmath>

namespace kelvo {

mat4_t mat4_ortho(float z_near, float z_far, float w, float h) {
    mat4_t m;
    m.set_diagonal(0.0f);
    m[0] = 1.0f / w;
    m[3] = -1.0f;
    m[5] = 1.0f / h;
    m[7] = -1.0f;
    // z = -z_near gives (z_far - z_near) / (z_near - z_far) = -1 and z = -z_far gives +1, so the
    // two planes must differ.
    m[10] = 2.0f / (z_near - z_far);
    m[11] = (z_near + z_far) / (z_near - z_far);
    m[15] = 1.0f;
    return m;
}

mat4_t mat4_perspective(float z_near, float z_far, float half_width, float half_height) {
    mat4_t m;
    m.set_diagonal(0.0f);
    m[0] = 1.0f / half_width;
    m[5] = 1.0f / half_height;
    m[10] = (z_near + z_far) / (z_near - z_far);
    m[11] = 2.0f * z_near * z_far / (z_near - z_far);
    // Puts -z into w, so the divide by w shrinks x and y with distance.
    m[14] = -1.0f;
    return m;
}

mat4_t mat4_perspective_fov(float z_near, float z_far, float fov_deg, float aspect) {
    const float t = std::tan(fov_deg * MATH_DEG_TO_RAD * 0.5f);
    float half_width;
    float half_height;
    if (aspect >= 1.0f) {
        half_height = 0.75f * t;
        half_width = aspect * half_height;
    } else {
        half_width = t;
        half_height = t / aspect;
    }
    return mat4_perspective(z_near, z_far, half_width, half_height);
}

} // namespace kelvo
