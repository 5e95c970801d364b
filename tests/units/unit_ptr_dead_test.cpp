// Links to units that another path destroyed: shifting them inside an array or pushing them into a
// list drops them (null, reference released), so the unit can be deleted at the next flush.
#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "unit_test_support.h"
#include "units/unit_container.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// make() returns a unit that nothing holds yet. A unit is queued for deletion when its last
// reference goes, so each test keeps its links in an inner block and flushes after that block.
class UnitPtrDeadTest : public testing::Test {
  protected:
    unit_base_t* make() { return world.system.create_unit("test_bare"); }

    test_unit_system_t world;
};

TEST_F(UnitPtrDeadTest, ArrayShiftsDropDestroyedUnits) {
    struct case_t {
        const char* what;
        void (*edit)(array_dyn_t<link_ptr_t<unit_base_t>>&, unit_base_t*);
        uint32_t dead_slot; // where the dead unit's slot is after the edit
    };
    // The array starts as live, dead, live, with the dead unit in slot 1. Removing slot 0 moves it
    // to slot 0; inserting at 0 moves it to slot 2.
    const case_t cases[] = {
        {"remove before it",
         [](array_dyn_t<link_ptr_t<unit_base_t>>& a, unit_base_t*) { a.remove(0u); }, 0},
        {"insert before it",
         [](array_dyn_t<link_ptr_t<unit_base_t>>& a, unit_base_t* live) {
             ASSERT_NE(a.prepend_copy(0, live), nullptr);
         },
         2},
        {"remove-subset before it",
         [](array_dyn_t<link_ptr_t<unit_base_t>>& a, unit_base_t*) {
             const uint32_t at[] = {0};
             a._remove_subset(1, at, 0);
         },
         0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        unit_base_t* live = make();
        unit_base_t* dead = make();
        {
            array_dyn_t<link_ptr_t<unit_base_t>> links;
            ASSERT_TRUE(links.request_capacity(8)); // no regrowth: only the shift moves
            links.prepend_copy(0, live);
            links.prepend_copy(1, dead);
            links.prepend_copy(2, live);
            // destroy() marks the unit dead but frees nothing: the array's link still counts, so
            // ref_count can be read.
            dead->destroy();
            ASSERT_EQ(dead->ref_count, 1);

            c.edit(links, live);
            EXPECT_EQ(links[c.dead_slot].stored(), nullptr);
            EXPECT_EQ(dead->ref_count, 0);
            for (const link_ptr_t<unit_base_t>& link : links) {
                EXPECT_TRUE(link.stored() == nullptr || link.stored() == live);
            }
            // The array still links this unit; leaving the block releases those links, and the
            // flush below can then delete it.
            live->destroy();
        }
        unit_flush_deferred_destroy();
    }
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrDeadTest, GrowthDropsDestroyedUnitsAndKeepsLiveOnes) {
    unit_base_t* live = make();
    unit_base_t* dead = make();
    {
        array_dyn_t<link_ptr_t<unit_base_t>> links;
        links.prepend_copy(0, dead);
        links.prepend_copy(1, live);
        // Both slots are taken, so asking for one more forces the elements into new storage, which
        // is the move under test.
        ASSERT_EQ(links.capacity(), 2u);
        dead->destroy();
        ASSERT_TRUE(links.grow_by(1));
        EXPECT_EQ(links[0].stored(), nullptr);
        EXPECT_EQ(links[1].get(), live);
        EXPECT_EQ(dead->ref_count, 0);
        // The live link is carried over with its one reference, neither doubled nor lost.
        EXPECT_EQ(live->ref_count, 1);
        live->destroy();
    }
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrDeadTest, RawPointerToDestroyedUnitPushedIntoAListIsNotKept) {
    unit_base_t* dead = make();
    unit_base_t* live = make();
    {
        link_ptr_t<unit_base_t> keep(dead); // the reference that keeps the dead unit in memory
        dead->destroy();
        unit_container_t<link_ptr_t<unit_base_t>> list;
        // push_back() still adds an element and returns non-null; the new link holds null and
        // takes no reference, so the count of 1 below is that of keep.
        ASSERT_NE(list.push_back(dead), nullptr);
        ASSERT_NE(list.push_back(live), nullptr);
        EXPECT_EQ(list.value(list.first()).stored(), nullptr);
        EXPECT_EQ(dead->ref_count, 1);
        EXPECT_EQ(live->ref_count, 1);
        list.destroy(live);
        EXPECT_EQ(live->ref_count, 0);
        // At a count of 0 the unit is only queued, so it can still be used until the flush.
        live->destroy();
    }
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

} // namespace
} // namespace kelvo
