/*
 * Exercises the typed attribute functions of a unit: setting, reading, appending, sizing,
 * reserving and checking values through attribute records instead of named members. A record found
 * by name supplies the owning class, the memory offset, a type code and a domain, and a call
 * succeeds when the unit's class and the C++ type of the value both suit that record. The storing
 * calls answer true or false and ignore domains, while unit_attr_check stores nothing and answers
 * with the reason for a refusal. The fixture gives each test a fresh unit, so values and array
 * sizes do not carry over between tests. The last tests cover enumeration lookups and plane
 * helpers, which need no unit.
 */
#include "unit_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kelvo {
namespace {

// Searches from the descriptor of test_values_u, so a record that hides a name in a derived class
// is not found here. A misspelt name records a failure showing that name, but the test goes on
// with a null pointer.
const unit_attribute_t* attr(const char* name) {
    const unit_attribute_t* a = unit_descriptor_t::find_attribute(&test_values_u::descriptor, name);
    EXPECT_NE(a, nullptr) << name;
    return a;
}

// Compares memory rather than values, which serves types without operator== and is stricter for
// floats: 0.0f and -0.0f differ here, while two NaNs with equal bits match. Padding bytes would
// count too.
template <typename T>
bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The member order matters: world is built first because it creates the unit, and it is destroyed
// last, so hold lets go of the unit while its system still exists.
class UnitAttributeAccessTest : public testing::Test {
  protected:
    // Both members refer to one unit: u gives typed access to its fields, and hold owns it for the
    // length of the test.
    UnitAttributeAccessTest()
        : u(static_cast<test_values_u*>(world.system.create_unit(&test_values_u::descriptor))),
          hold(u) {}

    // Sets, reads back, appends and reads elements of one value type through its scalar and
    // array attributes, and makes sure neither takes the other's operations.
    template <typename T>
    void expect_round_trip(const char* scalar, const char* array, const T& a, const T& b) {
        // The same lines run for many types, so the attribute name in the trace tells which call
        // failed.
        SCOPED_TRACE(scalar);
        const unit_attribute_t* s = attr(scalar);
        const unit_attribute_t* arr = attr(array);
        T out{};
        EXPECT_TRUE(unit_attr_set_scalar(u, s, a));
        // Looks at the raw bytes at the record's offset, so a setter and a getter that were wrong
        // in the same way could not hide each other's error.
        EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(u) + s->offset, &a, sizeof(T)), 0);
        EXPECT_TRUE(unit_attr_get_scalar(u, s, out));
        EXPECT_TRUE(same_bytes(out, a));

        // The size of 2 expected below relies on the array being empty here, so an array name can
        // be used once per test.
        EXPECT_TRUE(unit_attr_append(u, arr, a));
        EXPECT_TRUE(unit_attr_append(u, arr, b));
        uint32_t size = 0;
        EXPECT_TRUE(unit_attr_get_size(u, arr, size));
        EXPECT_EQ(size, 2u);
        // The scalar read left a in out, so element 1 is read first: out has to change to b and
        // then back to a, which a getter that writes nothing could not pass.
        EXPECT_TRUE(unit_attr_get_element(u, arr, 1, out));
        EXPECT_TRUE(same_bytes(out, b));
        EXPECT_TRUE(unit_attr_get_element(u, arr, 0, out));
        EXPECT_TRUE(same_bytes(out, a));
        // Index 2 equals the size, the first index that is out of bounds.
        EXPECT_FALSE(unit_attr_get_element(u, arr, 2, out));

        // The value type is right in these five calls, so the refusal comes from the shape alone:
        // a scalar call on an array record, or an array call on a scalar record.
        EXPECT_FALSE(unit_attr_set_scalar(u, arr, a));
        EXPECT_FALSE(unit_attr_get_scalar(u, arr, out));
        EXPECT_FALSE(unit_attr_append(u, s, a));
        EXPECT_FALSE(unit_attr_get_element(u, s, 0, out));
        EXPECT_FALSE(unit_attr_get_size(u, s, size));
        // A text attribute is a scalar too, so here the shape fits and the value type has to cause
        // the refusal.
        const unit_attribute_t* text = attr("string_value");
        EXPECT_FALSE(unit_attr_set_scalar(u, text, a));
        EXPECT_FALSE(unit_attr_get_scalar(u, text, out));
    }

    test_unit_system_t world;
    test_values_u* u;
    owner_ptr_t<unit_base_t> hold;
};

