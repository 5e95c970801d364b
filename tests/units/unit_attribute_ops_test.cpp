/*
 * Checks how a unit's values are destroyed and cloned, one attribute at a time, according to their
 * type codes. Most tests build a test_values_u, call destroy or clone on it, or call the perform_
 * functions directly for a single attribute, and then inspect what is left. The clone test walks
 * the class's own attribute table and uses plain_types to turn each entry's code and offset into a
 * typed comparison. Reference counts and test_units_in_memory show whether ownership was given up;
 * released units are only queued, so totals of units in memory are read after
 * unit_flush_deferred_destroy.
 */
#include "unit_test_support.h"
#include "units/unit_attribute_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

// A unit of the bare class whose copy always fails, as one that cannot get its memory would.
class test_no_clone_u : public test_bare_u {
  public:
    explicit test_no_clone_u(unit_system_t* system) : test_bare_u(system) {}
    // Null is how clone reports failure, so an owning attribute that holds this unit cannot be
    // copied.
    unit_base_t* clone() const override { return nullptr; }
};

// Compares raw memory, so types without an operator== work too. Bit patterns decide: 0.0f and
// -0.0f would count as different.
template <typename T>
bool bytes_equal(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
bool same_array(const array_dyn_t<T>& a, const array_dyn_t<T>& b) {
    // The counts are compared first, so memcmp never reads past the shorter array, and two empty
    // arrays are equal without a look at their data pointers.
    return a.count() == b.count() &&
           (a.count() == 0 || std::memcmp(a.data(), b.data(), a.count() * sizeof(T)) == 0);
}

// Comparisons of the values of one plain type code (a single value's code; the array's code
// is one more), at the attribute's place in two units.
struct plain_type_t {
    unit_attr_type_t code;
    bool (*same_value)(const uint8_t* a, const uint8_t* b);
    // Both pointers address the array objects inside the units, not their first elements.
    bool (*same_elements)(const uint8_t* a, const uint8_t* b);
};

// T must be the type the unit stores for this code, because the bytes at the attribute's offset
// are reinterpreted as T or as array_dyn_t<T>. The lambdas capture nothing, which lets them
// convert to the plain function pointers of plain_type_t.
template <typename T>
constexpr plain_type_t plain(unit_attr_type_t code) {
    return {code,
            [](const uint8_t* a, const uint8_t* b) {
                return bytes_equal(*reinterpret_cast<const T*>(a), *reinterpret_cast<const T*>(b));
            },
            [](const uint8_t* a, const uint8_t* b) {
                return same_array(*reinterpret_cast<const array_dyn_t<T>*>(a),
                                  *reinterpret_cast<const array_dyn_t<T>*>(b));
            }};
}

// One row per code, even where codes share a C++ type: UAT_INT, UAT_S32 and UAT_ENUM all compare
// as int32_t, but the lookup goes by code. Strings and unit pointers have no row, since equal
// bytes there would mean shared memory rather than a correct copy.
const plain_type_t plain_types[] = {
    plain<token_t>(UAT_TOKEN),
    plain<float>(UAT_FLOAT),
    plain<vec_t<float, 2>>(UAT_FLOAT2),
    plain<vec_t<float, 3>>(UAT_FLOAT3),
    plain<vec_t<float, 4>>(UAT_FLOAT4),
    plain<mat_sq_t<float, 4>>(UAT_FLOAT4X4),
    plain<quat_t>(UAT_QUATERNION),
    plain<placement_t>(UAT_PLACEMENT),
    plain<placement_scale_t>(UAT_PLACEMENT_SCALE),
    plain<placement_nonuniform_t>(UAT_PLACEMENT_NONUNIFORM),
    plain<plane_t>(UAT_PLANE),
    plain<sphere_t>(UAT_SPHERE),
    plain<aabox_t>(UAT_AABOX),
    plain<int32_t>(UAT_INT),
    plain<uint32_t>(UAT_UINT),
    plain<int32_t>(UAT_S32),
    plain<uint32_t>(UAT_U32),
    plain<int64_t>(UAT_S64),
    plain<uint64_t>(UAT_U64),
    plain<uint32_t>(UAT_U32_NONIL),
    plain<bool>(UAT_BOOL),
    plain<int32_t>(UAT_ENUM),
};

// Finds the row for a single or an array code; null means the type needs checks of its own.
const plain_type_t* plain_type_of(unit_attr_type_t code) {
    // An array code n is looked up as n - 1, so both forms of a type lead to the same row and the
    // caller picks the comparison.
    const uint32_t single = unit_attr_type_is_array(code) ? code - 1 : code;
    for (const plain_type_t& plain : plain_types) {
        if (plain.code == single) {
            return &plain;
        }
    }
    return nullptr;
}

// Appends two elements, the first with every byte equal to seed, the second with seed + 1. For
// seed 2 a float array gets the bytes 02 02 02 02 and then 03 03 03 03. The elements differ, so a
// copy that mixed up their order would be noticed.
template <typename T>
void fill_array(array_dyn_t<T>& array, uint8_t seed) {
    for (uint8_t k = 0; k < 2; ++k) {
        T value;
        std::memset(static_cast<void*>(&value), seed + k, sizeof(T));
        // Inserting at index count() puts the value behind the existing elements, despite the
        // method's name.
        array.prepend_copy(array.count(), value);
    }
}

class UnitAttributeOpsTest : public testing::Test {
  protected:
    // The new unit starts without references, so the caller must either give it to a counting
    // pointer or delete it with unit_delete.
    test_values_u* make_values() {
        return static_cast<test_values_u*>(world.system.create_unit(&test_values_u::descriptor));
    }

    // Every value of u set away from its default; pointers to fresh units of the bare class
    // (owned) and to the given linked units.
    void fill(test_values_u* u, unit_base_t* link_a, unit_base_t* link_b) {
        u->string_value = "text";
        // The first argument is the index to insert at, so the array ends up as "one", "two".
        u->string_array.prepend_copy(0, string_heap_t("one"));
        u->string_array.prepend_copy(1, string_heap_t("two"));
        token_from_string("tok", u->token_value);
        fill_array(u->token_array, 1);
        u->float_value = 0.5f;
        fill_array(u->float_array, 2);
        u->float2_value = {1, 2};
        fill_array(u->float2_array, 3);
        u->float3_value = {1, 2, 3};
        fill_array(u->float3_array, 4);
        u->float4_value = {1, 2, 3, 4};
        fill_array(u->float4_array, 5);
        u->float4x4_value.set_diagonal(7);
        fill_array(u->float4x4_array, 6);
        u->quaternion_value = {1, 0, 0, 0};
        fill_array(u->quaternion_array, 7);
        u->placement_value = {{1, 2, 3}, {1, 0, 0, 0}};
        fill_array(u->placement_array, 8);
        u->placement_scale_value = {{1, 2, 3}, 2, {1, 0, 0, 0}};
        fill_array(u->placement_scale_array, 9);
        u->placement_nonuniform_value = {{1, 2, 3}, {4, 5, 6}, {1, 0, 0, 0}};
        fill_array(u->placement_nonuniform_array, 10);
        u->plane_value = {{0, 1, 0}, -2};
        fill_array(u->plane_array, 11);
        u->sphere_value = {{1, 1, 1}, 3};
        fill_array(u->sphere_array, 12);
        u->aabox_value = {{-1, -1, -1}, {1, 1, 1}};
        fill_array(u->aabox_array, 13);
        u->int_value = -3;
        fill_array(u->int_array, 14);
        u->uint_value = 3;
        fill_array(u->uint_array, 15);
        u->s32_value = -4;
        fill_array(u->s32_array, 16);
        u->u32_value = 4;
        fill_array(u->u32_array, 17);
        u->s64_value = -5;
        fill_array(u->s64_array, 18);
        u->u64_value = 5;
        fill_array(u->u64_array, 19);
        u->u32_nonil_value = 6;
        fill_array(u->u32_nonil_array, 20);
        u->bool_value = true;
        // Not filled by fill_array, whose byte patterns, such as 2, are no valid bool values.
        u->bool_array.prepend_copy(0, true);
        u->enum_value = 2;
        fill_array(u->enum_array, 21);
        // Together with the two array elements below this makes three new units, which live and
        // die with u.
        u->owner_value = world.system.create_unit(&test_bare_u::descriptor);
        u->owner_array.grow_by(2);
        u->owner_array[0] = world.system.create_unit(&test_bare_u::descriptor);
        // A derived class here lets the clone test see that an element is copied as its own class
        // and not as the class of its neighbour.
        u->owner_array[1] = world.system.create_unit(&test_derived_u::descriptor);
        // link_a is counted twice, here and in the array, and link_b once; a unit passed as both
        // is counted three times.
        u->link_value = link_a;
        u->link_array.grow_by(2);
        u->link_array[0] = link_a;
        u->link_array[1] = link_b;
    }

    // As a fixture member it outlives the local pointers of each test, so units are released while
    // their system still exists.
    test_unit_system_t world;
};

TEST_F(UnitAttributeOpsTest, DestroyReleasesEachValueByItsTypeCode) {
    const int before = test_units_in_memory;
    link_ptr_t<unit_base_t> linked(make_values());
    test_values_u* u = make_values();
    fill(u, linked.get(), linked.get());
    unit_base_t* owned = u->owner_value.get();
    unit_base_t* owned_element = u->owner_array[0].get();
    const uint32_t float_capacity = u->float_array.capacity();
    // One reference from linked itself, one from link_value and two from link_array.
    ASSERT_EQ(linked->ref_count, 4);

    u->destroy();

    // Strings, string arrays and single values stay; the other arrays are emptied but keep
    // their storage.
    EXPECT_STREQ(u->string_value.c_str(), "text");
    EXPECT_EQ(u->string_array.count(), 2u);
    EXPECT_EQ(u->float_value, 0.5f);
    EXPECT_EQ(u->u64_value, 5u);
    for (const unit_attribute_t* a = test_values_u::attributes; a->type != UAT_END; ++a) {
        uint32_t count = 0;
        // Entries for which no size is reported are passed over, so only those with an element
        // count are checked.
        if (unit_attr_get_size(u, a, count)) {
            SCOPED_TRACE(a->name);
            EXPECT_EQ(count, a->type == UAT_STRING_ARRAY ? 2u : 0u);
        }
    }
    // Emptying an array must not free its block, so the capacity taken before destroy still holds.
    EXPECT_EQ(u->float_array.capacity(), float_capacity);

    // Owned units are destroyed and released (queued, deleted by the flush); the linked unit
    // is only released.
    EXPECT_EQ(u->owner_value.stored(), nullptr);
    // The raw pointers can still be read here because released units wait in the queue; after the
    // flush below they dangle.
    EXPECT_FALSE(owned->is_alive());
    EXPECT_FALSE(owned_element->is_alive());
    EXPECT_TRUE(linked->is_alive());
    EXPECT_EQ(linked->ref_count, 1);
    unit_flush_deferred_destroy();
    // The two left are linked and u. Destroying u ended its life but did not free its memory; its
    // three owned units are gone.
    EXPECT_EQ(test_units_in_memory, before + 2);

    // Nothing ever counted a reference to u, so no pointer would free it.
    unit_delete(u, &world.system);
}

TEST_F(UnitAttributeOpsTest, CloneCopiesEveryTypeCode) {
    link_ptr_t<unit_base_t> link_a(make_values());
    link_ptr_t<unit_base_t> link_b(make_values());
    test_values_u* u = make_values();
    fill(u, link_a.get(), link_b.get());
    // The source gets a name only to show below that the copy does not take it over.
    ASSERT_TRUE(unit_set_name(true, "source", u));

    auto* c = static_cast<test_values_u*>(u->clone());

    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->is_nameless()); // the name is no attribute
    EXPECT_STREQ(c->string_value.c_str(), "text");
    ASSERT_EQ(c->string_array.count(), 2u);
    EXPECT_STREQ(c->string_array[1].c_str(), "two");
    EXPECT_NE(c->string_array[1].c_str(), u->string_array[1].c_str()); // a copy of its own
    // Every plain value (codes 3 to 46): the copy holds the source's bytes, and the source's
    // bytes differ from a new unit's, so that each code is really copied.
    test_values_u* fresh = make_values();
    uint32_t checked = 0;
    for (const unit_attribute_t* a = test_values_u::attributes; a->type != UAT_END; ++a) {
        const plain_type_t* plain = plain_type_of(a->type);
        if (!plain) {
            continue; // texts, pointers and ties: checked apart
        }
        SCOPED_TRACE(a->name);
        const auto same =
            unit_attr_type_is_array(a->type) ? plain->same_elements : plain->same_value;
        // Turns the attribute's byte offset into an address within the given unit, so one loop can
        // serve members of different types.
        const auto at = [a](const test_values_u* unit) {
            return reinterpret_cast<const uint8_t*>(unit) + a->offset;
        };
        EXPECT_TRUE(same(at(c), at(u)));
        EXPECT_FALSE(same(at(fresh), at(u))) << "the source keeps its default";
        ++checked;
    }
    // 22 rows in plain_types, each met once as a single value and once as an array. A new plain
    // code needs a row there, a member in test_values_u, a value in fill and a higher number here.
    EXPECT_EQ(checked, 44u);
    unit_delete(fresh, &world.system);

    // Owned units are cloned deeply: new units of the same classes, owned and counted once.
    unit_base_t* owned = c->owner_value.get();
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(owned, u->owner_value.get());
    EXPECT_EQ(owned->get_descriptor(), &test_bare_u::descriptor);
    EXPECT_EQ(owned->ref_count, 1);
    EXPECT_TRUE(owned->flags & UNIT_FLAG_OWNED);
    ASSERT_EQ(c->owner_array.count(), 2u);
    EXPECT_NE(c->owner_array[1].get(), u->owner_array[1].get());
    EXPECT_EQ(c->owner_array[1]->get_descriptor(), &test_derived_u::descriptor);
    // Links are shallow: the same units, each counted once more.
    EXPECT_EQ(c->link_value.get(), link_a.get());
    ASSERT_EQ(c->link_array.count(), 2u);
    EXPECT_EQ(c->link_array[0].get(), link_a.get());
    EXPECT_EQ(c->link_array[1].get(), link_b.get());
    // One for the local holder, two from u and two from its copy; link_b is in only one place per
    // unit, which gives three.
    EXPECT_EQ(link_a->ref_count, 1 + 2 + 2);
    EXPECT_EQ(link_b->ref_count, 1 + 1 + 1);

    // Neither unit has a reference yet. These owners take them over, so both are destroyed and
    // released when the test ends.
    owner_ptr_t<unit_base_t> drop_copy(c);
    owner_ptr_t<unit_base_t> drop_source(u);
}

