// The domain checks of the typed accessors.
#include "units/unit_attribute_access.h"
#include "units/unit_attribute_local.h"
#include "units/unit_tie_hook.h"
#include "units/unit_token.h"

#include <cstring>

namespace kelvo {
namespace {

// The class test as a check code; UAC_OK when it passes.
unit_attr_check_t check_class(const unit_base_t* unit, const unit_attribute_t* attribute) {
    // Both nulls are tested before the class test, which answers false for a null too and would
    // turn a missing unit into UAC_FOREIGN_ATTRIBUTE.
    if (!unit) {
        return UAC_NO_UNIT;
    }
    if (!attribute) {
        return UAC_NO_ATTRIBUTE;
    }
    return unit_attr_class_test(unit, attribute) ? UAC_OK : UAC_FOREIGN_ATTRIBUTE;
}

// An array code is its scalar code plus one, so a single value can be checked against a scalar or
// against an array's element type: UAT_STRING is 1 and its array is 2.
bool code_is(const unit_attribute_t* attribute, unit_attr_type_t scalar) {
    return attribute->type == scalar || attribute->type == scalar + 1;
}

// The class test comes first, then the type code, then the domain. The first component that breaks
// a bound decides the result: with bounds 0 to 1, the value (2, -1) gives UAC_ABOVE_MAXIMUM,
// because component 0 is tested before component 1.
template <unsigned N>
unit_attr_check_t check_floats(const unit_base_t* unit, const unit_attribute_t* attribute,
                               unit_attr_type_t scalar, const float (&value)[N]) {
    if (unit_attr_check_t c = check_class(unit, attribute)) {
        return c;
    }
    if (!code_is(attribute, scalar)) {
        return UAC_WRONG_TYPE;
    }
    // The domain pointer carries no type of its own, so this cast holds only after the type code
    // has matched a float code with N components. A null domain means no bounds.
    const auto* domain = static_cast<const unit_float_domain_t<N>*>(attribute->domain);
    if (domain) {
        for (unsigned i = 0; i < N; ++i) {
            // Both bounds are inclusive: a component equal to min or max passes.
            if (value[i] < domain->min[i]) {
                return UAC_BELOW_MINIMUM;
            }
            if (value[i] > domain->max[i]) {
                return UAC_ABOVE_MAXIMUM;
            }
        }
    }
    return UAC_OK;
}

// V must consist of floats alone, because N is taken from its size and also selects the domain
// type unit_float_domain_t<N>.
template <typename V>
unit_attr_check_t check_vector(const unit_base_t* unit, const unit_attribute_t* attribute,
                               unit_attr_type_t scalar, const V& value) {
    constexpr unsigned N = sizeof(V) / sizeof(float);
    float components[N];
    // The bytes are copied into a real float array, so the check needs no member access into V and
    // no cast that would break aliasing rules.
    std::memcpy(components, &value, sizeof(components));
    return check_floats<N>(unit, attribute, scalar, components);
}

// For the geometric types, which are checked by class and type code alone: the domain is not read
// and the value itself plays no part.
unit_attr_check_t check_type_only(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  unit_attr_type_t scalar) {
    if (unit_attr_check_t c = check_class(unit, attribute)) {
        return c;
    }
    return code_is(attribute, scalar) ? UAC_OK : UAC_WRONG_TYPE;
}

// The bounds are inclusive and a null domain accepts the value. T must already be the attribute's
// own type, since the comparison is signed or unsigned accordingly.
template <typename T, typename D>
unit_attr_check_t check_range(const D* domain, T value) {
    if (domain && value < domain->min) {
        return UAC_BELOW_MINIMUM;
    }
    if (domain && value > domain->max) {
        return UAC_ABOVE_MAXIMUM;
    }
    return UAC_OK;
}

// Guards the narrowing to int32_t: 2147483648 is refused here instead of wrapping to -2147483648
// and then being compared with the domain.
bool fits_s32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

} // namespace

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const string& value) {
    if (unit_attr_check_t c = check_class(unit, attribute)) {
        return c;
    }
    if (code_is(attribute, UAT_STRING)) {
        const auto* domain = static_cast<const unit_text_domain_t*>(attribute->domain);
        // The limit counts as allowed: with max_length 8, a text of length 8 passes and one of 9
        // is UAC_TOO_LONG.
        return domain && value.length() > domain->max_length ? UAC_TOO_LONG : UAC_OK;
    }
    if (code_is(attribute, UAT_TOKEN)) {
        return token_text_is_valid(value) ? UAC_OK : UAC_NOT_A_TOKEN;
    }
    return UAC_WRONG_TYPE;
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  float value) {
    // A plain float goes through the same path as the vectors, as an array of one component.
    const float components[1] = {value};
    return check_floats<1>(unit, attribute, UAT_FLOAT, components);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 2>& value) {
    return check_vector(unit, attribute, UAT_FLOAT2, value);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 3>& value) {
    return check_vector(unit, attribute, UAT_FLOAT3, value);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const vec_t<float, 4>& value) {
    return check_vector(unit, attribute, UAT_FLOAT4, value);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_t&) {
    return check_type_only(unit, attribute, UAT_PLACEMENT);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_scale_t&) {
    return check_type_only(unit, attribute, UAT_PLACEMENT_SCALE);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const placement_nonuniform_t&) {
    return check_type_only(unit, attribute, UAT_PLACEMENT_NONUNIFORM);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const plane_t&) {
    return check_type_only(unit, attribute, UAT_PLANE);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const sphere_t&) {
    return check_type_only(unit, attribute, UAT_SPHERE);
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const aabox_t&) {
    return check_type_only(unit, attribute, UAT_AABOX);
}