TEST_F(UnitAttributeAccessTest, PlainValuesRoundTripThroughTheirCodes) {
    mat4_t m1, m2;
    m1.set_diagonal(2);
    m2.set_diagonal(-1);
    expect_round_trip<float>("float_value", "float_array", 0.25f, -3.5f);
    expect_round_trip<vec2_t>("float2_value", "float2_array", {1, 2}, {3, 4});
    expect_round_trip<vec3_t>("float3_value", "float3_array", {1, 2, 3}, {4, 5, 6});
    expect_round_trip<vec4_t>("float4_value", "float4_array", {1, 2, 3, 4}, {5, 6, 7, 8});
    expect_round_trip<mat4_t>("float4x4_value", "float4x4_array", m1, m2);
    expect_round_trip<quat_t>("quaternion_value", "quaternion_array", {1, 0, 0, 0}, {0, 1, 0, 0});
    expect_round_trip<placement_t>("placement_value", "placement_array", {{1, 2, 3}, {1, 0, 0, 0}},
                                   {{4, 5, 6}, {0, 0, 1, 0}});
    expect_round_trip<placement_scale_t>("placement_scale_value", "placement_scale_array",
                                         {{1, 2, 3}, 2, {1, 0, 0, 0}},
                                         {{4, 5, 6}, 3, {0, 0, 1, 0}});
    expect_round_trip<placement_nonuniform_t>(
        "placement_nonuniform_value", "placement_nonuniform_array",
        {{1, 2, 3}, {1, 1, 2}, {1, 0, 0, 0}}, {{4, 5, 6}, {2, 2, 1}, {0, 0, 1, 0}});
    expect_round_trip<plane_t>("plane_value", "plane_array", {{0, 1, 0}, 2}, {{1, 0, 0}, -1});
    expect_round_trip<sphere_t>("sphere_value", "sphere_array", {{1, 2, 3}, 4}, {{0, 0, 0}, 1});
    expect_round_trip<aabox_t>("aabox_value", "aabox_array", {{0, 0, 0}, {1, 1, 1}},
                               {{-1, -2, -3}, {0, 0, 0}});
    expect_round_trip<bool>("bool_value", "bool_array", true, false);
    // The check tests give int_value a domain of 0 to 10, yet -7 is stored here. The setters do
    // not apply domains, so a caller who wants the limits has to ask unit_attr_check first.
    expect_round_trip<int32_t>("int_value", "int_array", -7, 9);
    // All ones, and the extremes on the next two lines, show that the top bits survive the trip
    // and that no such value is turned away as special.
    expect_round_trip<uint32_t>("u32_nonil_value", "u32_nonil_array", 0xFFFFFFFFu, 1u);
    expect_round_trip<int64_t>("s64_value", "s64_array", INT64_MIN, 5);
    expect_round_trip<uint64_t>("u64_value", "u64_array", UINT64_MAX, 5);
}

TEST_F(UnitAttributeAccessTest, TextsAreHeapStringsOrTokens) {
    string_heap_t out;
    // A heap string keeps capitals, blanks and the hyphen as given.
    EXPECT_TRUE(unit_attr_set_scalar(u, attr("string_value"), "Any Text-at all"));
    EXPECT_TRUE(unit_attr_get_scalar(u, attr("string_value"), out));
    EXPECT_STREQ(out.c_str(), "Any Text-at all");

    // A token is folded to lower case when stored, so it reads back different from what was passed
    // in.
    EXPECT_TRUE(unit_attr_set_scalar(u, attr("token_value"), "Bus_1"));
    EXPECT_TRUE(unit_attr_get_scalar(u, attr("token_value"), out));
    EXPECT_STREQ(out.c_str(), "bus_1");
    // The hyphen is not a token character. The refused call must leave the earlier token in place
    // rather than clear it.
    EXPECT_FALSE(unit_attr_set_scalar(u, attr("token_value"), "bus-1"));
    EXPECT_TRUE(unit_attr_get_scalar(u, attr("token_value"), out));
    EXPECT_STREQ(out.c_str(), "bus_1"); // unchanged

    EXPECT_TRUE(unit_attr_append(u, attr("string_array"), "first"));
    // An empty text is still an element: the array then holds two, which makes index 2 the first
    // one out of bounds.
    EXPECT_TRUE(unit_attr_append(u, attr("string_array"), ""));
    EXPECT_TRUE(unit_attr_get_element(u, attr("string_array"), 0, out));
    EXPECT_STREQ(out.c_str(), "first");
    EXPECT_FALSE(unit_attr_get_element(u, attr("string_array"), 2, out));
    EXPECT_EQ(u->string_array.count(), 2u);

    EXPECT_TRUE(unit_attr_append(u, attr("token_array"), "ABC"));
    // These 13 characters are too long for a token. The refused append must not leave an empty
    // element behind, so the count stays 1.
    EXPECT_FALSE(unit_attr_append(u, attr("token_array"), "thirteen_char"));
    EXPECT_EQ(u->token_array.count(), 1u);
    EXPECT_TRUE(unit_attr_get_element(u, attr("token_array"), 0, out));
    EXPECT_STREQ(out.c_str(), "abc");

    // Each text operation takes only its own codes.
    EXPECT_FALSE(unit_attr_append(u, attr("string_value"), "x"));
    EXPECT_FALSE(unit_attr_set_scalar(u, attr("string_array"), "x"));
    EXPECT_FALSE(unit_attr_get_scalar(u, attr("token_array"), out));
    // Text is not parsed into a number, even when it looks like one.
    EXPECT_FALSE(unit_attr_set_scalar(u, attr("float_value"), "1"));

    // A string that cannot take the text reports it.
    string_local_t<4> small;
    // string_value still holds the 15 characters set at the top of this test, more than this small
    // string can take.
    EXPECT_FALSE(unit_attr_get_scalar(u, attr("string_value"), small));
}