TEST_F(UnitAttributeOpsTest, DeadUnitsAreCopiedAsNull) {
    test_values_u* u = make_values();
    unit_base_t* linked = make_values();
    u->owner_value = world.system.create_unit(&test_bare_u::descriptor);
    // The unit dies while owner_value still points to it, so the clone meets a pointer that is set
    // but leads to a dead unit.
    u->owner_value.stored()->destroy();
    u->owner_array.grow_by(1);
    u->owner_array[0] = world.system.create_unit(&test_bare_u::descriptor);
    u->owner_array[0].stored()->destroy();
    u->link_value = linked;
    u->link_array.grow_by(1);
    u->link_array[0] = linked;
    // Destroyed only after both links are set, so the references stay counted while the unit is
    // dead.
    linked->destroy();

    auto* c = static_cast<test_values_u*>(u->clone());

    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owner_value.stored(), nullptr);
    // The array keeps its length and a dead element becomes a null in the same position, so
    // indices in the copy match those of the source.
    ASSERT_EQ(c->owner_array.count(), 1u);
    EXPECT_EQ(c->owner_array[0].stored(), nullptr);
    EXPECT_EQ(c->link_value.stored(), nullptr);
    ASSERT_EQ(c->link_array.count(), 1u);
    EXPECT_EQ(c->link_array[0].stored(), nullptr);
    // Both references are the source's own, from link_value and link_array[0].
    EXPECT_EQ(linked->ref_count, 2); // not counted by the copy

    owner_ptr_t<unit_base_t> drop_copy(c);
    owner_ptr_t<unit_base_t> drop_source(u);
}

