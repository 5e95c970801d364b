// The static description of unit classes: one read-only `unit_descriptor_t` per class and a
// table of `unit_attribute_t` records per class level, each naming one reflected member by its
// byte offset, type code and optional domain. Descriptors and tables are constant data defined
// next to their class; they live for the whole program and are never copied.
//
// An attribute's value sits at `offset` bytes from the start of an object of its owner class.
// Unit classes use single, non-virtual inheritance from `unit_base_t`, so that offset is also
// the offset from the `unit_base_t` part of every unit of the owner class or a class derived
// from it.
#pragma once

#include "k3core/strings/string.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

class unit_base_t;
class unit_system_t;
struct unit_attribute_t;

// Attribute type codes. Odd codes are single values; each even code is an array_dyn_t of the
// value type of the odd code below it. 0 ends a table.
enum unit_attr_type_t : uint32_t {
    UAT_END = 0,
    UAT_STRING = 1, // string_heap_t
    UAT_STRING_ARRAY = 2,
    UAT_TOKEN = 3, // token_t
    UAT_TOKEN_ARRAY = 4,
    UAT_FLOAT = 5,
    UAT_FLOAT_ARRAY = 6,
    UAT_FLOAT2 = 7, // vec_t<float, 2>
    UAT_FLOAT2_ARRAY = 8,
    UAT_FLOAT3 = 9,
    UAT_FLOAT3_ARRAY = 10,
    UAT_FLOAT4 = 11,
    UAT_FLOAT4_ARRAY = 12,
    UAT_FLOAT4X4 = 13, // mat_sq_t<float, 4>
    UAT_FLOAT4X4_ARRAY = 14,
    UAT_QUATERNION = 15,
    UAT_QUATERNION_ARRAY = 16,
    UAT_PLACEMENT = 17,
    UAT_PLACEMENT_ARRAY = 18,
    UAT_PLACEMENT_SCALE = 19,
    UAT_PLACEMENT_SCALE_ARRAY = 20,
    UAT_PLACEMENT_NONUNIFORM = 21,
    UAT_PLACEMENT_NONUNIFORM_ARRAY = 22,
    UAT_PLANE = 23,
    UAT_PLANE_ARRAY = 24,
    UAT_SPHERE = 25,
    UAT_SPHERE_ARRAY = 26,
    UAT_AABOX = 27,
    UAT_AABOX_ARRAY = 28,
    UAT_INT = 29, // int32_t; 29 and 33 behave identically
    UAT_INT_ARRAY = 30,
    UAT_UINT = 31, // uint32_t, 0xFFFFFFFF is "nil"; 31 and 35 behave identically
    UAT_UINT_ARRAY = 32,
    UAT_S32 = 33,
    UAT_S32_ARRAY = 34,
    UAT_U32 = 35,
    UAT_U32_ARRAY = 36,
    UAT_S64 = 37,
    UAT_S64_ARRAY = 38,
    UAT_U64 = 39, // all ones is "nil"
    UAT_U64_ARRAY = 40,
    UAT_U32_NONIL = 41,
    UAT_U32_NONIL_ARRAY = 42,
    UAT_BOOL = 43,
    UAT_BOOL_ARRAY = 44,
    UAT_ENUM = 45, // int32_t with named values; needs a unit_enum_domain_t
    UAT_ENUM_ARRAY = 46,
    UAT_OWNER_PTR = 47, // owner_ptr_t<unit_base_t>
    UAT_OWNER_PTR_ARRAY = 48,
    UAT_LINK_PTR = 49, // link_ptr_t<unit_base_t>
    UAT_LINK_PTR_ARRAY = 50,
    UAT_RESOURCE_TIE = 51, // resource_tie_t<resource_unit_u>
    UAT_RESOURCE_TIE_ARRAY = 52,
};

inline constexpr uint32_t UAT_LAST = UAT_RESOURCE_TIE_ARRAY;

// True for the even codes 2 to 52, false for the odd codes and for the end record's 0. A code
// above 52 is a broken class description: fatal assertion.
bool unit_attr_type_is_array(unit_attr_type_t type);

// Domain records: read-only static data. An attribute without a domain accepts every value of
// its type, except that an enumeration without a domain accepts none.

// Codes 1, 2: the longest accepted text in characters.
struct unit_text_domain_t {
    uint32_t max_length;
};

// Codes 5 to 12 (N = 1 to 4 components): per-component bounds.
template <unsigned N>
struct unit_float_domain_t {
    float min[N];
    float max[N];
};

