// A family of unit classes for tests of the data layer: one class with an attribute of every
// type code, classes derived from it (one hiding an inherited attribute, one with an empty
// table), an unnamed class without attributes and an abstract class. Every class counts its
// objects in memory, so tests can see exactly when units are deleted.
//
//   unit_base --- test_bare
//        `------- unit --- test_values --- test_derived --- test_leaf
//                      `-- test_abstract
//
// The resource-tie codes (51, 52) are not part of test_values yet.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

// Test units constructed and not yet deleted.
inline int test_units_in_memory = 0;

// Put into a unit class as a member, it counts the object for as long as its memory lives. Calling
// destroy() on a unit does not change the count; running its destructor does.
struct test_unit_counter_t {
    test_unit_counter_t() { ++test_units_in_memory; }
    // An implicit copy would not raise the count, yet its destructor would lower it. Deleting the
    // copy constructor rules that out, and it also takes the implicit copy away from the unit
    // classes that hold a counter.
    test_unit_counter_t(const test_unit_counter_t&) = delete;
    ~test_unit_counter_t() { --test_units_in_memory; }
};

inline constexpr unit_text_domain_t test_text_domain = {16};
// One number per component in both lists: here the range runs from -1 to 1. The scalar attribute
// and the array attribute of a type share one domain, so a change here affects both.
inline constexpr unit_float_domain_t<1> test_float_domain = {{-1.0f}, {1.0f}};
// The upper ends differ from component to component. A value of 1.5 fits the second component but
// not the first, so mixing up components shows in a test.
inline constexpr unit_float_domain_t<2> test_float2_domain = {{0.0f, 0.0f}, {1.0f, 2.0f}};
inline constexpr unit_float_domain_t<3> test_float3_domain = {{0.0f, 0.0f, 0.0f},
                                                              {1.0f, 2.0f, 3.0f}};
inline constexpr unit_float_domain_t<4> test_float4_domain = {{0.0f, 0.0f, 0.0f, 0.0f},
                                                              {1.0f, 2.0f, 3.0f, 4.0f}};
inline constexpr unit_s32_domain_t test_s32_domain = {0, 10};
// Zero lies outside, so a uint_value left at its initial 0 is out of its domain. The top value,
// which the writer puts out as nil, lies inside.
inline constexpr unit_u32_domain_t test_u32_domain = {1, 0xFFFFFFFF};
// The ends are plus and minus 1099511627776, too large for 32 bits. The cast comes before the
// shift because shifting a 32-bit int by 40 is undefined.
inline constexpr unit_s64_domain_t test_s64_domain = {-(int64_t(1) << 40), int64_t(1) << 40};
inline constexpr unit_u64_domain_t test_u64_domain = {0, uint64_t(1) << 40};

// A button's type: by value 0 normal, 1 check, 2 radio, 3 menu; by name check, menu, normal,
// radio.
inline constexpr unit_enum_item_t test_enum_by_value[] = {
    {0, "normal"}, {1, "check"}, {2, "radio"}, {3, "menu"}};
// The same four items in alphabetical order of their names. An item added to the table by value
// has to be added here too, at its place in the alphabet.
inline constexpr unit_enum_item_t test_enum_by_name[] = {
    {1, "check"}, {3, "menu"}, {0, "normal"}, {2, "radio"}};
// The 4 is the length of both tables and must change with them. A number such as 7 is in neither
// table and so has no name.
inline constexpr unit_enum_domain_t test_enum_domain = {1, 4, test_enum_by_value,
                                                        test_enum_by_name};

// "test_bare": unnamed, no attributes.
class test_bare_u : public unit_base_t {
  public:
    // The descriptor and the table refer to each other, so the class just declares them and both
    // are defined further down. The offsets in the tables of the other classes also need the
    // complete class.
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_bare_u(unit_system_t* system) : unit_base_t(system) {}
    // Gives the real class of a unit that is known by a base pointer. A derived class that forgot
    // to override it would pass for its parent.
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    test_unit_counter_t counter;
};

