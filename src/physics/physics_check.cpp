/*
 * Each check returns whether a value is fit for the physics and logs the caller's name for it when
 * it is not, so callers only have to leave on false. The logging helper itself yields false, which
 * lets it end an || chain and run just on failure.
 */
#include "kernel/msg.h"
#include "physics/physics.h"

#include <cmath>

namespace kelvo {
namespace {

bool finite3(const vec3_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool refuse(const char* what, const char* reason) {
    msg_error("[phys] Refused %s: %s.", what, reason);
    return false;
}

} // namespace

bool physics_check_vector(const vec3_t& value, const char* what) {
    if (!finite3(value))
        return refuse(what, "not finite");
    // The limit holds per axis and includes its end, so the permitted region is a cube.
    return (std::fabs(value.x) <= PHYSICS_POSITION_LIMIT &&
            std::fabs(value.y) <= PHYSICS_POSITION_LIMIT &&
            std::fabs(value.z) <= PHYSICS_POSITION_LIMIT) ||
           refuse(what, "beyond the reach of the physics");
}

// The squared length must be a usable divisor: a length whose square underflows to 0 or
// overflows is refused with the zero ones.
bool physics_check_direction(const vec3_t& value, const char* what) {
    if (!finite3(value))
        return refuse(what, "not finite");
    // In float, 1e-30 squares to 0 and 1e20 to infinity, so both are refused although they are
    // finite and not zero.
    const float length_sq = value.x * value.x + value.y * value.y + value.z * value.z;
    return (length_sq > 0.0f && std::isfinite(length_sq)) || refuse(what, "zero length");
}

bool physics_check_rotation(const quat_t& value, const char* what) {
    if (!std::isfinite(value.w) || !std::isfinite(value.x) || !std::isfinite(value.y) ||
        !std::isfinite(value.z))
        return refuse(what, "not finite");
    const float length_sq =
        value.w * value.w + value.x * value.x + value.y * value.y + value.z * value.z;
    return (length_sq > 0.0f && std::isfinite(length_sq)) || refuse(what, "zero length");
}

bool physics_check_pose(const placement_t& value, const char* what) {
    // A bad position ends the check, so a pose logs at most one message.
    return physics_check_vector(value.position, what) &&
           physics_check_rotation(value.orientation, what);
}

bool physics_check_positive(float value, const char* what) {
    return (std::isfinite(value) && value > 0.0f) || refuse(what, "not a finite value above 0");
}

bool physics_check_size(float value, const char* what) {
    // NaN fails both comparisons and needs no test of its own. Zero passes, unlike in
    // physics_check_positive.
    return (value >= 0.0f && value <= PHYSICS_SIZE_LIMIT) ||
           refuse(what, "not a value from 0 to the largest size of a shape");
}

} // namespace kelvo
