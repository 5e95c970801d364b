/*
 * Checks the life cycle of a unit apart from the handling of its values: creation, destroy, and
 * clone with its failures. The fixture installs recording operations in place of the real ones, so
 * destroy and clone walk the attribute tables but only note the class levels they visit. Tests
 * read that order from visited_levels and can make a clone fail by setting failing_level. Both are
 * globals, so the fixture resets them before each test.
 */
#include "unit_test_support.h"
#include "units/unit_attribute_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Attribute operations that record which class level they were called for, and fail the copy
// at one chosen level.
std::vector<std::string> visited_levels;
// Null lets every copy succeed, since each attribute names an owner.
const unit_descriptor_t* failing_level;

// Adds a level only when it differs from the last one noted, so a table with many attributes
// appears once and the list shows the order of the levels.
void note_level(const unit_attribute_t* attribute) {
    const char* name = attribute->owner->type_name;
    if (visited_levels.empty() || visited_levels.back() != name) {
        visited_levels.push_back(name);
    }
}
void recording_destroy(unit_base_t*, const unit_attribute_t* attribute) {
    note_level(attribute);
}
bool recording_clone(const unit_base_t*, const unit_attribute_t* attribute, unit_base_t*) {
    note_level(attribute);
    // False at the first attribute of the chosen level; levels visited earlier have been copied by
    // then.
    return attribute->owner != failing_level;
}
const unit_attribute_ops_t recording_ops = {&recording_destroy, &recording_clone};

class UnitBaseTest : public testing::Test {
  protected:
    UnitBaseTest() {
        visited_levels.clear();
        failing_level = nullptr;
        unit_attribute_ops_install(&recording_ops);
    }
    // The operations are installed globally, so they must not stay behind for tests that need real
    // ones.
    ~UnitBaseTest() override { unit_attribute_ops_install(nullptr); }

    test_unit_system_t world;
};

TEST_F(UnitBaseTest, CreatedUnitIsAliveUnreferencedAndStamped) {
    unit_system_t second(&world.bank);
    ASSERT_EQ(second.index, 1u);
    unit_base_t* bare = second.create_unit("test_bare");
    unit_base_t* named = world.system.create_unit("test_values");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(named, nullptr);

    // The alive bit 0x80 plus the index of the system, 1 for second. The other unit belongs to the
    // first system, index 0, and shows just 0x80.
    EXPECT_EQ(bare->flags, 0x81);
    EXPECT_EQ(named->flags, 0x80);
    EXPECT_EQ(bare->ref_count, 0);
    EXPECT_TRUE(bare->is_unnamed_type());
    EXPECT_FALSE(named->is_unnamed_type());
    EXPECT_TRUE(named->is_nameless());
    EXPECT_EQ(named->get_descriptor(), &test_values_u::descriptor);
    EXPECT_TRUE(named->is_kind_of(&unit_t::descriptor));
    EXPECT_FALSE(bare->is_kind_of(&unit_t::descriptor));

    unit_delete(bare, &second);
    unit_delete(named, &world.system);
}

TEST_F(UnitBaseTest, DestroyEndsLifeButKeepsMemoryCountAndIndex) {
    auto* unit = static_cast<test_leaf_u*>(world.system.create_unit("test_leaf"));
    ASSERT_NE(unit, nullptr);
    unit->flags |= UNIT_FLAG_OWNED | UNIT_FLAG_VISITED;
    // Set by hand to show that destroy leaves the count alone. No pointer stands behind it, so it
    // goes back to 0 before the unit is deleted.
    unit->ref_count = 2;
    unit->name.value = 12345;

    unit->destroy();

    // Own table first, then the parents'; "test_leaf" and "unit" have empty tables.
    EXPECT_EQ(visited_levels, (std::vector<std::string>{"test_derived", "test_values"}));
    // The alive and owned bits are cleared; the visited bit, which has nothing to do with life or
    // ownership, survives.
    EXPECT_EQ(unit->flags, UNIT_FLAG_VISITED);
    EXPECT_EQ(unit->ref_count, 2);
    EXPECT_EQ(unit->name.value, 12345 | TOKEN_DESTROYED_BIT);
    EXPECT_EQ(test_units_in_memory, 1);
    unit->ref_count = 0;
    unit_delete(unit, &world.system);
}

TEST_F(UnitBaseTest, CloneCopiesEveryLevelFromTheTopDown) {
    unit_system_t second(&world.bank);
    unit_base_t* unit = second.create_unit("test_leaf");
    ASSERT_NE(unit, nullptr);
    unit->flags |= UNIT_FLAG_OWNED;

    unit_base_t* copy = unit->clone();

    ASSERT_NE(copy, nullptr);
    // The reverse of the order in destroy: the parent's level is copied before that of the class
    // derived from it.
    EXPECT_EQ(visited_levels, (std::vector<std::string>{"test_values", "test_derived"}));
    EXPECT_EQ(copy->get_descriptor(), &test_leaf_u::descriptor);
    // A fresh unit of the same system: alive, unowned, unreferenced.
    EXPECT_EQ(copy->flags, 0x81);
    EXPECT_EQ(copy->ref_count, 0);
    unit_delete(copy, &second);
    unit_delete(unit, &second);
}

TEST_F(UnitBaseTest, FailedCloneIsDeletedAtOnce) {
    test_unit_messages_t messages;
    unit_base_t* unit = world.system.create_unit("test_leaf");
    ASSERT_NE(unit, nullptr);
    // The level above, test_values, is copied first, so the failure hits a copy that is already
    // partly made.
    failing_level = &test_derived_u::descriptor;

    EXPECT_EQ(unit->clone(), nullptr);

    // The half-made copy is neither left in memory nor queued.
    EXPECT_EQ(test_units_in_memory, 1);
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 1);
    ASSERT_EQ(messages.lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The unit has no name of its own, so the text goes
    // on with one made from its address, which cannot be spelled out here.
    EXPECT_EQ(messages.lines[0].rfind("3:[unit] Failed to clone the the attribute 'float_value' of "
                                      "unit '",
                                      0),
              0u);
    EXPECT_NE(messages.lines[0].find("(type 'test_leaf')."), std::string::npos);
    unit_delete(unit, &world.system);
}

TEST_F(UnitBaseTest, CloneOfAbstractClassStops) {
    // Constructed directly on the stack, without the unit system; the death check runs in a child
    // process, so this unit is cleaned up as usual.
    test_abstract_u unit(&world.system);
    EXPECT_DEATH(unit.clone(), "Can not clone instance of abstract class test_abstract_u\\.");
}

} // namespace
} // namespace kelvo
