// Private to the unit folder: where an attribute's value lives and which C++ type each type
// code stores. The generic attribute operations trust the type code; the class test of the
// accessors is what makes that trust safe.
#pragma once

#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/math/math_types.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

// The value of attribute inside unit (the offset counts from the unit_base_t part).
template <typename T>
T& unit_attr_value(unit_base_t* unit, const unit_attribute_t* attribute) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(unit) + attribute->offset);
}
template <typename T>
const T& unit_attr_value(const unit_base_t* unit, const unit_attribute_t* attribute) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(unit) + attribute->offset);
}

// The accessors' class test: the attribute is given and its owner is the unit's own class or
// one of its ancestors. Unlike `is_kind_of` it lets no proxy through: a proxy holds no
// attributes, and its memory ends where its class ends.
inline bool unit_attr_class_test(const unit_base_t* unit, const unit_attribute_t* attribute) {
    if (!unit || !attribute) {
        return false;
    }
    for (const unit_descriptor_t* d = unit->get_descriptor(); d; d = d->parent) {
        if (d == attribute->owner) {
            return true;
        }
    }
    return false;
}

template <typename T>
struct unit_attr_tag_t {
    using type = T;
};

// Calls f (unit_attr_tag_t<T>) with the value type T of a plain scalar code (3 and the odd
// codes 5 to 45: values copied as they are) and returns true; false for every other code.
template <typename F>
bool unit_attr_visit_plain(uint32_t scalar_code, F&& f) {
    switch (scalar_code) {
    case UAT_TOKEN:
        f(unit_attr_tag_t<token_t>{});
        return true;
    case UAT_FLOAT:
        f(unit_attr_tag_t<float>{});
        return true;
    case UAT_FLOAT2:
        f(unit_attr_tag_t<vec_t<float, 2>>{});
        return true;
    case UAT_FLOAT3:
        f(unit_attr_tag_t<vec_t<float, 3>>{});
        return true;
    case UAT_FLOAT4:
        f(unit_attr_tag_t<vec_t<float, 4>>{});
        return true;
    case UAT_FLOAT4X4:
        f(unit_attr_tag_t<mat_sq_t<float, 4>>{});
        return true;
    case UAT_QUATERNION:
        f(unit_attr_tag_t<quat_t>{});
        return true;
    case UAT_PLACEMENT:
        f(unit_attr_tag_t<placement_t>{});
        return true;
    case UAT_PLACEMENT_SCALE:
        f(unit_attr_tag_t<placement_scale_t>{});
        return true;
    case UAT_PLACEMENT_NONUNIFORM:
        f(unit_attr_tag_t<placement_nonuniform_t>{});
        return true;
    case UAT_PLANE:
        f(unit_attr_tag_t<plane_t>{});
        return true;
    case UAT_SPHERE:
        f(unit_attr_tag_t<sphere_t>{});
        return true;
    case UAT_AABOX:
        f(unit_attr_tag_t<aabox_t>{});
        return true;
    case UAT_INT:
    case UAT_S32:
    case UAT_ENUM:
        f(unit_attr_tag_t<int32_t>{});
        return true;
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL:
        f(unit_attr_tag_t<uint32_t>{});
        return true;
    case UAT_S64:
        f(unit_attr_tag_t<int64_t>{});
        return true;
    case UAT_U64:
        f(unit_attr_tag_t<uint64_t>{});
        return true;
    case UAT_BOOL:
        f(unit_attr_tag_t<bool>{});
        return true;
    default:
        return false;
    }
}

// Calls f (unit_attr_tag_t<E>) with the element type E of an array code from 2 to 50 and
// returns true; false for every other code (the tie array 52 included).
template <typename F>
bool unit_attr_visit_array(uint32_t code, F&& f) {
    switch (code) {
    case UAT_STRING_ARRAY:
        f(unit_attr_tag_t<string_heap_t>{});
        return true;
    case UAT_OWNER_PTR_ARRAY:
        f(unit_attr_tag_t<owner_ptr_t<unit_base_t>>{});
        return true;
    case UAT_LINK_PTR_ARRAY:
        f(unit_attr_tag_t<link_ptr_t<unit_base_t>>{});
        return true;
    default:
        return code % 2 == 0 && unit_attr_visit_plain(code - 1, f);
    }
}

} // namespace kelvo