TEST_F(UnitAttributeAccessTest, IntegerViewsTakeExactlyTheirCodes) {
    // Which views (signed 32, unsigned 32, signed 64, unsigned 64) get and set each code; the
    // array codes follow their scalar codes for get_element and append.
    struct case_t {
        const char* scalar;
        const char* array;
        bool get[4];
        bool set[4];
    };
    // The rows follow two rules. Signedness has to match, and a value may move to a wider type but
    // not to a narrower one. So a 32-bit attribute can be read through the 64-bit view but not set
    // through it, and a 64-bit attribute can be set through the 32-bit view but not read through
    // it. Float and bool attributes take no integer view at all.
    const case_t cases[] = {
        {"int_value", "int_array", {1, 0, 1, 0}, {1, 0, 0, 0}},
        {"s32_value", "s32_array", {1, 0, 1, 0}, {1, 0, 0, 0}},
        {"enum_value", "enum_array", {1, 0, 1, 0}, {1, 0, 0, 0}},
        {"uint_value", "uint_array", {0, 1, 0, 1}, {0, 1, 0, 0}},
        {"u32_value", "u32_array", {0, 1, 0, 1}, {0, 1, 0, 0}},
        {"u32_nonil_value", "u32_nonil_array", {0, 1, 0, 1}, {0, 1, 0, 0}},
        {"s64_value", "s64_array", {0, 0, 1, 0}, {1, 0, 1, 0}},
        {"u64_value", "u64_array", {0, 0, 0, 1}, {0, 1, 0, 1}},
        {"float_value", "float_array", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"bool_value", "bool_array", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.scalar);
        const unit_attribute_t* s = attr(c.scalar);
        const unit_attribute_t* a = attr(c.array);
        // The value 1 fits every integer type, so a refusal below can come only from the type code
        // and not from the size of the number.
        int32_t s32 = 1;
        uint32_t u32 = 1;
        int64_t s64 = 1;
        uint64_t u64 = 1;
        EXPECT_EQ(unit_attr_set_scalar(u, s, s32), c.set[0]);
        EXPECT_EQ(unit_attr_set_scalar(u, s, u32), c.set[1]);
        EXPECT_EQ(unit_attr_set_scalar(u, s, s64), c.set[2]);
        EXPECT_EQ(unit_attr_set_scalar(u, s, u64), c.set[3]);
        EXPECT_EQ(unit_attr_get_scalar(u, s, s32), c.get[0]);
        EXPECT_EQ(unit_attr_get_scalar(u, s, u32), c.get[1]);
        EXPECT_EQ(unit_attr_get_scalar(u, s, s64), c.get[2]);
        EXPECT_EQ(unit_attr_get_scalar(u, s, u64), c.get[3]);

        EXPECT_EQ(unit_attr_append(u, a, s32), c.set[0]);
        EXPECT_EQ(unit_attr_append(u, a, u32), c.set[1]);
        EXPECT_EQ(unit_attr_append(u, a, s64), c.set[2]);
        EXPECT_EQ(unit_attr_append(u, a, u64), c.set[3]);
        // Each integer row has a view that appends, so element 0 exists and a false result means
        // the type was refused. For bool and float nothing was appended, and a read would fail on
        // the index whatever the type. The std::string makes this compare text instead of
        // addresses.
        if (std::string(c.scalar) != "bool_value" && std::string(c.scalar) != "float_value") {
            EXPECT_EQ(unit_attr_get_element(u, a, 0, s32), c.get[0]);
            EXPECT_EQ(unit_attr_get_element(u, a, 0, u32), c.get[1]);
            EXPECT_EQ(unit_attr_get_element(u, a, 0, s64), c.get[2]);
            EXPECT_EQ(unit_attr_get_element(u, a, 0, u64), c.get[3]);
        }
    }
}

