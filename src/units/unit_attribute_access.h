// Typed access to unit attributes, one value at a time.
//
// Given a unit and one of its attribute records, the accessors read or write the value as a
// value of a fixed engine type, and `unit_attr_check` tells whether a value would be accepted
// by the attribute's domain. They never know the unit's class: they find the value at the
// attribute's offset and trust its type code. What makes that safe is the class test every
// accessor makes first: the attribute's owner must be the unit's class or one of its
// ancestors. A proxy holds no attributes, so it passes the test for no attribute, although it
// is a kind of every class as the value of a pointer attribute.
//
// For a value type T with scalar code S and array code S + 1:
//   check (unit, attribute, value)          class test; UAC_WRONG_TYPE unless the code is S or
//                                           S + 1; then the domain rule of T
//   get_scalar (unit, attribute, out)       false unless the code is S
//   get_element (unit, attribute, i, out)   false unless the code is S + 1 and i < count
//   set_scalar (unit, attribute, value)     false unless the code is S; no domain check
//   append (unit, attribute, value)         false unless the code is S + 1; adds one element
// Every accessor reports failure by false (or a check code) and leaves the value unchanged; none
// logs. A null unit or attribute fails the class test.
//
// Texts serve two pairs of codes: heap strings (1/2) and tokens (3/4, packed on the way in and
// unpacked on the way out). Integers of codes 29 to 42 and 45/46 are reached through four
// views (int32_t, uint32_t, int64_t, uint64_t); each view accepts the codes of its own width
// and sign, and the 64-bit views also read the 32-bit codes of their sign, widened. Setting and
// appending through a 32-bit view also reach the 64-bit code of that sign, widened. The integer
// check takes the value as 64 bits and applies the rule of the attribute's code.
//
// Pointer attributes (47 to 52) take and give `unit_base_t*`: owners (47/48) take ownership
// (the old unit is destroyed and released), links (49/50) count their unit, and getters give
// the stored pointer as it is, dead units included. Resource ties (51/52) go through the
// resource-tie hook (unit_tie_hook.h).
#pragma once

#include "k3core/strings/strings_mutable_impl.h"
#include "kernel/math/math_types.h"
#include "units/unit_structs.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

enum unit_attr_check_t : uint32_t {
    UAC_OK = 0,
    UAC_NO_UNIT = 2,
    UAC_NO_ATTRIBUTE = 3,
    UAC_FOREIGN_ATTRIBUTE = 4, // the attribute belongs to no class of the unit
    UAC_WRONG_TYPE = 5,        // not a type code this check handles
    UAC_OUT_OF_RANGE = 6,      // does not fit the attribute's integer width
    UAC_BELOW_MINIMUM = 7,
    UAC_ABOVE_MAXIMUM = 8,
    UAC_TOO_LONG = 9, // text longer than the domain allows
    UAC_NOT_A_TOKEN = 10,
    UAC_NOT_IN_DOMAIN = 11, // enumeration value without a name
    UAC_WRONG_TARGET = 12,  // unit of the wrong class, or not a resource unit
    UAC_NULL_NOT_ALLOWED = 13,
};

// Texts (codes 1/2: longer than the text domain's max_length gives UAC_TOO_LONG; codes 3/4:
// anything but 0 to 12 token characters gives UAC_NOT_A_TOKEN).
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const string& value);
bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          mstring_t& out);
bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, mstring_t& out);
bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const string& value);
bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const string& value);

// Floats and vectors (codes 5 to 12): per component in order, below the domain's minimum gives
// UAC_BELOW_MINIMUM, above its maximum UAC_ABOVE_MAXIMUM. NaN passes.
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  float value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 2>& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 3>& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 4>& value);
// Placements, planes, spheres and boxes: the type only.
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_t& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_scale_t& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_nonuniform_t& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const plane_t& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const sphere_t& value);
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const aabox_t& value);
// Integers (codes 29 to 42, 45, 46), value taken as 64 bits: UAC_OUT_OF_RANGE when it does
// not fit the code's width (all 64 bits set is "nil", 0xFFFFFFFF, for codes 31/32/35/36 but
// not for 41/42), then the range domain; an enumeration value must have a name in its domain
// (UAC_NOT_IN_DOMAIN; an enumeration without a domain refuses every value).
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  int64_t value);
inline unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                         int32_t value) {
    return unit_attr_check(unit, attribute, int64_t(value));
}
inline unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                         uint32_t value) {
    return unit_attr_check(unit, attribute, int64_t(value));
}
// The same 64 bits; the unsigned 64-bit codes compare them unsigned.
inline unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                         uint64_t value) {
    return unit_attr_check(unit, attribute, static_cast<int64_t>(value));
}
// Unit pointers (codes 47 to 52): UAC_NULL_NOT_ALLOWED for null where the domain says
// not_null; UAC_WRONG_TARGET for a unit that is not a kind of the domain's target class (a
// proxy always is) or, for ties, that the tie does not take as a resource.
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const unit_base_t* value);