TEST_F(UnitAttributeOpsTest, FailedOwnerArrayCloneLeavesTheTargetEmptyAndTheCopyGone) {
    const int before = test_units_in_memory;
    test_unit_messages_t messages;
    link_ptr_t<unit_base_t> linked(make_values());
    test_values_u* u = make_values();
    ASSERT_TRUE(unit_set_name(true, "src.unit", u));
    u->owner_value = world.system.create_unit(&test_bare_u::descriptor);
    u->link_value = linked.get();
    u->owner_array.grow_by(4);
    u->owner_array[0] = world.system.create_unit(&test_bare_u::descriptor);
    u->owner_array[1] = world.system.create_unit(&test_bare_u::descriptor);
    // The failing element stands third: two copies already exist when it is reached, and the
    // fourth element is still to come.
    u->owner_array[2] = unit_create<test_no_clone_u>(&world.system);
    u->owner_array[3] = world.system.create_unit(&test_bare_u::descriptor);

    // The one attribute: the target's old units go, and so do the copies made before the
    // failing element.
    test_values_u* target = make_values();
    target->owner_array.grow_by(1);
    unit_base_t* old = world.system.create_unit(&test_bare_u::descriptor);
    target->owner_array[0] = old;
    const unit_attribute_t* owner_array =
        unit_descriptor_t::find_attribute(&test_values_u::descriptor, "owner_array");
    // A direct call for one attribute, so that the state of the target can be examined after the
    // failure; clone below would delete its half-made copy.
    EXPECT_FALSE(perform_clone_attribute_to(u, owner_array, target));
    EXPECT_EQ(target->owner_array.count(), 0u);
    EXPECT_FALSE(old->is_alive());

    // The whole unit: null, the failure logged with the attribute, and nothing left behind.
    EXPECT_EQ(u->clone(), nullptr);
    // A single line after two failures: the direct call above reports only through its result,
    // while the clone of a whole unit also logs.
    ASSERT_EQ(messages.lines.size(), 1u);
    // The text is compared in full, so a change to the logged wording has to be made here as well.
    EXPECT_EQ(messages.lines[0], "3:[unit] Failed to clone the the attribute 'owner_array' of unit "
                                 "'src.unit' (type 'test_values').");
    // The holder and u->link_value. The abandoned copy's own reference, if it got that far, has
    // been given back.
    EXPECT_EQ(linked->ref_count, 2);

    unit_delete(target, &world.system);
    u->destroy();
    unit_delete(u, &world.system);
    // The last reference has to go before the flush, or this unit would still be in memory at the
    // final count.
    linked.reset();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before);
}

