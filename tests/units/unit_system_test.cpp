/*
 * Checks the life of unit systems, the class bank, creation by name or descriptor, and the
 * deferred-destroy list. A system is built on a bank and takes an index in a global table;
 * creation by name finds its class in the bank. A unit whose reference count falls to zero goes on
 * a list shared by the systems, and unit_flush_deferred_destroy() deletes what is queued and still
 * unreferenced. A unit that was never held is not queued, so tests remove such units with
 * unit_delete().
 */
#include "unit_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo {
namespace {

TEST(UnitSystemTest, IndicesAreTheLowestFreeAndANinthSystemStops) {
    unit_bank_t bank;
    std::unique_ptr<unit_system_t> systems[8];
    for (uint32_t i = 0; i < 3; ++i) {
        systems[i] = std::make_unique<unit_system_t>(&bank);
        EXPECT_EQ(systems[i]->index, i);
        EXPECT_EQ(get_unit_system(i), systems[i].get());
    }
    // Frees index 1 between the taken 0 and 2; the next system must take it instead of 3.
    systems[1].reset();
    EXPECT_EQ(get_unit_system(1), nullptr);
    systems[1] = std::make_unique<unit_system_t>(&bank);
    EXPECT_EQ(systems[1]->index, 1u);

    for (uint32_t i = 3; i < 8; ++i) {
        systems[i] = std::make_unique<unit_system_t>(&bank);
    }
    EXPECT_EQ(systems[7]->index, 7u);
    // Eight systems hold the indices 0 to 7. The ninth is built in the child process of the death
    // check, so the table here is unchanged.
    EXPECT_DEATH(
        unit_system_t ninth(&bank),
        "unit_system_t::unit_system_t\\(.*\\): \\[unit\\] Can not create more unit systems "
        "- already UF_UNIT_SYTEMS_COUNT systems exist\\.");
}

TEST(UnitSystemTest, DestroyingTheDefaultSystemLeavesNone) {
    unit_bank_t bank;
    auto system = std::make_unique<unit_system_t>(&bank);
    EXPECT_EQ(get_default_unit_system(), nullptr); // a new system does not make itself default
    set_default_unit_system(system.get());
    EXPECT_EQ(get_default_unit_system(), system.get());
    EXPECT_EQ(get_default_unit_system_index(), system->index);

    system.reset();
    // With no default, the index getter returns the number of slots, one past the last valid
    // index.
    EXPECT_EQ(get_default_unit_system_index(), UF_UNIT_SYTEMS_COUNT);
    EXPECT_EQ(get_default_unit_system(), nullptr);
    EXPECT_DEATH(create_unit_default(&test_bare_u::descriptor),
                 "There is no default unit system\\.");
}

// The last unit system frees the deferred-destroy list without deleting what it held; a flush
// then does nothing, and the next system starts with an empty list.
TEST(UnitSystemTest, FlushWithoutUnitSystemsDoesNothing) {
    // A unit is left in memory for part of this test, so the checks compare against the count at
    // the start.
    const int before = test_units_in_memory;
    test_values_u* queued = nullptr;
    {
        unit_bank_t bank;
        for (const unit_descriptor_t* d : test_unit_classes) {
            bank.register_type(d);
        }
        unit_system_t system(&bank);
        queued = static_cast<test_values_u*>(system.create_unit("test_values"));
        ASSERT_NE(queued, nullptr);
        link_ptr_t<unit_base_t> link = queued;
        // The count goes from 1 to 0 and the unit is queued. No flush runs before the block ends
        // the system, so the unit outlives it.
        link.reset(); // queued
    }
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before + 1);

    test_unit_system_t world;
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before + 1);
    // The list has forgotten the unit, so this pointer is the only way left to delete it.
    unit_delete(queued, &world.system);
    EXPECT_EQ(test_units_in_memory, before);
}

TEST(UnitBankTest, NewBankKnowsTheRootClassesByExactName) {
    unit_bank_t bank;
    EXPECT_EQ(bank.find("unit_base"), &unit_base_t::descriptor);
    EXPECT_EQ(bank.find("unit"), &unit_t::descriptor);
    EXPECT_EQ(bank.find("Unit"), nullptr);
    EXPECT_EQ(bank.find(""), nullptr);
    EXPECT_EQ(bank.count(), 2u);
}

TEST(UnitBankTest, RegistrationConflictsKeepTheFirstClass) {
    // Shares its type name with test_bare_u but is a descriptor of its own, so the bank sees a
    // second class claiming the name.
    const unit_descriptor_t impostor =
        unit_describe("test_bare", "impostor_u", &unit_create<test_bare_u>,
                      &unit_base_t::descriptor, test_bare_u::attributes);
    unit_bank_t bank;
    test_unit_messages_t messages;

    EXPECT_TRUE(bank.register_type(&test_bare_u::descriptor));
    // Registering the same descriptor again succeeds with a level 2 message; another descriptor
    // under a taken name is refused with level 3.
    EXPECT_TRUE(bank.register_type(&test_bare_u::descriptor));
    EXPECT_FALSE(bank.register_type(&impostor));
    EXPECT_FALSE(bank.unregister_type(&impostor));
    EXPECT_FALSE(bank.unregister_type(&test_values_u::descriptor));
    EXPECT_EQ(bank.find("test_bare"), &test_bare_u::descriptor);
    EXPECT_TRUE(bank.unregister_type(&test_bare_u::descriptor));
    EXPECT_EQ(bank.find("test_bare"), nullptr);

    // In call order; the first registration and the last unregistration succeed without a message.
    const std::vector<std::string> expected = {
        "2:[unit] Unit type 'test_bare' registered twice.",
        "3:[unit] Attempt to register unit type 'test_bare', but the type name is already taken.",
        "3:[unit] Unregister unit type 'test_bare', but there was some other class registered "
        "under "
        "this name.",
        "2:[unit] Attempt to unregister unit type 'test_values' - but it was not registered at "
        "all.",
    };
    EXPECT_EQ(messages.lines, expected);
}