TEST_F(UnitAttributeAccessTest, IntegerViewsWidenByTheirSign) {
    // -1 through the signed 32-bit view sets all 64 bits of a signed 64-bit attribute.
    EXPECT_TRUE(unit_attr_set_scalar(u, attr("s64_value"), int32_t(-1)));
    EXPECT_EQ(u->s64_value, -1);
    EXPECT_TRUE(unit_attr_append(u, attr("s64_array"), int32_t(-2)));
    EXPECT_EQ(u->s64_array[0], -2);
    // 0xFFFFFFFF through the unsigned 32-bit view stays 0xFFFFFFFF in 64 bits.
    EXPECT_TRUE(unit_attr_set_scalar(u, attr("u64_value"), 0xFFFFFFFFu));
    EXPECT_EQ(u->u64_value, 0xFFFFFFFFu);

    // The members are written directly, so what follows tests the widening of the getters without
    // help from the setters.
    u->int_value = -7;
    u->uint_value = 0xFFFFFFFF;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    EXPECT_TRUE(unit_attr_get_scalar(u, attr("int_value"), s64));
    EXPECT_EQ(s64, -7);
    EXPECT_TRUE(unit_attr_get_scalar(u, attr("uint_value"), u64));
    EXPECT_EQ(u64, 4294967295u); // not the 64-bit nil
    // The top bit is set, so widening by sign would give 0xFFFFFFFF80000000 instead of the plain
    // value.
    u->u32_array.prepend_copy(0, 0x80000000u);
    EXPECT_TRUE(unit_attr_get_element(u, attr("u32_array"), 0, u64));
    EXPECT_EQ(u64, 0x80000000u);
}

TEST_F(UnitAttributeAccessTest, ClassTestComesFirst) {
    test_bare_u* bare =
        static_cast<test_bare_u*>(world.system.create_unit(&test_bare_u::descriptor));
    owner_ptr_t<unit_base_t> hold_bare(bare);
    const unit_attribute_t* f = attr("float_value");
    float out = 0;

    // Each of these calls has one thing wrong, and each gets its own answer. The boolean calls
    // further down fold the same three cases into false.
    EXPECT_EQ(unit_attr_check(nullptr, f, 0.0f), UAC_NO_UNIT);
    EXPECT_EQ(unit_attr_check(u, nullptr, 0.0f), UAC_NO_ATTRIBUTE);
    // The record's offset has a meaning only inside test_values_u and classes derived from it, and
    // bare is neither.
    EXPECT_EQ(unit_attr_check(bare, f, 0.0f), UAC_FOREIGN_ATTRIBUTE);
    EXPECT_FALSE(unit_attr_get_scalar(bare, f, out));
    EXPECT_FALSE(unit_attr_set_scalar(bare, f, 1.0f));
    EXPECT_FALSE(unit_attr_get_scalar(nullptr, f, out));
    EXPECT_FALSE(unit_attr_get_scalar(u, nullptr, out));

    // Inherited attributes are reached from derived classes, and the hiding one is a different
    // record of another type.
    unit_base_t* leaf = world.system.create_unit(&test_leaf_u::descriptor);
    owner_ptr_t<unit_base_t> hold_leaf(leaf);
    EXPECT_TRUE(unit_attr_set_scalar(leaf, f, 0.5f));
    EXPECT_EQ(static_cast<test_leaf_u*>(leaf)->float_value, 0.5f);
    // The search starts at the leaf's own class, so it meets the hiding record before the
    // inherited one that f points to.
    const unit_attribute_t* hiding =
        unit_descriptor_t::find_attribute(leaf->get_descriptor(), "float_value");
    EXPECT_EQ(unit_attr_check(leaf, hiding, 0.5f), UAC_WRONG_TYPE);
    // Inheritance works in one direction: a base unit does not have the attributes of a derived
    // class. The value has a different type from the line above, but the class answer is what
    // comes back.
    EXPECT_EQ(unit_attr_check(u, hiding, int32_t(1)), UAC_FOREIGN_ATTRIBUTE);

    // A proxy stands in for every class as a value, but holds no attribute of any: reading one
    // would reach past its memory.
    unit_base_t* proxy = world.system.create_unit(unit_proxy_descriptor());
    owner_ptr_t<unit_base_t> hold_proxy(proxy);
    EXPECT_EQ(unit_attr_check(proxy, f, 0.0f), UAC_FOREIGN_ATTRIBUTE);
    EXPECT_FALSE(unit_attr_get_scalar(proxy, f, out));
    // Null is a value that a link accepts, so this refusal comes from the class of the proxy and
    // not from the pointer passed.
    EXPECT_FALSE(unit_attr_append(proxy, attr("link_array"), nullptr));
    uint32_t size;
    EXPECT_FALSE(unit_attr_get_size(proxy, attr("link_array"), size));
}

