// Numbers read from data files (maps, descriptors, definitions, models). A number that is not
// finite, or lies outside the range its use can take, is refused at the load with one error
// naming where it was read (the file, or the unit read from it) and the field; the caller then
// refuses the item or clamps the value, so that nothing non-finite reaches the physics, the
// renderer or a size.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

// The farthest a position read from data may lie from the origin on any axis, in metres. The
// physics hashes positions into cells of 1/8 m and up as 32-bit integers, and ground rays start
// at the position: far beyond this they overflow.
inline constexpr float DATA_POSITION_LIMIT = 1.0e6f;

// The tests alone, for loaders that report with a message of their own.
// Every coordinate finite and within [-limit, limit].
bool data_vector_within(const vec3_t& value, float limit);
// Finite, of length 0.5 to 2.
bool data_direction_unit(const vec3_t& value);

// True for a finite value within [lo, hi]. Otherwise false after the error
// "[data] <where>: <field> <value> is not a finite number within [<lo>, <hi>]."
bool data_number_ok(float value, float lo, float hi, const char* where, const char* field);

// True when every coordinate is finite and within [-limit, limit]; otherwise false after the
// error "[data] <where>: <field> (<x>, <y>, <z>) is not finite or beyond <limit>."
bool data_vector_ok(const vec3_t& value, float limit, const char* where, const char* field);

// True for a finite direction of about unit length (0.5 to 2): what is stored as a unit vector
// and divided by its length. Otherwise false after the error
// "[data] <where>: <field> (<x>, <y>, <z>) is not a unit direction."
bool data_direction_ok(const vec3_t& value, const char* where, const char* field);

} // namespace kelvo
