/*
 * Implements the vector, triangle, packed-colour and bit helpers. Guards against zero length
 * differ by function: vec3_normalize has none, and vec3_project inherits that, while
 * vec3_normalize_safe, vec3_cos_angle and vec3_to_euler_deg return early.
 */
#include "kernel/math/vector.h"

#include <cmath>

namespace kelvo {

float math_sqrtf(float x) {
    return std::sqrt(x);
}

float vec3_length(const vec3_t& v) {
    return math_sqrtf(vec3_dot(v, v));
}

float vec3_distance_sq(const vec3_t& a, const vec3_t& b) {
    const vec3_t d = a - b;
    return vec3_dot(d, d);
}

vec3_t vec3_lerp(const vec3_t& a, const vec3_t& b, float t) {
    return a * t + b * (1.0f - t);
}

vec3_t vec3_cross(const vec3_t& a, const vec3_t& b) {
    return {b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x};
}

void vec3_normalize(vec3_t& v) {
    const float length = vec3_length(v);
    v = v * (1.0f / length);
}

bool vec3_normalize_safe(vec3_t& v) {
    const float length_sq = vec3_dot(v, v);
    // The limit is on the squared length, so vectors up to about 0.0032 long are left unchanged.
    if (length_sq <= 0.00001f) {
        return false;
    }
    v = v * (1.0f / math_sqrtf(length_sq));
    return true;
}

float vec3_cos_angle(const vec3_t& a, const vec3_t& b) {
    const float lengths = math_sqrtf(vec3_dot(a, a) * vec3_dot(b, b));
    if (lengths < 0.001f) {
        return 1.0f;
    }
    const float c = vec3_dot(a, b) / lengths;
    return clamp_ref(c, -1.0f, 1.0f);
}

vec3_t vec3_project(const vec3_t& direction, const vec3_t& v) {
    vec3_t u = direction;
    vec3_normalize(u);
    return u * vec3_dot(u, v);
}

vec3_t vec3_to_euler_deg(const vec3_t& v) {
    const float length = vec3_length(v);
    if (length < 0.00001f) {
        return {0.0f, 0.0f, 0.0f};
    }
    const float sin_pitch = clamp_ref(v.y / length, -1.0f, 1.0f);
    const float pitch = static_cast<float>(std::asin(sin_pitch) * MATH_RAD_TO_DEG);
    float heading;
    if (float_abs(v.z) < 0.00001f) {
        heading = v.x < 0.0f ? 90.0f : (v.x > 0.0f ? 270.0f : 0.0f);
    } else {
        // atan only covers -90 to 90, so the sign of z picks the half turn: (1, 0, -1) gives -45,
        // then 315; (1, 0, 1) gives 45, then 225.
        const float a = static_cast<float>(std::atan(v.x / v.z) * MATH_RAD_TO_DEG);
        if (v.z < 0.0f) {
            heading = a < 0.0f ? a + 360.0f : a;
        } else {
            heading = a + 180.0f;
        }
    }
    return {heading, pitch, 0.0f};
}

bool point_in_triangle_xz(const vec3_t& p, const vec3_t& a, const vec3_t& b, const vec3_t& c,
                          float* u_out, float* v_out) {
    float u;
    float v;
    // With c.x == a.x the x equation holds u alone, so u comes first and v follows from z. For a =
    // (0, 0), b = (1, 0), c = (0, 1) and p = (0.25, 0.5) in x-z, u is 0.25 and v is 0.5.
    if (c.x == a.x) {
        if (b.x == a.x || c.z == a.z) {
            return false;
        }
        u = (p.x - a.x) / (b.x - a.x);
        v = (p.z - a.z - u * (b.z - a.z)) / (c.z - a.z);
    } else {
        // Cramer's rule; a zero determinant means the corners lie on one line in the x-z plane.
        const float det = (b.z - a.z) * (c.x - a.x) - (c.z - a.z) * (b.x - a.x);
        if (det == 0.0f) {
            return false;
        }
        u = ((c.x - a.x) * (p.z - a.z) - (p.x - a.x) * (c.z - a.z)) / det;
        v = ((p.x - a.x) * (b.z - a.z) - (b.x - a.x) * (p.z - a.z)) / det;
    }
    if (u < 0.0f || v < 0.0f || u + v > 1.0f) {
        return false;
    }
    *u_out = u;
    *v_out = v;
    return true;
}

uint32_t color_modulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        // 0x80 x 0x80 is 16384, and 16384 / 255 rounds down to 64; the quotient is at most 255, so
        // it stays within its byte.
        const uint32_t byte = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255;
        out |= byte << shift;
    }
    return out;
}

uint32_t color_modulate_white(uint32_t colour) {
    return color_modulate(colour, 0xFFFFFFFF);
}

int bit_lowest_index(uint32_t value) {
    if (value == 0) {
        return -1;
    }
    int index = 0;
    // Halving search: 0x50 has bits set in its low 16 and low 8, so nothing moves; its low 4 are
    // clear, so it becomes 5 with index 4, and bit 0 of 5 ends the search there.
    for (unsigned half = 16; half > 0; half /= 2) {
        const uint32_t mask = (1u << half) - 1;
        if ((value & mask) == 0) {
            value >>= half;
            index += static_cast<int>(half);
        }
    }
    return index;
}

} // namespace kelvo
