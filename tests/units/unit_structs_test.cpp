/*
 * Checks the static descriptions of unit classes: the type id, the links to parent classes and the
 * attribute tables. A descriptor points to its parent and to a table of records closed by one of
 * type UAT_END; attribute lookup climbs the parent links, nearest class first, and the derivation
 * test follows the same chain. An attribute record gives its member's offset from the unit_base_t
 * part of an object, which is how a value is reached by name. Only the offset test needs a unit
 * system.
 */
#include "unit_test_support.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(UnitStructsTest, TypeIdIsTheHashOfTheClassName) {
    // Expected values computed independently: h = h * 31 + c over the bytes, 32-bit wrapping.
    struct case_t {
        const char* name;
        uint32_t hash;
    };
    const case_t cases[] = {{"unit_base_t", 879085985u},
                            {"unit_t", 3454440569u},
                            {"unit_proxy_u", 1505603369u},
                            {"dx9_resource_u", 2940533470u},
                            {"", 0u}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unit_type_name_hash(c.name), c.hash);
    }
    // The id comes from the C++ class name with its suffix, unlike type_name, which is "unit_base"
    // for the same class.
    EXPECT_EQ(unit_base_t::descriptor.type_id, 879085985u);
    EXPECT_EQ(unit_t::descriptor.type_id, 3454440569u);
    EXPECT_EQ(test_values_u::descriptor.type_id, unit_type_name_hash("test_values_u"));
}

TEST(UnitStructsTest, RootDescriptors) {
    EXPECT_STREQ(unit_base_t::descriptor.type_name, "unit_base");
    EXPECT_EQ(unit_base_t::descriptor.parent, nullptr);
    EXPECT_STREQ(unit_t::descriptor.type_name, "unit");
    EXPECT_EQ(unit_t::descriptor.parent, &unit_base_t::descriptor);
    // unit_t adds no attributes of its own: its first record is already the end record.
    EXPECT_EQ(unit_t::descriptor.attributes[0].type, UAT_END);
    EXPECT_EQ(test_abstract_u::descriptor.create, nullptr);
    EXPECT_EQ(test_abstract_u::descriptor.destroy, nullptr);
}

TEST(UnitStructsTest, FindAttributeWalksTheClassChain) {
    const unit_descriptor_t* leaf = &test_leaf_u::descriptor;
    // The leaf's own table is empty: the search goes on with its parents.
    const unit_attribute_t* level = unit_descriptor_t::find_attribute(leaf, "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->owner, &test_derived_u::descriptor);
    // A name declared by a class and its parent yields the class's record.
    const unit_attribute_t* hiding = unit_descriptor_t::find_attribute(leaf, "float_value");
    ASSERT_NE(hiding, nullptr);
    EXPECT_EQ(hiding->owner, &test_derived_u::descriptor);
    EXPECT_EQ(hiding->type, UAT_INT);
    const unit_attribute_t* hidden =
        unit_descriptor_t::find_attribute(&test_values_u::descriptor, "float_value");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->type, UAT_FLOAT);
    // Case-sensitive; unknown names and the end record's "" are not found.
    EXPECT_EQ(unit_descriptor_t::find_attribute(leaf, "Level"), nullptr);
    EXPECT_EQ(unit_descriptor_t::find_attribute(leaf, "nothing"), nullptr);
    // The end record carries this very name, so the search must stop on its type before comparing
    // names.
    EXPECT_EQ(unit_descriptor_t::find_attribute(leaf, ""), nullptr);
}

TEST(UnitStructsTest, EveryTypeCodeHasOneAttributeAtItsMemberOffset) {
    const unit_attribute_t* table = test_values_u::attributes;
    uint32_t n = 0;
    for (; table[n].type != UAT_END; ++n) {
        // Codes run from 1 without gaps and the table lists them in order: entry 0 has code 1,
        // entry 1 has code 2. The loop therefore ends with n equal to the code of the last entry.
        EXPECT_EQ(table[n].type, n + 1) << table[n].name;
        EXPECT_EQ(table[n].owner, &test_values_u::descriptor);
    }
    EXPECT_EQ(n, uint32_t(UAT_LINK_PTR_ARRAY));
    EXPECT_STREQ(table[n].name, "");

    // Offsets reach the members from the unit_base_t part of a derived object.
    test_unit_system_t world;
    auto* unit =
        static_cast<test_derived_u*>(world.system.create_unit(&test_derived_u::descriptor));
    ASSERT_NE(unit, nullptr);
    unit->float3_value = {1.0f, 2.0f, 3.0f};
    // hiding_value is published under the name "float_value", which the parent uses for a float;
    // the lookup from the derived class must lead to this int32_t.
    unit->hiding_value = 77;
    unit_base_t* base = unit;
    auto at = [&](const char* name, const unit_descriptor_t* d) {
        // The offset is added to the address of the unit_base_t part, not of the derived object.
        // Only names that exist may be passed, since the lookup result is dereferenced.
        return reinterpret_cast<char*>(base) + unit_descriptor_t::find_attribute(d, name)->offset;
    };
    EXPECT_EQ(reinterpret_cast<vec3_t*>(at("float3_value", &test_derived_u::descriptor))->z, 3.0f);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(at("float_value", &test_derived_u::descriptor)), 77);
    EXPECT_EQ(at("link_array", &test_values_u::descriptor),
              reinterpret_cast<char*>(&unit->link_array));
    // Nothing ever held this unit, so no flush would delete it.
    unit_delete(unit, &world.system);
}

TEST(UnitStructsTest, IsDerivedFrom) {
    struct case_t {
        const unit_descriptor_t* d;
        const unit_descriptor_t* base;
        bool derived;
    };
    // A class counts as derived from itself, the relation runs upwards only, and a null base gives
    // false. test_bare_u hangs under unit_base_t without passing through unit_t.
    const case_t cases[] = {
        {&test_leaf_u::descriptor, &test_leaf_u::descriptor, true},
        {&test_leaf_u::descriptor, &test_values_u::descriptor, true},
        {&test_leaf_u::descriptor, &unit_base_t::descriptor, true},
        {&test_bare_u::descriptor, &unit_base_t::descriptor, true},
        {&test_values_u::descriptor, &test_leaf_u::descriptor, false},
        {&test_bare_u::descriptor, &unit_t::descriptor, false},
        {&test_abstract_u::descriptor, &test_values_u::descriptor, false},
        {&test_values_u::descriptor, nullptr, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.d->type_name) + " / " + (c.base ? c.base->type_name : "null"));
        EXPECT_EQ(unit_descriptor_t::is_derived_from(c.d, c.base), c.derived);
    }
}

TEST(UnitStructsTest, AttrTypeIsArray) {
    struct case_t {
        unit_attr_type_t type;
        bool array;
    };
    const case_t cases[] = {{UAT_END, false},
                            {UAT_STRING, false},
                            {UAT_STRING_ARRAY, true},
                            {UAT_LINK_PTR, false},
                            {UAT_LINK_PTR_ARRAY, true},
                            {UAT_RESOURCE_TIE, false},
                            {UAT_RESOURCE_TIE_ARRAY, true}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(unit_attr_type_is_array(c.type), c.array);
    }
    // A value that is no known code stops the program instead of passing for a scalar.
    EXPECT_DEATH(unit_attr_type_is_array(unit_attr_type_t(53)),
                 "unit_attr_type_is_array\\(\\): Unknown type\\.");
}

} // namespace
} // namespace kelvo