TEST_F(UnitAttributeOpsTest, BrokenDescriptionsAndAbstractOwnedUnitsStop) {
    test_values_u* u = make_values();
    owner_ptr_t<unit_base_t> drop(u);
    // Two entries that no operation can handle: a code without a meaning, and the end marker,
    // which stops walks over a table and is not a value itself.
    const unit_attribute_t unknown[] = {
        {&test_values_u::descriptor, 0, unit_attr_type_t(53), nullptr, "unknown"},
        {&test_values_u::descriptor, 0, UAT_END, nullptr, "end"},
    };
    // EXPECT_DEATH runs the call in a child process, so u stays usable here for the checks that
    // follow.
    EXPECT_DEATH(perform_destroy_attribute(u, &unknown[0]),
                 "perform_destroy_attribute.*\\[unit\\] Unknown attribute type in "
                 "_destroy_attributes\\(\\)\\.");
    EXPECT_DEATH(perform_clone_attribute_to(u, &unknown[0], u),
                 "perform_clone_attribute_to.*\\[unit\\] Unknown attribute type in "
                 "_clone_attributes_to\\(\\)\\.");
    EXPECT_DEATH(perform_destroy_attribute(u, &unknown[1]), "Unknown attribute type");

    // Built with new and not through the unit system. The clone of u has to clone this owned unit,
    // and that is where it stops.
    u->owner_value = new test_abstract_u(&world.system);
    EXPECT_DEATH(u->clone(), "Can not clone instance of abstract class test_abstract_u\\.");
    // Taken out of u first, so that the destruction of u at the end of the test does not meet it
    // again.
    delete u->owner_value.release();
}

} // namespace
} // namespace kelvo