TEST_F(UnitAttributeAccessTest, IntegerChecks) {
    constexpr int64_t NIL = -1; // all 64 bits set
    const int64_t two31 = int64_t(1) << 31;
    const int64_t two32 = int64_t(1) << 32;
    const int64_t two40 = int64_t(1) << 40;
    struct case_t {
        const char* name;
        int64_t value;
        unit_attr_check_t expected;
    };
    // OUT_OF_RANGE means the stored type cannot hold the value, BELOW_MINIMUM and ABOVE_MAXIMUM
    // mean it fits but breaks the domain: for int_value, 11 is above the maximum while 2^31 is out
    // of range. With nil, the 64-bit -1 stands for the 32-bit 0xFFFFFFFF, which passes, while -2
    // has no such meaning. The range is judged before narrowing: 2^32 + 2 has the valid item 2 in
    // its low 32 bits and is still refused.
    const case_t cases[] = {
        // signed 32, domain 0 to 10
        {"int_value", 0, UAC_OK},
        {"int_value", 10, UAC_OK},
        {"int_value", -1, UAC_BELOW_MINIMUM},
        {"int_value", 11, UAC_ABOVE_MAXIMUM},
        {"int_array", -1, UAC_BELOW_MINIMUM},
        {"int_value", two31, UAC_OUT_OF_RANGE},
        {"int_value", -two31 - 1, UAC_OUT_OF_RANGE},
        {"s32_value", -two31, UAC_OK},
        {"s32_value", two31, UAC_OUT_OF_RANGE},
        // unsigned 32 with nil, domain 1 to 0xFFFFFFFF
        {"uint_value", 0, UAC_BELOW_MINIMUM},
        {"uint_value", NIL, UAC_OK},
        {"uint_value", 0xFFFFFFFF, UAC_OK},
        {"uint_value", two32, UAC_OUT_OF_RANGE},
        {"uint_value", -2, UAC_OUT_OF_RANGE},
        {"u32_value", NIL, UAC_OK},
        {"u32_array", two32, UAC_OUT_OF_RANGE},
        // unsigned 32 without nil
        {"u32_nonil_value", NIL, UAC_OUT_OF_RANGE},
        {"u32_nonil_value", 0xFFFFFFFF, UAC_OK},
        {"u32_nonil_array", two32, UAC_OUT_OF_RANGE},
        // signed 64, domain -2^40 to 2^40
        {"s64_value", two40, UAC_OK},
        {"s64_value", two40 + 1, UAC_ABOVE_MAXIMUM},
        {"s64_array", -two40 - 1, UAC_BELOW_MINIMUM},
        // unsigned 64, domain 0 to 2^40: all ones compares as the largest value
        {"u64_value", two40, UAC_OK},
        {"u64_value", two40 + 1, UAC_ABOVE_MAXIMUM},
        {"u64_value", NIL, UAC_ABOVE_MAXIMUM},
        // enumeration {0, 1, 2, 3}
        {"enum_value", 3, UAC_OK},
        {"enum_array", 0, UAC_OK},
        {"enum_value", 4, UAC_NOT_IN_DOMAIN},
        {"enum_value", -1, UAC_NOT_IN_DOMAIN},
        {"enum_value", two32 + 2, UAC_OUT_OF_RANGE},
        // not integers
        {"float_value", 0, UAC_WRONG_TYPE},
        {"bool_value", 0, UAC_WRONG_TYPE},
        {"string_value", 0, UAC_WRONG_TYPE},
    };
    for (const case_t& c : cases) {
        // Names repeat in the table, so the value is needed to tell the rows apart.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        EXPECT_EQ(unit_attr_check(u, attr(c.name), c.value), c.expected);
    }
    // An unsigned 64-bit value above the signed range keeps its bits.
    EXPECT_EQ(unit_attr_check(u, attr("u64_value"), UINT64_MAX), UAC_ABOVE_MAXIMUM);

    // An enumeration without a domain refuses everything; one with a gap refuses the gap.
    const unit_enum_item_t gap_items[] = {{0, "a"}, {1, "b"}, {3, "c"}};
    // One table serves as both the by-value and the by-name list, because 0, 1, 3 and a, b, c rise
    // in the same order.
    const unit_enum_domain_t gap = {1, 3, gap_items, gap_items};
    const unit_attribute_t* e = attr("enum_value");
    // These records copy the owner, offset and type of enum_value and change only the domain, so a
    // different answer can come from nothing else.
    const unit_attribute_t with_gap = {e->owner, e->offset, e->type, &gap, "enum_value"};
    const unit_attribute_t without = {e->owner, e->offset, e->type, nullptr, "enum_value"};
    EXPECT_EQ(unit_attr_check(u, &with_gap, int32_t(2)), UAC_NOT_IN_DOMAIN);
    EXPECT_EQ(unit_attr_check(u, &with_gap, int32_t(3)), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, &without, int32_t(0)), UAC_NOT_IN_DOMAIN);
}

