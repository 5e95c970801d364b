// Vector and scalar helpers. Conventions that look odd are deliberate and callers rely on them:
// vec3_cross(a, b) is b x a, and vec3_lerp(a, b, t) gives a at t = 1 and b at t = 0.
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

inline vec3_t operator+(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3_t operator-(const vec3_t& a, const vec3_t& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3_t operator-(const vec3_t& a) {
    return {-a.x, -a.y, -a.z};
}
inline vec3_t operator*(const vec3_t& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline vec3_t operator*(float s, const vec3_t& a) {
    return {a.x * s, a.y * s, a.z * s};
}

inline float vec3_dot(const vec3_t& a, const vec3_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float math_sqrtf(float x);

float vec3_length(const vec3_t& v);
float vec3_distance_sq(const vec3_t& a, const vec3_t& b);
// t a + (1 - t) b.
vec3_t vec3_lerp(const vec3_t& a, const vec3_t& b, float t);
// b x a: the second operand crossed with the first.
vec3_t vec3_cross(const vec3_t& a, const vec3_t& b);
// Divides by the length; a zero vector gives NaNs.
void vec3_normalize(vec3_t& v);
// Normalises only when the squared length exceeds 0.00001; returns whether it did.
bool vec3_normalize_safe(vec3_t& v);
// Cosine of the angle between a and b, clamped to [-1, 1]; 1 when either is (nearly) zero.
float vec3_cos_angle(const vec3_t& a, const vec3_t& b);
// The part of v along direction (which need not be normalised).
vec3_t vec3_project(const vec3_t& direction, const vec3_t& v);
// (heading, pitch, 0) in degrees such that euler_deg_forward of the result points along v;
// heading is in [0, 360): 0 looks down -z, 90 down -x, 180 down +z, 270 down +x.
vec3_t vec3_to_euler_deg(const vec3_t& v);

// In the x-z plane, solves p - a = u (b - a) + v (c - a). True when p lies inside the triangle
// or on its edges (u >= 0, v >= 0, u + v <= 1); the weights are written only then.
bool point_in_triangle_xz(const vec3_t& p, const vec3_t& a, const vec3_t& b, const vec3_t& c,
                          float* u, float* v);

// A reference to low when v < low, to high when v > high, else to v.
template <typename T>
const T& clamp_ref(const T& v, const T& low, const T& high) {
    if (v < low) {
        return low;
    }
    if (v > high) {
        return high;
    }
    return v;
}

inline float float_abs(float v) {
    return v < 0.0f ? -v : v;
}

// Per byte of two packed 32-bit colours: a x b / 255, rounded down.
uint32_t color_modulate(uint32_t a, uint32_t b);
// color_modulate with white: the colour itself.
uint32_t color_modulate_white(uint32_t colour);

// Index of the lowest set bit, -1 for 0.
int bit_lowest_index(uint32_t value);

} // namespace kelvo
