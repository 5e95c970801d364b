/*
 * Tears down one attribute value of a unit, chosen by the attribute's type code. An installed ops
 * table takes over the whole job; otherwise pointers are reset, pointer arrays cleared and
 * resource ties handed to the tie hook. Remaining codes are tried as plain scalars, then as plain
 * arrays, and one that fits neither is fatal.
 */
#include "kernel/assert.h"
#include "units/unit_attribute_local.h"
#include "units/unit_attribute_ops.h"
#include "units/unit_tie_hook.h"

namespace kelvo {

void perform_destroy_attribute(unit_base_t* unit, const unit_attribute_t* attribute) {
    if (const unit_attribute_ops_t* ops = unit_attribute_ops_installed()) {
        ops->destroy_attribute(unit, attribute);
        return;
    }
    const uint32_t code = attribute->type;
    switch (code) {
    // Strings are left untouched here, and returning keeps their codes away from the plain tests
    // below.
    case UAT_STRING:
    case UAT_STRING_ARRAY:
        return;
    case UAT_OWNER_PTR:
        unit_attr_value<owner_ptr_t<unit_base_t>>(unit, attribute).reset();
        return;
    case UAT_OWNER_PTR_ARRAY:
        // Clearing destroys and releases the units from the last element to the first.
        unit_attr_value<array_dyn_t<owner_ptr_t<unit_base_t>>>(unit, attribute).clear();
        return;
    case UAT_LINK_PTR:
        unit_attr_value<link_ptr_t<unit_base_t>>(unit, attribute).reset();
        return;
    case UAT_LINK_PTR_ARRAY:
        unit_attr_value<array_dyn_t<link_ptr_t<unit_base_t>>>(unit, attribute).clear();
        return;
    case UAT_RESOURCE_TIE:
        unit_tie_hook().destroy_scalar(unit, attribute);
        return;
    case UAT_RESOURCE_TIE_ARRAY:
        unit_tie_hook().destroy_array(unit, attribute);
        return;
    default:
        break;
    }
    // The empty visitor makes this purely a test of the code, as a plain scalar has nothing to
    // release.
    if (unit_attr_visit_plain(code, [](auto) {})) {
        return;
    }
    // The plain arrays: elements that own nothing, so the storage can wait for the destructor.
    const bool plain_array = code % 2 == 0 && unit_attr_visit_plain(code - 1, [&](auto tag) {
                                 using T = typename decltype(tag)::type;
                                 // T comes from the code one lower: code 6 clears an array of the
                                 // type with code 5, provided 5 is plain.
                                 unit_attr_value<array_dyn_t<T>>(unit, attribute).clear();
                             });
    if (!plain_array) {
        K_FATAL("[unit] Unknown attribute type in _destroy_attributes().");
    }
}

} // namespace kelvo
