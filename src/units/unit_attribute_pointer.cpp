// The typed accessors of unit pointers: owners (47/48), links (49/50) and resource ties
// (51/52, through the resource-tie hook).
#include "units/unit_attribute_access.h"
#include "units/unit_attribute_local.h"
#include "units/unit_tie_hook.h"

namespace kelvo {
namespace {

using owner_t = owner_ptr_t<unit_base_t>;
using link_t = link_ptr_t<unit_base_t>;

// Element index of the array of P; null when index is not below the count.
template <typename P, typename U>
auto* element_at(U* unit, const unit_attribute_t* attribute, uint32_t index) {
    // A const U selects the const unit_attr_value, so readers get a pointer to const and writers a
    // mutable one. The address is good only until the array grows or is cleared. For an empty
    // array, even index 0 gives null.
    auto& array = unit_attr_value<array_dyn_t<P>>(unit, attribute);
    return index < array.count() ? array.data() + index : nullptr;
}

// A null pointer added at the end and then assigned, so an owner marks and counts its unit.
template <typename P>
bool append_pointer(unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t* value) {
    auto& array = unit_attr_value<array_dyn_t<P>>(unit, attribute);
    // When there is no room the function returns before anything is assigned, so value gains no
    // reference.
    if (!array.grow_by(1)) {
        return false;
    }
    array[array.count() - 1] = value;
    return true;
}

} // namespace

// The class test must come before the switch: unit_attr_value adds the offset to the unit's
// address without checks, and a foreign attribute would read other memory. For owners and links,
// out is written only when the result is true. Array codes are refused here and belong to
// unit_attr_get_element.
bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          unit_base_t*& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_OWNER_PTR:
        out = unit_attr_value<owner_t>(unit, attribute).stored();
        return true;
    case UAT_LINK_PTR:
        out = unit_attr_value<link_t>(unit, attribute).stored();
        return true;
    case UAT_RESOURCE_TIE:
        return unit_tie_hook().get_value_scalar(unit, attribute, out);
    default:
        return false;
    }
}

// An index at or beyond the count gives false and leaves out alone for owner and link arrays; ties
// leave the index to the hook. A stored null is still a success: the result is true and out is
// null.
bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, unit_base_t*& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_OWNER_PTR_ARRAY:
        if (const owner_t* p = element_at<owner_t>(unit, attribute, index)) {
            out = p->stored();
            return true;
        }
        return false;
    case UAT_LINK_PTR_ARRAY:
        if (const link_t* p = element_at<link_t>(unit, attribute, index)) {
            out = p->stored();
            return true;
        }
        return false;
    case UAT_RESOURCE_TIE_ARRAY:
        return unit_tie_hook().get_value_element(unit, attribute, index, out);
    default:
        return false;
    }
}

// Tests the class and the type code only. The domain's not_null and target rules are not applied
// here; unit_attr_check answers for those, and a caller that needs them asks it first.
bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          unit_base_t* value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_OWNER_PTR:
        // The assignment goes through the owner pointer's own operator rather than a raw store,
        // because the pointer also keeps the unit's reference count and owned flag.
        unit_attr_value<owner_t>(unit, attribute) = value;
        return true;
    case UAT_LINK_PTR:
        unit_attr_value<link_t>(unit, attribute) = value;
        return true;
    case UAT_RESOURCE_TIE:
        return unit_tie_hook().set_value_scalar(unit, attribute, value);
    default:
        return false;
    }
}

// Replaces an existing element and never grows the array: with count 3, index 3 is refused and
// unit_attr_append is the way to add it.
bool unit_attr_set_element(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                           unit_base_t* value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_OWNER_PTR_ARRAY:
        if (owner_t* p = element_at<owner_t>(unit, attribute, index)) {
            *p = value;
            return true;
        }
        return false;
    case UAT_LINK_PTR_ARRAY:
        if (link_t* p = element_at<link_t>(unit, attribute, index)) {
            *p = value;
            return true;
        }
        return false;
    case UAT_RESOURCE_TIE_ARRAY:
        return unit_tie_hook().set_value_element(unit, attribute, index, value);
    default:
        return false;
    }
}

// Takes array codes only; a scalar owner, link or tie gives false. False from an owner or link
// array can also mean that the array could not grow.
bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, unit_base_t* value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_OWNER_PTR_ARRAY:
        return append_pointer<owner_t>(unit, attribute, value);
    case UAT_LINK_PTR_ARRAY:
        return append_pointer<link_t>(unit, attribute, value);
    case UAT_RESOURCE_TIE_ARRAY:
        return unit_tie_hook().append_value(unit, attribute, 0xFFFFFFFF, value);
    default:
        return false;
    }
}

} // namespace kelvo