// "test_values": one attribute of every type code from 1 to 50, named after its type
// ("float_value", "float_array").
class test_values_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_values_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Gives up the attributes in this class's own table and then lets the parent do the same for
    // its part. The name descriptor is bound to test_values_u here, even when the object is a
    // test_derived or a test_leaf, so each level handles its own rows.
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    // The derived classes inherit this member and must not add another, or one object would be
    // counted twice.
    test_unit_counter_t counter;
    string_heap_t string_value{};
    array_dyn_t<string_heap_t> string_array;
    token_t token_value{};
    array_dyn_t<token_t> token_array;
    // The empty braces make the numbers start at zero. Without them a new unit could hold
    // arbitrary bits, and a test that saves or compares untouched attributes would give changing
    // results.
    float float_value{};
    array_dyn_t<float> float_array;
    vec_t<float, 2> float2_value{};
    array_dyn_t<vec_t<float, 2>> float2_array;
    vec_t<float, 3> float3_value{};
    array_dyn_t<vec_t<float, 3>> float3_array;
    vec_t<float, 4> float4_value{};
    array_dyn_t<vec_t<float, 4>> float4_array;
    mat_sq_t<float, 4> float4x4_value{};
    array_dyn_t<mat_sq_t<float, 4>> float4x4_array;
    quat_t quaternion_value{};
    array_dyn_t<quat_t> quaternion_array;
    placement_t placement_value{};
    array_dyn_t<placement_t> placement_array;
    placement_scale_t placement_scale_value{};
    array_dyn_t<placement_scale_t> placement_scale_array;
    placement_nonuniform_t placement_nonuniform_value{};
    array_dyn_t<placement_nonuniform_t> placement_nonuniform_array;
    plane_t plane_value{};
    array_dyn_t<plane_t> plane_array;
    sphere_t sphere_value{};
    array_dyn_t<sphere_t> sphere_array;
    aabox_t aabox_value{};
    array_dyn_t<aabox_t> aabox_array;
    // int_value and s32_value have the same C++ type; what sets them apart is the type code in the
    // attribute table. The same goes for uint_value, u32_value and u32_nonil_value.
    int32_t int_value{};
    array_dyn_t<int32_t> int_array;
    uint32_t uint_value{};
    array_dyn_t<uint32_t> uint_array;
    int32_t s32_value{};
    array_dyn_t<int32_t> s32_array;
    uint32_t u32_value{};
    array_dyn_t<uint32_t> u32_array;
    int64_t s64_value{};
    array_dyn_t<int64_t> s64_array;
    uint64_t u64_value{};
    array_dyn_t<uint64_t> u64_array;
    // Stored like u32_value, but its type code has no nil: 0xFFFFFFFF is an ordinary number here
    // and is written as 4294967295.
    uint32_t u32_nonil_value{};
    array_dyn_t<uint32_t> u32_nonil_array;
    bool bool_value{};
    array_dyn_t<bool> bool_array;
    // Holds the number of the item and not its name, so it can also take a number that
    // test_enum_domain does not list.
    int32_t enum_value{};
    array_dyn_t<int32_t> enum_array;
    // An owner attribute takes its unit with it when it is destroyed. A link leaves the unit
    // alone, and the writer shows it as null once the unit it pointed at is destroyed.
    owner_ptr_t<unit_base_t> owner_value{};
    array_dyn_t<owner_ptr_t<unit_base_t>> owner_array;
    link_ptr_t<unit_base_t> link_value{};
    array_dyn_t<link_ptr_t<unit_base_t>> link_array;
};

// Owner attributes may hold any unit; links must point at test_values units.
inline constexpr unit_ptr_domain_t test_owner_domain = {nullptr, false};
// Stands after the class because it needs the declaration of the descriptor. Taking the address is
// enough, so the definition can follow later.
inline constexpr unit_ptr_domain_t test_link_domain = {&test_values_u::descriptor, false};

// "test_derived": its "float_value" (an integer) hides the inherited one.
class test_derived_u : public test_values_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_derived_u(unit_system_t* system) : test_values_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Has to name test_values_u::destroy() and not unit_t::destroy(): skipping a level would leave
    // the owners, links and arrays of test_values without their cleanup.
    void destroy() override {
        destroy_attributes(&descriptor);
        test_values_u::destroy();
    }

    // Known to the data layer as "float_value", the name given in the table below. The inherited
    // float member is still part of the object.
    int32_t hiding_value = 0;
    uint32_t level = 0;
};