#define UNIT_ATTR_PLAIN_ACCESSORS(T)                                                               \
    bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute, T& out); \
    bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,         \
                               uint32_t index, T& out);                                            \
    bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,                \
                              const T& value);                                                     \
    bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const T& value);

// Values copied as they are: float (5/6), vectors (7 to 12), the 4 x 4 matrix (13/14),
// quaternion (15/16), placements (17 to 22), plane (23/24), sphere (25/26), box (27/28), bool
// (43/44) and the four integer views.
UNIT_ATTR_PLAIN_ACCESSORS(float)
UNIT_ATTR_PLAIN_ACCESSORS(vec2_t)
UNIT_ATTR_PLAIN_ACCESSORS(vec3_t)
UNIT_ATTR_PLAIN_ACCESSORS(vec4_t)
UNIT_ATTR_PLAIN_ACCESSORS(mat4_t)
UNIT_ATTR_PLAIN_ACCESSORS(quat_t)
UNIT_ATTR_PLAIN_ACCESSORS(placement_t)
UNIT_ATTR_PLAIN_ACCESSORS(placement_scale_t)
UNIT_ATTR_PLAIN_ACCESSORS(placement_nonuniform_t)
UNIT_ATTR_PLAIN_ACCESSORS(plane_t)
UNIT_ATTR_PLAIN_ACCESSORS(sphere_t)
UNIT_ATTR_PLAIN_ACCESSORS(aabox_t)
UNIT_ATTR_PLAIN_ACCESSORS(bool)
UNIT_ATTR_PLAIN_ACCESSORS(int32_t)
UNIT_ATTR_PLAIN_ACCESSORS(uint32_t)
UNIT_ATTR_PLAIN_ACCESSORS(int64_t)
UNIT_ATTR_PLAIN_ACCESSORS(uint64_t)

#undef UNIT_ATTR_PLAIN_ACCESSORS

// Unit pointers.
bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          unit_base_t*& out);
bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, unit_base_t*& out);
bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t* value);
// Codes 48, 50 and 52: element index takes value by the rule of its code.
bool unit_attr_set_element(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                           unit_base_t* value);
bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t* value);

// A literal text is a text, not a pointer converted to bool or to a unit; a literal null is a
// unit pointer.
inline bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                                 const char* value) {
    return unit_attr_set_scalar(unit, attribute, string(value));
}
inline bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute,
                             const char* value) {
    return unit_attr_append(unit, attribute, string(value));
}
inline unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                         const char* value) {
    return unit_attr_check(unit, attribute, string(value));
}
inline bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                                 std::nullptr_t) {
    return unit_attr_set_scalar(unit, attribute, static_cast<unit_base_t*>(nullptr));
}
inline bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, std::nullptr_t) {
    return unit_attr_append(unit, attribute, static_cast<unit_base_t*>(nullptr));
}
inline unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                         std::nullptr_t) {
    return unit_attr_check(unit, attribute, static_cast<const unit_base_t*>(nullptr));
}

// Any array attribute (codes 2 to 52): its count / a request for room for n elements (true
// whatever the array answered, except for ties, whose hook answers). False for single values.
bool unit_attr_get_size(const unit_base_t* unit, const unit_attribute_t* attribute, uint32_t& out);
bool unit_attr_request_capacity(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t n);

// The name of value in domain (a pointer to the pair's name field); null when the domain has
// no such value or no pairs.
const char* const* unit_enum_find_by_value(const unit_enum_domain_t* domain, int32_t value);
// The value named name (case-sensitive), stored in out when given; false when none.
bool unit_enum_find_by_name(const unit_enum_domain_t* domain, const string& name, int32_t* out);

} // namespace kelvo