TEST_F(UnitAttributeAccessTest, FloatTextAndTypeChecks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bounds are -1 and 1, and a value equal to a bound passes.
    EXPECT_EQ(unit_attr_check(u, attr("float_value"), -1.0f), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("float_value"), -1.5f), UAC_BELOW_MINIMUM);
    EXPECT_EQ(unit_attr_check(u, attr("float_array"), 1.5f), UAC_ABOVE_MAXIMUM);
    // NaN compares neither below the minimum nor above the maximum, so it passes.
    EXPECT_EQ(unit_attr_check(u, attr("float_value"), nan), UAC_OK);
    // Components in order, each against its own bounds: the first failing one decides.
    EXPECT_EQ(unit_attr_check(u, attr("float2_value"), vec2_t{1, 2}), UAC_OK);
    // Both components are bad here. The 2 is too large for x, so that answer wins over the -1 in
    // y. On the line above, 2 was fine for y, which has bounds of its own.
    EXPECT_EQ(unit_attr_check(u, attr("float2_value"), vec2_t{2, -1}), UAC_ABOVE_MAXIMUM);
    EXPECT_EQ(unit_attr_check(u, attr("float2_array"), vec2_t{0.5f, -1}), UAC_BELOW_MINIMUM);
    EXPECT_EQ(unit_attr_check(u, attr("float3_value"), vec3_t{0, 0, 3.5f}), UAC_ABOVE_MAXIMUM);
    EXPECT_EQ(unit_attr_check(u, attr("float4_array"), vec4_t{0, 0, 0, -1}), UAC_BELOW_MINIMUM);
    EXPECT_EQ(unit_attr_check(u, attr("float4_value"), vec4_t{1, 2, 3, 4}), UAC_OK);
    // A single float is not spread over the components of a vector.
    EXPECT_EQ(unit_attr_check(u, attr("float3_value"), 0.0f), UAC_WRONG_TYPE);
    EXPECT_EQ(unit_attr_check(u, attr("int_value"), 0.0f), UAC_WRONG_TYPE);

    // Exactly 16 characters pass and 17 do not, for the scalar and for each element of the array.
    EXPECT_EQ(unit_attr_check(u, attr("string_value"), "sixteen_chars_ok"), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("string_value"), "seventeen_chars_x"), UAC_TOO_LONG);
    EXPECT_EQ(unit_attr_check(u, attr("string_array"), "seventeen_chars_x"), UAC_TOO_LONG);
    EXPECT_EQ(unit_attr_check(u, attr("token_value"), "Bus_Stop_12"), UAC_OK);
    // This one is short enough and fails on the hyphen; the next has valid letters and fails on
    // its 13 characters.
    EXPECT_EQ(unit_attr_check(u, attr("token_array"), "bus-stop"), UAC_NOT_A_TOKEN);
    EXPECT_EQ(unit_attr_check(u, attr("token_value"), "abcdefghijklm"), UAC_NOT_A_TOKEN);
    EXPECT_EQ(unit_attr_check(u, attr("float_value"), "1.0"), UAC_WRONG_TYPE);

    // Default values will do here, since the answer turns on whether the type matches. An array
    // record is checked against the value of one element.
    EXPECT_EQ(unit_attr_check(u, attr("placement_array"), placement_t{}), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("placement_scale_value"), placement_scale_t{}), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("placement_nonuniform_value"), placement_nonuniform_t{}),
              UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("plane_array"), plane_t{}), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("sphere_value"), sphere_t{}), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("aabox_value"), aabox_t{}), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("placement_value"), plane_t{}), UAC_WRONG_TYPE);
    EXPECT_EQ(unit_attr_check(u, attr("sphere_value"), aabox_t{}), UAC_WRONG_TYPE);
}

TEST_F(UnitAttributeAccessTest, PointerChecks) {
    unit_base_t* bare = world.system.create_unit(&test_bare_u::descriptor);
    unit_base_t* leaf = world.system.create_unit(&test_leaf_u::descriptor);
    unit_base_t* proxy = world.system.create_unit(unit_proxy_descriptor());
    owner_ptr_t<unit_base_t> hold[] = {owner_ptr_t<unit_base_t>(bare),
                                       owner_ptr_t<unit_base_t>(leaf),
                                       owner_ptr_t<unit_base_t>(proxy)};

    // Owners take any unit; links only test_values units (a proxy passes for any class).
    EXPECT_EQ(unit_attr_check(u, attr("owner_value"), bare), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("owner_array"), nullptr), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("link_value"), bare), UAC_WRONG_TARGET);
    EXPECT_EQ(unit_attr_check(u, attr("link_array"), bare), UAC_WRONG_TARGET);
    EXPECT_EQ(unit_attr_check(u, attr("link_value"), leaf), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("link_value"), proxy), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("link_value"), nullptr), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, attr("float_value"), bare), UAC_WRONG_TYPE);

    // The null class lifts the limit on targets and the true forbids null pointers. That is why
    // bare passes below although link_value itself refuses it: the limit sits in the domain, not
    // in the type code.
    const unit_ptr_domain_t required = {nullptr, true};
    const unit_attribute_t* l = attr("link_value");
    const unit_attribute_t not_null = {l->owner, l->offset, l->type, &required, "link_value"};
    const unit_attribute_t any = {l->owner, l->offset, l->type, nullptr, "link_value"};
    EXPECT_EQ(unit_attr_check(u, &not_null, nullptr), UAC_NULL_NOT_ALLOWED);
    EXPECT_EQ(unit_attr_check(u, &not_null, bare), UAC_OK);
    EXPECT_EQ(unit_attr_check(u, &any, bare), UAC_OK);
}