// One 64-bit argument serves the integer and enum codes. Each case first makes sure that the value
// fits the stored width and only then narrows it, so the domain is compared with the number that
// would be stored.
unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  int64_t value) {
    if (unit_attr_check_t c = check_class(unit, attribute)) {
        return c;
    }
    // The upper half shows whether the value fits 32 unsigned bits: 5000000000 leaves 1 here and
    // is out of range, while 4294967295 leaves 0. A negative value leaves a nonzero half, so -2 is
    // refused as well.
    const uint32_t high = uint32_t(uint64_t(value) >> 32);
    switch (attribute->type) {
    case UAT_INT:
    case UAT_INT_ARRAY:
    case UAT_S32:
    case UAT_S32_ARRAY:
        if (!fits_s32(value)) {
            return UAC_OUT_OF_RANGE;
        }
        return check_range(static_cast<const unit_s32_domain_t*>(attribute->domain),
                           int32_t(value));
    case UAT_UINT:
    case UAT_UINT_ARRAY:
    case UAT_U32:
    case UAT_U32_ARRAY:
        // All 64 bits set is the file's "nil", the 32-bit all-ones value.
        if (value != -1 && high != 0) {
            return UAC_OUT_OF_RANGE;
        }
        // A value of -1 arrives here as 4294967295 and still has to pass the domain, so a max
        // below that refuses it with UAC_ABOVE_MAXIMUM.
        return check_range(static_cast<const unit_u32_domain_t*>(attribute->domain),
                           uint32_t(value));
    case UAT_S64:
    case UAT_S64_ARRAY:
        return check_range(static_cast<const unit_s64_domain_t*>(attribute->domain), value);
    case UAT_U64:
    case UAT_U64_ARRAY:
        // The same 64 bits are read as unsigned, so -1 stands for the largest uint64_t and no
        // value is out of range for the width.
        return check_range(static_cast<const unit_u64_domain_t*>(attribute->domain),
                           uint64_t(value));
    case UAT_U32_NONIL:
    case UAT_U32_NONIL_ARRAY:
        // Here -1 gets no exception: its upper half is nonzero, so it is out of range. The 32-bit
        // all-ones value passed as 4294967295 is accepted, and no domain is consulted.
        return high != 0 ? UAC_OUT_OF_RANGE : UAC_OK;
    case UAT_ENUM:
    case UAT_ENUM_ARRAY:
        if (!fits_s32(value)) {
            return UAC_OUT_OF_RANGE;
        }
        // An enum without a domain accepts nothing, because the lookup then returns null; the
        // numeric cases treat a null domain as no limit.
        return unit_enum_find_by_value(static_cast<const unit_enum_domain_t*>(attribute->domain),
                                       int32_t(value))
                   ? UAC_OK
                   : UAC_NOT_IN_DOMAIN;
    // Bool, float, text and pointer codes are among those that end here.
    default:
        return UAC_WRONG_TYPE;
    }
}

