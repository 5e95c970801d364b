/*
 * Checks single numbers and vectors against limits and reports the ones it refuses. The vector
 * checks that report call the silent tests and add only the message, so both forms accept the same
 * values. The inputs are never changed; the caller acts on the returned bool.
 */
#include "kernel/math/data_number.h"

#include "kernel/msg.h"

#include <cmath>

namespace kelvo {
namespace {

bool finite_within(float value, float limit) {
    // A NaN would already fail the comparison; the finite test also refuses an infinity when the
    // limit itself is infinite.
    return std::isfinite(value) && std::fabs(value) <= limit;
}

} // namespace

bool data_number_ok(float value, float lo, float hi, const char* where, const char* field) {
    // Written so that a NaN fails both comparisons.
    if (value >= lo && value <= hi && std::isfinite(value))
        return true;
    msg_error("[data] %s: %s %g is not a finite number within [%g, %g].", where, field,
              double(value), double(lo), double(hi));
    return false;
}

bool data_vector_within(const vec3_t& value, float limit) {
    return finite_within(value.x, limit) && finite_within(value.y, limit) &&
           finite_within(value.z, limit);
}

bool data_direction_unit(const vec3_t& value) {
    // Each coordinate of a unit vector lies within [-2, 2]; the squared length then cannot
    // overflow.
    if (!data_vector_within(value, 2.0f))
        return false;
    const float length_sq = value.x * value.x + value.y * value.y + value.z * value.z;
    // These are the squares of the lengths 0.5 and 2, which saves a square root. (2, 2, 0) passes
    // the coordinate test but fails here with 8.
    return length_sq >= 0.25f && length_sq <= 4.0f;
}

bool data_vector_ok(const vec3_t& value, float limit, const char* where, const char* field) {
    if (data_vector_within(value, limit))
        return true;
    msg_error("[data] %s: %s (%g, %g, %g) is not finite or beyond %g.", where, field,
              double(value.x), double(value.y), double(value.z), double(limit));
    return false;
}

bool data_direction_ok(const vec3_t& value, const char* where, const char* field) {
    if (data_direction_unit(value))
        return true;
    msg_error("[data] %s: %s (%g, %g, %g) is not a unit direction.", where, field,
              double(value.x), double(value.y), double(value.z));
    return false;
}

} // namespace kelvo