// Codes 29, 30, 33, 34.
struct unit_s32_domain_t {
    int32_t min;
    int32_t max;
};

// Codes 31, 32, 35, 36 (nil takes part as 0xFFFFFFFF).
struct unit_u32_domain_t {
    uint32_t min;
    uint32_t max;
};

// Codes 37, 38.
struct unit_s64_domain_t {
    int64_t min;
    int64_t max;
};

// Codes 39, 40.
struct unit_u64_domain_t {
    uint64_t min;
    uint64_t max;
};

struct unit_enum_item_t {
    int32_t value;
    const char* name;
};

// Codes 45, 46: the same count pairs twice, sorted by ascending value and by ascending name
// (byte order).
struct unit_enum_domain_t {
    uint32_t version; // 1 in every domain; not read
    uint32_t count;
    const unit_enum_item_t* by_value;
    const unit_enum_item_t* by_name;
};

struct unit_descriptor_t;

// Codes 47 to 50: the class the pointed-to unit must be of (null: any), and whether null is
// refused.
struct unit_ptr_domain_t {
    const unit_descriptor_t* target;
    bool not_null;
};

// Codes 51, 52. loader, when given, obtains the resource of a path in the class's own way;
// null leaves it to the resource manager.
struct unit_tie_domain_t {
    const unit_descriptor_t* target;
    bool not_null;
    unit_base_t* (*loader)(const string& path);
};

// One reflected member. A table ends with a record of type UAT_END whose owner is the class
// and whose name is "".
struct unit_attribute_t {
    const unit_descriptor_t* owner;
    uint32_t offset;
    unit_attr_type_t type;
    const void* domain;
    const char* name; // as SII files spell it
};

// One unit class.
struct unit_descriptor_t {
    // The class's name without its "_u" or "_t" suffix ("unit_base", "ui::button").
    const char* type_name;
    // The class's own name with its suffix ("unit_base_t"); the type id hashes it.
    const char* class_name;
    // Allocates and constructs a unit of the class in system; null on allocation failure. Null
    // for an abstract class.
    unit_base_t* (*create)(unit_system_t* system);
    // Deletes a unit of the class through its destructor chain (a null unit is ignored). Null
    // for an abstract class.
    void (*destroy)(unit_base_t* unit, unit_system_t* system);
    // The base class's descriptor; null only for "unit_base".
    const unit_descriptor_t* parent;
    // The class's own attributes; inherited ones stay in the parents' tables.
    const unit_attribute_t* attributes;
    // unit_type_name_hash (class_name). Nothing in the data layer consults it.
    uint32_t type_id;

    // True when base is d or one of d's ancestors, or when d is the proxy class (a proxy
    // stands in for a unit of any class).
    static bool is_derived_from(const unit_descriptor_t* d, const unit_descriptor_t* base);
    // The first record named name (case-sensitive) in d's table, then its parent's and so on:
    // a derived class's attribute hides an equally named one of an ancestor. Null when none.
    static const unit_attribute_t* find_attribute(const unit_descriptor_t* d, const string& name);
};

// The type id: h = h * 31 + c over the unsigned characters, from h = 0, wrapping in 32 bits.
constexpr uint32_t unit_type_name_hash(const char* name) {
    uint32_t h = 0;
    for (; name && *name; ++name) {
        h = h * 31 + static_cast<unsigned char>(*name);
    }
    return h;
}

// The shared `destroy` of every concrete class: runs the unit's deleting destructor.
void unit_delete(unit_base_t* unit, unit_system_t* system);

// The `create` of a concrete class T (constructor T(unit_system_t*)).
template <typename T>
unit_base_t* unit_create(unit_system_t* system);

// A descriptor as the classes define theirs; abstract classes pass no create function.
constexpr unit_descriptor_t unit_describe(const char* type_name, const char* class_name,
                                          unit_base_t* (*create)(unit_system_t*),
                                          const unit_descriptor_t* parent,
                                          const unit_attribute_t* attributes) {
    return {type_name,
            class_name,
            create,
            create ? &unit_delete : nullptr,
            parent,
            attributes,
            unit_type_name_hash(class_name)};
}

} // namespace kelvo

// The byte offset of member inside cls, for attribute records. Unit classes are polymorphic and
// therefore not standard-layout, for which offsetof is only conditionally supported; with single
// non-virtual inheritance GCC computes a fixed constant (the build turns its warning off).
#define UNIT_ATTRIBUTE_OFFSET(cls, member) static_cast<uint32_t>(offsetof(cls, member))