// "test_leaf": no attributes of its own.
class test_leaf_u : public test_derived_u {
  public:
    // There is no destroy() of its own because the class adds no attributes; the inherited one
    // already covers both tables above it.
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_leaf_u(unit_system_t* system) : test_derived_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};

// "test_abstract": described without create and destroy. Tests construct it directly to see
// what the unit core does with a unit of an abstract class.
class test_abstract_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_abstract_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // This class comes straight from unit_t, so it inherits no counter and needs one itself.
    test_unit_counter_t counter;
};

// A table closes with a UAT_END row, and a class without attributes still needs that row, since
// C++ has no arrays of length zero.
inline const unit_attribute_t test_bare_u::attributes[] = {
    {&test_bare_u::descriptor, 0, UAT_END, nullptr, ""},
};
// The parent given here must match the C++ base class, which is unit_base_t and not unit_t for
// this class. The table holds just the address of the descriptor, so it does not matter that the
// table is defined first.
inline const unit_descriptor_t test_bare_u::descriptor =
    unit_describe("test_bare", "test_bare_u", &unit_create<test_bare_u>, &unit_base_t::descriptor,
                  test_bare_u::attributes);

// A row gives the class, the offset of the member, the type code, the domain or nullptr for none,
// and the name used in text. The type code must fit the C++ type of the member: the row reaches it
// by offset, so the compiler cannot notice a mismatch. A new member is unknown to the data layer
// until it has a row here, before the UAT_END row.
inline const unit_attribute_t test_values_u::attributes[] = {
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, string_value), UAT_STRING,
     &test_text_domain, "string_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, string_array),
     UAT_STRING_ARRAY, &test_text_domain, "string_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, token_value), UAT_TOKEN,
     nullptr, "token_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, token_array), UAT_TOKEN_ARRAY,
     nullptr, "token_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float_value), UAT_FLOAT,
     &test_float_domain, "float_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float_array), UAT_FLOAT_ARRAY,
     &test_float_domain, "float_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float2_value), UAT_FLOAT2,
     &test_float2_domain, "float2_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float2_array),
     UAT_FLOAT2_ARRAY, &test_float2_domain, "float2_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float3_value), UAT_FLOAT3,
     &test_float3_domain, "float3_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float3_array),
     UAT_FLOAT3_ARRAY, &test_float3_domain, "float3_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float4_value), UAT_FLOAT4,
     &test_float4_domain, "float4_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float4_array),
     UAT_FLOAT4_ARRAY, &test_float4_domain, "float4_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float4x4_value), UAT_FLOAT4X4,
     nullptr, "float4x4_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, float4x4_array),
     UAT_FLOAT4X4_ARRAY, nullptr, "float4x4_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, quaternion_value),
     UAT_QUATERNION, nullptr, "quaternion_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, quaternion_array),
     UAT_QUATERNION_ARRAY, nullptr, "quaternion_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_value),
     UAT_PLACEMENT, nullptr, "placement_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_array),
     UAT_PLACEMENT_ARRAY, nullptr, "placement_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_scale_value),
     UAT_PLACEMENT_SCALE, nullptr, "placement_scale_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_scale_array),
     UAT_PLACEMENT_SCALE_ARRAY, nullptr, "placement_scale_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_nonuniform_value),
     UAT_PLACEMENT_NONUNIFORM, nullptr, "placement_nonuniform_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, placement_nonuniform_array),
     UAT_PLACEMENT_NONUNIFORM_ARRAY, nullptr, "placement_nonuniform_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, plane_value), UAT_PLANE,
     nullptr, "plane_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, plane_array), UAT_PLANE_ARRAY,
     nullptr, "plane_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, sphere_value), UAT_SPHERE,
     nullptr, "sphere_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, sphere_array),
     UAT_SPHERE_ARRAY, nullptr, "sphere_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, aabox_value), UAT_AABOX,
     nullptr, "aabox_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, aabox_array), UAT_AABOX_ARRAY,
     nullptr, "aabox_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, int_value), UAT_INT,
     &test_s32_domain, "int_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, int_array), UAT_INT_ARRAY,
     &test_s32_domain, "int_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, uint_value), UAT_UINT,
     &test_u32_domain, "uint_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, uint_array), UAT_UINT_ARRAY,
     &test_u32_domain, "uint_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, s32_value), UAT_S32, nullptr,
     "s32_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, s32_array), UAT_S32_ARRAY,
     nullptr, "s32_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u32_value), UAT_U32, nullptr,
     "u32_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u32_array), UAT_U32_ARRAY,
     nullptr, "u32_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, s64_value), UAT_S64,
     &test_s64_domain, "s64_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, s64_array), UAT_S64_ARRAY,
     &test_s64_domain, "s64_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u64_value), UAT_U64,
     &test_u64_domain, "u64_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u64_array), UAT_U64_ARRAY,
     &test_u64_domain, "u64_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u32_nonil_value),
     UAT_U32_NONIL, nullptr, "u32_nonil_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, u32_nonil_array),
     UAT_U32_NONIL_ARRAY, nullptr, "u32_nonil_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, bool_value), UAT_BOOL,
     nullptr, "bool_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, bool_array), UAT_BOOL_ARRAY,
     nullptr, "bool_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, enum_value), UAT_ENUM,
     &test_enum_domain, "enum_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, enum_array), UAT_ENUM_ARRAY,
     &test_enum_domain, "enum_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, owner_value), UAT_OWNER_PTR,
     &test_owner_domain, "owner_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, owner_array),
     UAT_OWNER_PTR_ARRAY, &test_owner_domain, "owner_array"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, link_value), UAT_LINK_PTR,
     &test_link_domain, "link_value"},
    {&test_values_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_values_u, link_array),
     UAT_LINK_PTR_ARRAY, &test_link_domain, "link_array"},
    {&test_values_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_values_u::descriptor =
    unit_describe("test_values", "test_values_u", &unit_create<test_values_u>, &unit_t::descriptor,
                  test_values_u::attributes);

// The first row reuses a name from the parent's table with another type and offset and without a
// domain. The parent's row stays in its own table as UAT_FLOAT with the range from -1 to 1, so the
// two must not be confused when looking up by name.
inline const unit_attribute_t test_derived_u::attributes[] = {
    {&test_derived_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_derived_u, hiding_value), UAT_INT,
     nullptr, "float_value"},
    {&test_derived_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_derived_u, level), UAT_U32, nullptr,
     "level"},
    {&test_derived_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_derived_u::descriptor =
    unit_describe("test_derived", "test_derived_u", &unit_create<test_derived_u>,
                  &test_values_u::descriptor, test_derived_u::attributes);

inline const unit_attribute_t test_leaf_u::attributes[] = {
    {&test_leaf_u::descriptor, 0, UAT_END, nullptr, ""},
};
// Has its own create function although it adds no attributes: the parent's would build a
// test_derived_u.
inline const unit_descriptor_t test_leaf_u::descriptor =
    unit_describe("test_leaf", "test_leaf_u", &unit_create<test_leaf_u>,
                  &test_derived_u::descriptor, test_leaf_u::attributes);

inline const unit_attribute_t test_abstract_u::attributes[] = {
    {&test_abstract_u::descriptor, 0, UAT_END, nullptr, ""},
};
// The nullptr stands where the other classes give their create function, so there is nothing to
// build a unit of this class with. It is registered like the others all the same.
inline const unit_descriptor_t test_abstract_u::descriptor = unit_describe(
    "test_abstract", "test_abstract_u", nullptr, &unit_t::descriptor, test_abstract_u::attributes);

// A parent stands before the classes derived from it: test_values, test_derived, test_leaf. The
// loop below goes through the list in this order for registering and for unregistering alike.
inline const unit_descriptor_t* const test_unit_classes[] = {
    &test_bare_u::descriptor, &test_values_u::descriptor,   &test_derived_u::descriptor,
    &test_leaf_u::descriptor, &test_abstract_u::descriptor,
};

// The family's module init: registers (phase 0) or unregisters (phase 1) every class in the
// default unit system's bank; true when every class was applied.
inline bool test_units_init(int32_t phase) {
    reg_phase_t reg(phase);
    bool ok = true;
    for (const unit_descriptor_t* d : test_unit_classes) {
        // The call stands on the left of && on purpose. Written as ok && reg.apply_unit_type(d),
        // the first failure would skip the classes after it; this way they are still applied and
        // the result stays false.
        ok = reg.apply_unit_type(d) && ok;
    }
    return ok;
}

} // namespace kelvo
