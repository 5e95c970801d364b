/*
 * Checks how link and owner pointers count references and end a unit's life, alone and inside
 * arrays and containers. A holder adds one to the unit's ref_count; an owner also sets
 * UNIT_FLAG_OWNED and destroys the unit when it lets go, except through release(). Destroying only
 * marks the unit dead, and the count dropping to zero only queues it. Its memory goes at
 * unit_flush_deferred_destroy(), so the tests can read the count and flags of a dead unit until
 * they flush.
 */
#include "unit_test_support.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

class UnitPtrTest : public testing::Test {
  protected:
    unit_base_t* make() { return world.system.create_unit("test_bare"); }

    test_unit_system_t world;
};

TEST_F(UnitPtrTest, CountIsTheNumberOfHoldingPointersAndOnlyOwnersMarkOwned) {
    unit_base_t* unit = make();
    {
        link_ptr_t<unit_base_t> a = unit;
        link_ptr_t<unit_base_t> b = a;
        link_ptr_t<unit_base_t> c;
        c = b;
        EXPECT_EQ(unit->ref_count, 3);
        EXPECT_EQ(unit->flags & UNIT_FLAG_OWNED, 0);

        owner_ptr_t<unit_base_t> owner(unit);
        EXPECT_EQ(unit->ref_count, 4);
        EXPECT_NE(unit->flags & UNIT_FLAG_OWNED, 0);

        // Moves hand the reference over.
        link_ptr_t<unit_base_t> moved = std::move(a);
        owner_ptr_t<unit_base_t> new_owner = std::move(owner);
        // Still four holders: b, c, moved and new_owner.
        EXPECT_EQ(unit->ref_count, 4);
        EXPECT_EQ(a.stored(), nullptr);
        EXPECT_EQ(owner.stored(), nullptr);
        EXPECT_EQ(new_owner.get(), unit);
        EXPECT_NE(unit->flags & UNIT_FLAG_OWNED, 0);

        b.reset();
        EXPECT_EQ(unit->ref_count, 3);
        // The owner goes last: it destroys the unit, then the count reaches zero.
    }
    // Leaving the block ends the locals in reverse order of declaration: new_owner destroys and
    // releases the unit, then moved and c let go, taking the count from 3 to 0. That queues the
    // unit without freeing it, so one is still in memory.
    EXPECT_EQ(test_units_in_memory, 1);
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, LinkAssignment) {
    unit_base_t* first = make();
    unit_base_t* second = make();
    link_ptr_t<unit_base_t> link = first;
    link_ptr_t<unit_base_t> other = first;

    // Assigning a link to itself, or from a link to the same unit, must come out even: link and
    // other hold one reference each before and after.
    link = link;
    link = other;
    EXPECT_EQ(first->ref_count, 2);

    link = second;
    EXPECT_EQ(first->ref_count, 1);
    EXPECT_EQ(second->ref_count, 1);

    link = nullptr;
    EXPECT_EQ(second->ref_count, 0);
    EXPECT_EQ(link.stored(), nullptr);
    other.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, PointersToADestroyedUnitReadAsNullAndKeepTheirReference) {
    unit_base_t* unit = make();
    link_ptr_t<unit_base_t> link = unit;
    owner_ptr_t<unit_base_t> owner(unit);
    unit->destroy();

    EXPECT_EQ(link.get(), nullptr);
    EXPECT_EQ(owner.get(), nullptr);
    // get() hides a dead unit while stored() shows the raw pointer, so a link can read as null and
    // still keep the memory.
    EXPECT_EQ(link.stored(), unit);
    EXPECT_EQ(unit->ref_count, 2);

    // Copying a link of a dead unit gives null without a reference.
    link_ptr_t<unit_base_t> copy = link;
    EXPECT_EQ(copy.stored(), nullptr);
    EXPECT_EQ(unit->ref_count, 2);

    link.reset();
    owner.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, OwnerAssignment) {
    unit_base_t* first = make();
    unit_base_t* second = make();
    owner_ptr_t<unit_base_t> owner(first);

    // Taking the unit it already owns must not run the destroy step, or the owner would be left
    // with a dead unit.
    owner = first;
    EXPECT_EQ(first->ref_count, 1);
    EXPECT_TRUE(first->is_alive());

    // A different unit: the old one is destroyed and released first.
    owner = second;
    EXPECT_FALSE(first->is_alive());
    EXPECT_EQ(first->ref_count, 0);
    EXPECT_EQ(second->ref_count, 1);
    EXPECT_NE(second->flags & UNIT_FLAG_OWNED, 0);
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 1);

    owner.reset();
    EXPECT_FALSE(second->is_alive());
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, ReleaseHandsALiveUnitOverWithoutQueueing) {
    unit_base_t* unit = make();
    owner_ptr_t<unit_base_t> owner(unit);

    // release() drops the reference and the owned mark but does not queue the unit at zero. The
    // caller now answers for it; without a new holder it would stay in memory.
    EXPECT_EQ(owner.release(), unit);

    EXPECT_EQ(owner.stored(), nullptr);
    EXPECT_EQ(unit->ref_count, 0);
    EXPECT_EQ(unit->flags & UNIT_FLAG_OWNED, 0);
    EXPECT_TRUE(unit->is_alive());
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 1);

    owner_ptr_t<unit_base_t> taker(unit);
    EXPECT_EQ(unit->ref_count, 1);
    EXPECT_NE(unit->flags & UNIT_FLAG_OWNED, 0);
}