TEST_F(UnitAttributeAccessTest, PointersCountAndOwnTheirUnits) {
    unit_base_t* a = world.system.create_unit(&test_bare_u::descriptor);
    unit_base_t* b = world.system.create_unit(&test_bare_u::descriptor);
    unit_base_t* out = nullptr;

    // Owners take ownership; a new unit destroys and releases the old one.
    const unit_attribute_t* owner = attr("owner_value");
    EXPECT_TRUE(unit_attr_set_scalar(u, owner, a));
    // Setting the unit that is already held must change nothing. Releasing the old pointer first
    // would destroy the very unit being stored, and counting it again would leave 2.
    EXPECT_TRUE(unit_attr_set_scalar(u, owner, a));
    EXPECT_EQ(a->ref_count, 1);
    EXPECT_TRUE(a->flags & UNIT_FLAG_OWNED);
    EXPECT_TRUE(unit_attr_set_scalar(u, owner, b));
    EXPECT_FALSE(a->is_alive());
    EXPECT_EQ(a->ref_count, 0);
    EXPECT_TRUE(unit_attr_get_scalar(u, owner, out));
    EXPECT_EQ(out, b);

    // Links count; the getter hands the stored pointer out even once its unit is dead.
    unit_base_t* x = world.system.create_unit(&test_values_u::descriptor);
    // This link keeps x readable after the attribute drops it, and it accounts for one of the two
    // references counted below.
    link_ptr_t<unit_base_t> keep(x);
    const unit_attribute_t* link = attr("link_value");
    EXPECT_TRUE(unit_attr_set_scalar(u, link, x));
    EXPECT_EQ(x->ref_count, 2);
    x->destroy();
    EXPECT_TRUE(unit_attr_get_scalar(u, link, out));
    EXPECT_EQ(out, x);
    // Clearing the link gives back its one reference even though the unit is already dead, leaving
    // the one in keep.
    EXPECT_TRUE(unit_attr_set_scalar(u, link, nullptr));
    EXPECT_EQ(x->ref_count, 1);

    // Arrays: append and set elements by the same rules; indices are checked.
    unit_base_t* c = world.system.create_unit(&test_bare_u::descriptor);
    unit_base_t* d = world.system.create_unit(&test_bare_u::descriptor);
    const unit_attribute_t* owners = attr("owner_array");
    EXPECT_TRUE(unit_attr_append(u, owners, c));
    // A null takes up a place, so the array is now c, null, and index 1 can be filled with d.
    EXPECT_TRUE(unit_attr_append(u, owners, nullptr));
    EXPECT_TRUE(unit_attr_get_element(u, owners, 1, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(unit_attr_set_element(u, owners, 1, d));
    EXPECT_TRUE(d->flags & UNIT_FLAG_OWNED);
    // Setting at an index equal to the size fails; it does not append.
    EXPECT_FALSE(unit_attr_set_element(u, owners, 2, d));
    EXPECT_FALSE(unit_attr_get_element(u, owners, 2, out));
    // Clearing an owner element destroys its unit, just as replacing a scalar owner does.
    EXPECT_TRUE(unit_attr_set_element(u, owners, 0, nullptr));
    EXPECT_FALSE(c->is_alive());

    unit_base_t* y = world.system.create_unit(&test_values_u::descriptor);
    link_ptr_t<unit_base_t> keep_y(y);
    const unit_attribute_t* links = attr("link_array");
    EXPECT_TRUE(unit_attr_append(u, links, y));
    EXPECT_TRUE(unit_attr_append(u, links, y));
    // Before this line y has three references: keep_y and two elements. Clearing one element gives
    // back one and leaves the other element alone.
    EXPECT_TRUE(unit_attr_set_element(u, links, 0, nullptr));
    EXPECT_EQ(y->ref_count, 2);
    EXPECT_TRUE(unit_attr_get_element(u, links, 1, out));
    EXPECT_EQ(out, y);
    EXPECT_FALSE(unit_attr_set_element(u, links, 2, y));

    // Pointer operations take only pointer codes of their own shape.
    EXPECT_FALSE(unit_attr_set_scalar(u, owners, a));
    EXPECT_FALSE(unit_attr_append(u, link, y));
    EXPECT_FALSE(unit_attr_set_element(u, link, 0, y));
    EXPECT_FALSE(unit_attr_get_scalar(u, attr("float_value"), out));
}

TEST_F(UnitAttributeAccessTest, SizesAndCapacity) {
    const unit_attribute_t* floats = attr("float_array");
    // Starts at a wrong value, so the 0 expected below must have been written by the call.
    uint32_t size = 7;
    EXPECT_TRUE(unit_attr_get_size(u, floats, size));
    EXPECT_EQ(size, 0u);
    // The request is a lower limit: the array may reserve more than 10, and its size does not
    // matter here.
    EXPECT_TRUE(unit_attr_request_capacity(u, floats, 10));
    EXPECT_GE(u->float_array.capacity(), 10u);

    // More than an array can ever hold: still true; the appends that follow report failures.
    const uint32_t capacity = u->float_array.capacity();
    // True therefore means that the attribute is an array, not that the room was obtained. The
    // unchanged capacity shows that nothing was reserved.
    EXPECT_TRUE(unit_attr_request_capacity(u, floats, 0xFFFFFFFF));
    EXPECT_EQ(u->float_array.capacity(), capacity);

    EXPECT_TRUE(unit_attr_request_capacity(u, attr("string_array"), 3));
    EXPECT_TRUE(unit_attr_request_capacity(u, attr("link_array"), 3));
    EXPECT_FALSE(unit_attr_request_capacity(u, attr("float_value"), 3));
    EXPECT_FALSE(unit_attr_get_size(u, attr("owner_value"), size));
}

TEST(UnitEnumTest, Lookups) {
    // Returns a pointer to the name, so that null can mean the value is not in the domain. The
    // assertion stops the test before a null would be read through.
    const char* const* name = unit_enum_find_by_value(&test_enum_domain, 2);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(*name, "radio");
    EXPECT_EQ(unit_enum_find_by_value(&test_enum_domain, 4), nullptr);
    EXPECT_EQ(unit_enum_find_by_value(&test_enum_domain, -1), nullptr);
    EXPECT_EQ(unit_enum_find_by_value(nullptr, 0), nullptr);

    struct case_t {
        const char* name;
        bool found;
        int32_t value;
    };
    // The misses probe the edges of a name search: another case, an empty name, a near neighbour
    // of menu, a name after the last one, and a longer name that begins with a valid one.
    const case_t cases[] = {{"radio", true, 2},  {"check", true, 1},  {"menu", true, 3},
                            {"normal", true, 0}, {"Radio", false, 0}, {"", false, 0},
                            {"mend", false, 0},  {"zzz", false, 0},   {"radios", false, 0}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // No item has the value -99, so finding it still there shows that a failed lookup leaves
        // the output alone.
        int32_t value = -99;
        EXPECT_EQ(unit_enum_find_by_name(&test_enum_domain, c.name, &value), c.found);
        EXPECT_EQ(value, c.found ? c.value : -99);
    }
    // The output pointer may be null when the caller wants to know just whether the name exists.
    EXPECT_TRUE(unit_enum_find_by_name(&test_enum_domain, "menu", nullptr));
    // The tables are full but the count is 0. The count decides, so radio is not found although
    // its entry is there.
    const unit_enum_domain_t empty = {1, 0, test_enum_by_value, test_enum_by_name};
    EXPECT_FALSE(unit_enum_find_by_name(&empty, "radio", nullptr));
    EXPECT_EQ(unit_enum_find_by_value(&empty, 0), nullptr);
    EXPECT_FALSE(unit_enum_find_by_name(nullptr, "radio", nullptr));
}

TEST(UnitPlaneTest, BuildAndNormalise) {
    plane_t p;
    // The normal is kept at its given length, and d is minus its dot product with the point: -(0*1
    // + 2*3 + 0*5) = -6.
    unit_plane_from_normal_point({0, 2, 0}, {1, 3, 5}, p);
    EXPECT_TRUE(same_bytes(p, plane_t{{0, 2, 0}, -6}));

    // A normal this short is refused, and the plane has to come back with its bits unchanged, d
    // included.
    plane_t tiny = {{0.001f, 0, 0}, 5};
    EXPECT_FALSE(unit_plane_normalize(tiny));
    EXPECT_TRUE(same_bytes(tiny, plane_t{{0.001f, 0, 0}, 5}));

    // The normal has length 5, as 9 + 16 = 25. Dividing d by it as well, 10 / 5 = 2, keeps the
    // plane in the same place.
    plane_t q = {{0, 3, 4}, 10};
    EXPECT_TRUE(unit_plane_normalize(q));
    // 1 / 5 in single precision: a few units in the last place.
    EXPECT_NEAR(q.normal.y, 0.6f, 1e-6f);
    EXPECT_NEAR(q.normal.z, 0.8f, 1e-6f);
    EXPECT_NEAR(q.d, 2.0f, 1e-6f);
    // Scaling zero gives exactly zero, so this component needs no tolerance.
    EXPECT_EQ(q.normal.x, 0.0f);
}

} // namespace
} // namespace kelvo