class UnitCreateTest : public testing::Test {
  protected:
    test_unit_system_t world;
};

TEST_F(UnitCreateTest, CreateByTypeName) {
    test_unit_messages_t messages;
    unit_base_t* unit = world.system.create_unit("test_derived");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->get_descriptor(), &test_derived_u::descriptor);
    unit_delete(unit, &world.system);

    // Unknown names give null and log nothing: the caller reports them.
    EXPECT_EQ(world.system.create_unit("test_Derived"), nullptr);
    EXPECT_EQ(world.system.create_unit("no_such_class"), nullptr);
    EXPECT_TRUE(messages.lines.empty());

    unit_base_t* by_default = create_unit_default(&test_bare_u::descriptor);
    ASSERT_NE(by_default, nullptr);
    unit_delete(by_default, &world.system);
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitCreateTest, CreatingAnAbstractClassStops) {
    EXPECT_DEATH(world.system.create_unit("test_abstract"),
                 "Attempt to instantiate abstract unit type\\.");
    EXPECT_DEATH(create_unit_default(&test_abstract_u::descriptor),
                 "Attempt to instantiate abstract unit type\\.");
}

class DeferredDestroyTest : public testing::Test {
  protected:
    // Typed as test_values_u because the tests below need its link and owner members. The unit
    // comes back with no reference.
    test_values_u* make() {
        return static_cast<test_values_u*>(world.system.create_unit("test_values"));
    }

    test_unit_system_t world;
};

TEST_F(DeferredDestroyTest, FlushDeletesExactlyTheQueuedUnits) {
    test_values_u* never_held = make();
    test_values_u* held_twice = make();
    test_values_u* still_held = make();
    link_ptr_t<unit_base_t> a = held_twice;
    link_ptr_t<unit_base_t> b = held_twice;
    link_ptr_t<unit_base_t> c = still_held;

    a.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 3); // one reference left: not queued

    b.reset();
    EXPECT_EQ(test_units_in_memory, 3); // queued, not deleted in place
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 2);

    // A unit created and never held is never queued.
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 2);
    EXPECT_TRUE(never_held->is_alive());
    // Nothing queues this unit, so it is deleted by hand. still_held goes when c ends with the
    // test body and the fixture's world flushes.
    unit_delete(never_held, &world.system);
}

TEST_F(DeferredDestroyTest, UnitsReleasedByDeletionsGoInTheSameFlush) {
    // chain[0] links chain[1], which links chain[2] ...
    test_values_u* chain[4];
    for (test_values_u*& unit : chain) {
        unit = make();
    }
    for (int i = 0; i < 3; ++i) {
        chain[i]->link_value = chain[i + 1];
    }
    link_ptr_t<unit_base_t> head = chain[0];

    // Only chain[0] is queued here. Deleting it releases chain[1], which joins the list during the
    // flush, and so on to chain[3], so the flush must go on until the list is empty.
    head.reset();
    unit_flush_deferred_destroy();

    EXPECT_EQ(test_units_in_memory, 0);
}

// A unit whose count reached zero twice before a flush is queued once and deleted once.
TEST_F(DeferredDestroyTest, SecondQueueingIsIgnored) {
    test_values_u* unit = make();
    link_ptr_t<unit_base_t> link = unit;
    link.reset();
    link = unit;
    link.reset();
    // Third request for the same unit; a second entry would make the flush delete freed memory.
    unit_defer_destroy(unit);

    unit_flush_deferred_destroy();

    EXPECT_EQ(test_units_in_memory, 0);
}

// A queued unit that is referenced again before the flush is not deleted under its holder.
TEST_F(DeferredDestroyTest, QueuedUnitReferencedAgainSurvivesTheFlush) {
    test_values_u* unit = make();
    link_ptr_t<unit_base_t> link = unit;
    link.reset();
    link = unit;

    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 1);
    EXPECT_EQ(link.get(), unit);

    // Surviving a flush must also clear the queued state, or this second drop to zero would be
    // ignored and the unit would stay.
    link.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(DeferredDestroyTest, DestroyedOwnedUnitsAreDeletedWithTheirOwner) {
    test_values_u* parent = make();
    parent->owner_value = make();
    ASSERT_TRUE(parent->owner_array.append_null(2));
    // Slot 0 stays null, so the parent goes with an empty owner as well as two filled ones, this
    // slot and owner_value.
    parent->owner_array[1] = make();
    link_ptr_t<unit_base_t> holder = parent;

    holder.reset();
    unit_flush_deferred_destroy();

    EXPECT_EQ(test_units_in_memory, 0);
}

} // namespace
} // namespace kelvo