unit_attr_check_t unit_attr_check(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  const unit_base_t* value) {
    if (unit_attr_check_t c = check_class(unit, attribute)) {
        return c;
    }
    // The range covers the codes 47 to 50: owner, owner array, link and link array. It depends on
    // these four staying adjacent in this order.
    if (attribute->type >= UAT_OWNER_PTR && attribute->type <= UAT_LINK_PTR_ARRAY) {
        const auto* domain = static_cast<const unit_ptr_domain_t*>(attribute->domain);
        if (!domain) {
            return UAC_OK;
        }
        // Null is judged first. Where it is allowed it passes the target test below as well, since
        // there is no unit whose class could be wrong.
        if (domain->not_null && !value) {
            return UAC_NULL_NOT_ALLOWED;
        }
        if (domain->target && value && !value->is_kind_of(domain->target)) {
            return UAC_WRONG_TARGET;
        }
        return UAC_OK;
    }
    if (code_is(attribute, UAT_RESOURCE_TIE)) {
        const auto* domain = static_cast<const unit_tie_domain_t*>(attribute->domain);
        if (!domain) {
            return UAC_OK;
        }
        if (domain->not_null && !value) {
            return UAC_NULL_NOT_ALLOWED;
        }
        // A tie may hold only units that the hook recognises as resources, even when the domain
        // names no target class. With no domain at all, the function has already returned UAC_OK.
        if (value && !unit_tie_hook().is_resource_unit(value)) {
            return UAC_WRONG_TARGET;
        }
        if (domain->target && value && !value->is_kind_of(domain->target)) {
            return UAC_WRONG_TARGET;
        }
        return UAC_OK;
    }
    return UAC_WRONG_TYPE;
}

// Returns the address of the name field inside the domain's own table, so the result is valid as
// long as the domain is. Null means no such value, or no table.
const char* const* unit_enum_find_by_value(const unit_enum_domain_t* domain, int32_t value) {
    if (!domain || !domain->by_value) {
        return nullptr;
    }
    for (uint32_t i = 0; i < domain->count; ++i) {
        const unit_enum_item_t& item = domain->by_value[i];
        if (item.value == value) {
            return &item.name;
        }
        // The by_value table must be sorted by ascending value. In a table with 1, 4 and 9, a
        // search for 5 stops at 9; an entry out of order could be missed.
        if (item.value > value) {
            break;
        }
    }
    return nullptr;
}

// Writes out only on a match, so a caller's preset value survives a failed lookup. A null out just
// asks whether the name exists.
bool unit_enum_find_by_name(const unit_enum_domain_t* domain, const string& name, int32_t* out) {
    if (!domain || !domain->by_name) {
        return false;
    }
    for (uint32_t i = 0; i < domain->count; ++i) {
        const unit_enum_item_t& item = domain->by_name[i];
        const int order = name.compare(item.name);
        if (order == 0) {
            if (out) {
                *out = item.value;
            }
            return true;
        }
        // The by_name table must be sorted in the order of string::compare. A name that sorts
        // before the current item cannot appear further on.
        if (order < 0) {
            break;
        }
    }
    return false;
}

} // namespace kelvo
