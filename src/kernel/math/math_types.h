// The engine's maths types. All arithmetic is single precision.
//
// Matrices are stored by rows (element (row r, column c) is m[4r + c]) and act on column vectors,
// p' = M p, so the translation sits in m[3], m[7] and m[11]. The product "A first, then B" is
// B x A. Quaternions keep w first. Angles are in degrees where a name ends in _deg, else radians.
// The layouts are plain floats in declaration order; reflected data and files rely on the sizes.
#pragma once

#include <cstdint>
#include <limits>

namespace kelvo {

constexpr float MATH_DEG_TO_RAD = 0.017453293f;
constexpr double MATH_RAD_TO_DEG = 57.29577791868205;
constexpr float MATH_PI = 3.14159265358979f;

template <typename T, unsigned N>
struct vec_t;

template <typename T>
struct vec_t<T, 2> {
    T x, y;
};

template <typename T>
struct vec_t<T, 3> {
    T x, y, z;
};

template <typename T>
struct vec_t<T, 4> {
    T x, y, z, w;
};

using vec2_t = vec_t<float, 2>;
using vec3_t = vec_t<float, 3>;
using vec4_t = vec_t<float, 4>;

template <typename T, unsigned N>
struct mat_sq_t {
    T m[N * N];

    T& operator[](unsigned i) { return m[i]; }
    const T& operator[](unsigned i) const { return m[i]; }

    // Every element 0 except the diagonal ones, which become s.
    void set_diagonal(T s) {
        for (unsigned i = 0; i < N * N; ++i) {
            m[i] = (i % (N + 1) == 0) ? s : T(0);
        }
    }
};

using mat4_t = mat_sq_t<float, 4>;

struct quat_t {
    float w, x, y, z;
};

// A placement made without values is the identity: position (0, 0, 0), no rotation.
struct placement_t {
    vec3_t position = {0.0f, 0.0f, 0.0f};
    quat_t orientation = {1.0f, 0.0f, 0.0f, 0.0f};
};

struct placement_scale_t {
    vec3_t position;
    float scale;
    quat_t orientation;
};

struct placement_nonuniform_t {
    vec3_t position;
    vec3_t scale;
    quat_t orientation;
};

// n . p + d = 0 on the plane; a point is in front where n . p + d > 0.
struct plane_t {
    vec3_t normal;
    float d;
};

struct sphere_t {
    vec3_t centre;
    float radius;
};

struct aabox_t {
    vec3_t min;
    vec3_t max;
};

// Non-empty when top >= bottom and right >= left.
template <typename T>
struct rectangle_t {
    T left, right, top, bottom;

    static constexpr rectangle_t empty() {
        return {std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest(),
                std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()};
    }

    // Becomes the overlap with other and returns true; when the two do not overlap (touching
    // edges do overlap, giving a zero width or height) it becomes the empty rectangle and
    // returns false.
    bool intersect(const rectangle_t& other) {
        if (other.right >= left && right >= other.left && top >= other.bottom &&
            other.top >= bottom) {
            left = left > other.left ? left : other.left;
            right = right < other.right ? right : other.right;
            top = top < other.top ? top : other.top;
            bottom = bottom > other.bottom ? bottom : other.bottom;
            return true;
        }
        *this = empty();
        return false;
    }
};

// Bounds along the five axes x, y, z, (x + z) / 2 and (x - z) / 2.
struct kdop_t {
    float min[5];
    float max[5];
};

// Bounds that contain nothing: every minimum +KDOP_EMPTY, every maximum -KDOP_EMPTY.
constexpr float KDOP_EMPTY = 3.37e38f;

static_assert(sizeof(vec3_t) == 12 && sizeof(vec4_t) == 16);
static_assert(sizeof(mat4_t) == 64);
static_assert(sizeof(quat_t) == 16);
static_assert(sizeof(placement_t) == 28);
static_assert(sizeof(placement_scale_t) == 32);
static_assert(sizeof(placement_nonuniform_t) == 40);
static_assert(sizeof(plane_t) == 16 && sizeof(sphere_t) == 16 && sizeof(aabox_t) == 24);
static_assert(sizeof(kdop_t) == 40);

} // namespace kelvo