// Giving up or moving an owner pointer of a dead unit drops the reference it held, so the unit
// is deleted once nothing else holds it, instead of staying in memory for good.
TEST_F(UnitPtrTest, MovingOrReleasingAnOwnerOfADeadUnitDropsItsReference) {
    unit_base_t* moved_unit = make();
    unit_base_t* released_unit = make();
    owner_ptr_t<unit_base_t> source(moved_unit);
    owner_ptr_t<unit_base_t> released(released_unit);
    // The witness makes the count 2, so once the move drops the source's reference the unit still
    // has 1 and can be inspected.
    link_ptr_t<unit_base_t> witness = moved_unit;
    moved_unit->destroy();
    released_unit->destroy();

    owner_ptr_t<unit_base_t> target = std::move(source);
    EXPECT_EQ(target.stored(), nullptr);
    EXPECT_EQ(moved_unit->ref_count, 1);
    EXPECT_EQ(released.release(), nullptr);
    EXPECT_EQ(released.stored(), nullptr);

    witness.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, ArraysOfPointersKeepCountsExact) {
    unit_base_t* a = make();
    unit_base_t* b = make();
    array_dyn_t<link_ptr_t<unit_base_t>> links;
    array_dyn_t<owner_ptr_t<unit_base_t>> owners;
    for (int i = 0; i < 10; ++i) { // several reallocations
        // Odd steps add a and even steps add b, five links each; value's own reference ends with
        // each pass. With the owner below, a comes to 6.
        const link_ptr_t<unit_base_t> value = i % 2 ? a : b;
        ASSERT_NE(links.prepend_copy(links.count(), value), nullptr);
    }
    ASSERT_TRUE(owners.append_null(1));
    owners[0] = a;
    EXPECT_EQ(a->ref_count, 6);
    EXPECT_EQ(b->ref_count, 5);

    links.remove(0u);
    EXPECT_EQ(b->ref_count, 4);
    // Copying a block of links takes one reference per element; dead units arrive as null.
    b->destroy();
    array_dyn_t<link_ptr_t<unit_base_t>> copy;
    ASSERT_TRUE(copy.append_block_copy(links));
    // After the removal links has five elements for a and four for b; the copies of a add 5, while
    // those of b arrive as null.
    EXPECT_EQ(a->ref_count, 6 + 5);
    EXPECT_EQ(b->ref_count, 4);

    links.clear();
    copy.clear();
    EXPECT_EQ(b->ref_count, 0);
    owners.clear();
    EXPECT_FALSE(a->is_alive());
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

TEST_F(UnitPtrTest, ContainerDestroyRemovesTheFirstMatchOnly) {
    unit_base_t* unit = make();
    unit_base_t* other = make();
    unit_container_t<link_ptr_t<unit_base_t>> links;
    links.push_back(unit);
    links.push_back(other);
    links.push_back(unit);
    EXPECT_EQ(unit->ref_count, 2);

    links.destroy(unit);

    EXPECT_EQ(links.count(), 2u);
    EXPECT_EQ(unit->ref_count, 1);
    EXPECT_TRUE(unit->is_alive()); // a link container only releases
    EXPECT_EQ(decltype(links)::value(links.first()).get(), other);
    EXPECT_EQ(decltype(links)::value(links.last()).get(), unit);

    // A dead unit never matches.
    unit->destroy();
    // EXPECT_DEATH runs its statement in a child process, so the list here is unchanged, and the
    // unit that make() creates in the next check never exists in this process.
    EXPECT_DEATH(links.destroy(unit), "Unit container - destroy - the unit was not found!");
    EXPECT_DEATH(links.destroy(make()), "Unit container - destroy - the unit was not found!");
    // The dead unit still has its link's reference; clearing drops it and the one on other, which
    // queues both.
    links.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, 0);
}

} // namespace
} // namespace kelvo
