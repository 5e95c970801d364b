/*
 * Checks the tree of dotted unit names through its public operations: setting, finding, unlinking
 * and moving names, and what becomes of them when units or the whole tree go away. In a name such
 * as "a.b" the leading components are shared nodes and the last belongs to the unit, so
 * unit_name_nodes_in_use tells whether unused nodes were pruned. The fixture holds the units it
 * makes until a test ends, which keeps destroyed units readable. The last tests cover proxies,
 * which own a real unit and must let it go.
 */
#include "k3core/collections/pools/blocks.h"
#include "unit_test_support.h"
#include "units/unit_names_local.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class UnitNamesTest : public testing::Test {
  protected:
    // A new named-class unit, held until the test ends.
    unit_t* make() {
        unit_base_t* unit = world.system.create_unit(&test_values_u::descriptor);
        held.emplace_back(unit);
        return static_cast<unit_t*>(unit);
    }
    // Reads the full dotted name back from the unit, the opposite direction to unit_find_by_name.
    // A failed get_name is reported but does not stop the test.
    static std::string name_of(const unit_base_t* unit) {
        string_heap_t name;
        EXPECT_TRUE(unit->get_name(name));
        return name.c_str();
    }

    test_unit_system_t world;
    // Declared after world and therefore destroyed before it, so the units are released while
    // their system still exists.
    std::vector<link_ptr_t<unit_base_t>> held;
};

TEST_F(UnitNamesTest, NamesShareTheirNodesAndEmptyNodesArePruned) {
    unit_t* ab = make();
    unit_t* ac = make();
    ASSERT_TRUE(unit_set_name(true, "a.b", ab));
    ASSERT_TRUE(unit_set_name(true, "a.c", ac));
    // Only "a" is a node; the last components "b" and "c" are the units' own entries below it.
    EXPECT_EQ(unit_name_nodes_in_use(), 1u);
    EXPECT_EQ(ab->parent, ac->parent);

    unit_name_unlink(ab);
    // The node has to stay, as the other unit still hangs below it.
    EXPECT_EQ(unit_name_nodes_in_use(), 1u);
    EXPECT_EQ(unit_find_by_name("a.b"), nullptr);
    EXPECT_EQ(unit_find_by_name("a.c"), ac);
    unit_name_unlink(ac);
    EXPECT_EQ(unit_name_nodes_in_use(), 0u);
    EXPECT_TRUE(ac->is_nameless());

    // A deep chain goes as a whole, but a node that still has a sibling stays.
    unit_t* deep = make();
    unit_t* side = make();
    ASSERT_TRUE(unit_set_name(true, "x.y.z.w", deep));
    ASSERT_TRUE(unit_set_name(true, "x.q", side));
    // The nodes are x, x.y and x.y.z; "x.q" reuses the first and adds none.
    EXPECT_EQ(unit_name_nodes_in_use(), 3u);
    unit_name_unlink(deep);
    // Pruning climbs from z through y and stops at x, which still carries q.
    EXPECT_EQ(unit_name_nodes_in_use(), 1u);
    EXPECT_EQ(unit_find_by_name("x.q"), side);
    EXPECT_EQ(name_of(side), "x.q");
}

TEST_F(UnitNamesTest, AUnitAndANodeOfTheSameTokenCoexist) {
    unit_t* x = make();
    unit_t* y = make();
    ASSERT_TRUE(unit_set_name(true, "a", x));
    ASSERT_TRUE(unit_set_name(true, "a.b", y));
    EXPECT_EQ(unit_find_by_name("a"), x);
    EXPECT_EQ(unit_find_by_name("a.b"), y);
    EXPECT_EQ(name_of(x), "a");
    EXPECT_EQ(name_of(y), "a.b");
    // Removes only the unit's entry; the node with the same token and the unit below it are
    // untouched.
    unit_name_unlink(x);
    EXPECT_EQ(unit_find_by_name("a.b"), y);
}

TEST_F(UnitNamesTest, LookupFoldsCaseAndToleratesStrayDots) {
    unit_t* unit = make();
    ASSERT_TRUE(unit_set_name(true, "City.Bus_Stop.S12", unit));
    // The name is stored in lower case, so the spelling used when setting it is not kept.
    EXPECT_EQ(name_of(unit), "city.bus_stop.s12");
    const char* same[] = {"city.bus_stop.s12", "CITY.BUS_STOP.S12", "..city..bus_stop.s12.",
                          ".city.bus_stop.s12"};
    for (const char* name : same) {
        SCOPED_TRACE(name);
        EXPECT_EQ(unit_find_by_name(name), unit);
    }
    // Among these are paths that end at a node instead of a unit, a last component that is only
    // the beginning of the real one, a path that goes on beyond a unit, and a character no name
    // may hold.
    const char* missing[] = {"",
                             ".",
                             "city",
                             "city.bus_stop",
                             "city.bus_stop.s1",
                             "city.bus_stop.s12.x",
                             "city.bus-stop.s12",
                             "x.bus_stop.s12"};
    for (const char* name : missing) {
        SCOPED_TRACE(name);
        EXPECT_EQ(unit_find_by_name(name), nullptr);
    }
}

TEST_F(UnitNamesTest, NameSyntax) {
    struct case_t {
        const char* name;
        bool refuse_nameless;
        bool valid;
    };
    // A component may have 12 characters but not 13. Empty components between dots are skipped,
    // yet at least one must remain. The automatic prefix counts only in the first component, and
    // only when the caller refuses it.
    const case_t cases[] = {
        {"a", true, true},          {"..a..b.", true, true},      {"abcdefghijkl.x", true, true},
        {"", false, false},         {"...", false, false},        {"abcdefghijklm.x", false, false},
        {"a.b-c", false, false},    {"a b", false, false},        {"_Nameless.x", true, false},
        {"_nameless", true, false}, {"_Nameless.x", false, true}, {"x._nameless", true, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.refuse_nameless ? " refusing" : ""));
        EXPECT_EQ(unit_name_validate(c.name, c.refuse_nameless), c.valid);
        unit_t* unit = make();
        // Setting must follow the same rules as validating, so each row is tried both ways.
        EXPECT_EQ(unit_set_name(c.refuse_nameless, c.name, unit), c.valid);
        // Frees the row's name, so no row can fail because an earlier unit still holds it.
        unit_name_unlink(unit);
    }
}

TEST_F(UnitNamesTest, SettingNames) {
    unit_t* x = make();
    unit_t* y = make();
    ASSERT_TRUE(unit_set_name(true, "a.b", x));

    // Its own name again: true, nothing changes. Another unit's name: false, nothing changes.
    EXPECT_TRUE(unit_set_name(true, "A..B", x));
    EXPECT_FALSE(unit_set_name(true, "a.b", y));
    EXPECT_TRUE(y->is_nameless());
    EXPECT_EQ(unit_find_by_name("a.b"), x);

    // A new name replaces the old one, whose node goes.
    ASSERT_TRUE(unit_set_name(true, "c", x));
    EXPECT_EQ(unit_find_by_name("a.b"), nullptr);
    EXPECT_EQ(unit_find_by_name("c"), x);
    // "c" has a single component and needs no node, while "a" lost its last entry with the old
    // name.
    EXPECT_EQ(unit_name_nodes_in_use(), 0u);

    // An invalid name leaves the old one.
    EXPECT_FALSE(unit_set_name(true, "c-d", x));
    EXPECT_EQ(name_of(x), "c");
}

TEST_F(UnitNamesTest, DestroyedUnitKeepsItsNameButIsNotFound) {
    unit_t* unit = make();
    ASSERT_TRUE(unit_set_name(true, "depot.bus_1", unit));
    token_t token;
    ASSERT_TRUE(token_from_string("bus_1", token));
    unit->destroy();

    EXPECT_EQ(unit_find_by_name("depot.bus_1"), nullptr);
    EXPECT_EQ(name_of(unit), "depot.bus_1");
    // The unit's token is that of the last component with the destroyed bit added. The name can
    // still be read from it, but a lookup for the plain token no longer matches.
    EXPECT_EQ(unit->get_token().value, token.value | TOKEN_DESTROYED_BIT);
    EXPECT_FALSE(unit->is_nameless());

    // The name is free for another unit meanwhile.
    unit_t* other = make();
    EXPECT_TRUE(unit_set_name(true, "depot.bus_1", other));
    EXPECT_EQ(unit_find_by_name("depot.bus_1"), other);
}

TEST_F(UnitNamesTest, DeletingANamedUnitRemovesItsName) {
    const int before = test_units_in_memory;
    unit_t* unit = make();
    ASSERT_TRUE(unit_set_name(true, "a.b.c", unit));
    // Drops the only reference, which queues the unit; the flush then deletes it and its name goes
    // with it.
    held.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before);
    EXPECT_EQ(unit_find_by_name("a.b.c"), nullptr);
    EXPECT_EQ(unit_name_nodes_in_use(), 0u);
}

TEST_F(UnitNamesTest, MovingANameKeepsItsPlaceInTheTree) {
    unit_t* from = make();
    unit_t* sibling = make();
    unit_t* to = make();
    ASSERT_TRUE(unit_set_name(true, "a.b", from));
    ASSERT_TRUE(unit_set_name(true, "a.c", sibling));
    ASSERT_TRUE(unit_set_name(true, "elsewhere.d", to));

    // The target takes over the place of the source in the tree, after losing any name it had.
    unit_name_move(from, to);

    EXPECT_EQ(unit_find_by_name("a.b"), to);
    EXPECT_EQ(name_of(to), "a.b");
    EXPECT_EQ(unit_find_by_name("a.c"), sibling);
    EXPECT_EQ(unit_find_by_name("elsewhere.d"), nullptr);
    EXPECT_TRUE(from->is_nameless());
    EXPECT_EQ(unit_name_nodes_in_use(), 1u); // "elsewhere" went with to's old name

    // Moving onto itself, or from a unit without a name, changes nothing.
    unit_name_move(to, to);
    unit_name_move(from, to);
    EXPECT_EQ(unit_find_by_name("a.b"), to);
}

TEST_F(UnitNamesTest, AutomaticNamesComeFromTheAddress) {
    unit_t* named_class = make();
    unit_base_t* bare = world.system.create_unit(&test_bare_u::descriptor);
    held.emplace_back(bare);

    for (const unit_base_t* unit : {static_cast<unit_base_t*>(named_class), bare}) {
        // Sixteen hexadecimal digits and the terminating zero.
        char address[17];
        snprintf(address, sizeof(address), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(unit));
        const std::string a = address;
        // The digits are cut into four groups of four, each short enough for a component:
        // 00007F12ABCD3450 gives "_nameless.0000.7F12.ABCD.3450".
        const std::string expected = "_nameless." + a.substr(0, 4) + "." + a.substr(4, 4) + "." +
                                     a.substr(8, 4) + "." + a.substr(12, 4);
        EXPECT_EQ(name_of(unit), expected);
        EXPECT_EQ(name_of(unit), expected); // stable
        token_t last;
        ASSERT_TRUE(token_from_string(a.substr(12, 4).c_str(), last));
        // As with a real name, the token is that of the last component, here the lowest four
        // digits of the address.
        EXPECT_EQ(unit->get_token(), last);
        // A valid name, refused only where automatic names are.
        EXPECT_TRUE(unit_name_validate(expected.c_str(), false));
        EXPECT_FALSE(unit_name_validate(expected.c_str(), true));
    }
    EXPECT_NE(name_of(named_class), name_of(bare));

    // A named class answers with its real name once it has one; an unnamed class never does.
    ASSERT_TRUE(unit_set_name(true, "n", named_class));
    EXPECT_EQ(name_of(named_class), "n");

    // The automatic name has 29 characters, nine for the prefix and five for each group with its
    // dot, so it cannot fit and get_name has to say so.
    string_local_t<12> small;
    EXPECT_FALSE(bare->get_name(small));
}

// A name is automatic when its first component begins with "_nameless", in any letter case.
TEST_F(UnitNamesTest, AutomaticNamesByTheirFirstComponent) {
    // The rows vary around the nine characters of the prefix: more may follow them, but a shorter
    // or different beginning, or the prefix in a later component, does not count.
    const struct {
        const char* name;
        bool automatic;
    } cases[] = {
        {"_nameless.a", true},   {"_NAMELESS", true},   {"_namelessx.y", true},
        {"_nameless12.z", true}, {"_namele.x", false},  {"_namelesz", false},
        {"x._nameless", false},  {"x_nameless", false}, {"nameless", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_t* unit = make();
        // Automatic names are allowed here, otherwise the rows that begin with the prefix could
        // not be set at all.
        ASSERT_TRUE(unit_set_name(false, c.name, unit));
        EXPECT_EQ(unit_name_is_automatic(unit), c.automatic);
        unit_name_unlink(unit);
    }
    EXPECT_TRUE(unit_name_is_automatic(make())); // no name at all
}

TEST_F(UnitNamesTest, ANodeThatCannotBeHadFailsTheName) {
    // The tree's pool starts with 256 nodes; the next one needs a new chunk.
    std::vector<unit_t*> units;
    // Each name has a first component of its own, from "n0.x" to "n255.x", so each takes one node
    // and the pool is exactly full.
    for (int i = 0; i < 256; ++i) {
        unit_t* unit = make();
        ASSERT_TRUE(unit_set_name(true, ("n" + std::to_string(i) + ".x").c_str(), unit));
    }
    ASSERT_EQ(unit_name_nodes_in_use(), 256u);
    unit_t* unit = make();
    // A name of one component takes no node, so it can still be set with the pool full.
    ASSERT_TRUE(unit_set_name(true, "old", unit));

    // Makes the next block allocation fail. The unit is created beforehand, so the failure falls
    // on the tree's new chunk.
    block_alloc_fail_at(1);
    EXPECT_FALSE(unit_set_name(true, "new.x", unit));
    // Switches the failure off again; it is global and would otherwise reach later allocations.
    block_alloc_fail_at(0);
    // Unlike an invalid name, which leaves the old one in place, a missing node is noticed only
    // after the old name has gone, so the unit ends up without any.
    EXPECT_TRUE(unit->is_nameless());
    EXPECT_EQ(unit_find_by_name("old"), nullptr);
    EXPECT_TRUE(unit_set_name(true, "new.x", unit));
}

// Does not use the fixture, because here the unit system has to end before the unit does.
TEST(UnitNamesLifetimeTest, UnitsOutlivingTheTreeLoseTheirNamesSafely) {
    const int before = test_units_in_memory;
    unit_t* unit;
    {
        unit_bank_t bank;
        unit_system_t system(&bank);
        unit = static_cast<unit_t*>(system.create_unit(&test_values_u::descriptor));
        ASSERT_TRUE(unit_set_name(true, "a.b", unit));
    }
    // The last unit system freed the tree; the unit no longer points into it.
    EXPECT_TRUE(unit->is_nameless());
    EXPECT_EQ(unit_find_by_name("a.b"), nullptr);
    // The system is gone by now, so there is none to pass.
    unit_delete(unit, nullptr);
    EXPECT_EQ(test_units_in_memory, before);
}

TEST_F(UnitNamesTest, Proxy) {
    unit_system_t second(&world.bank);
    unit_base_t* proxy = second.create_unit(unit_proxy_descriptor());
    ASSERT_NE(proxy, nullptr);
    held.emplace_back(proxy);
    // The last bit is the index of the second system.
    EXPECT_EQ(proxy->flags, UNIT_FLAG_ALIVE | UNIT_FLAG_PROXY | 1);
    EXPECT_STREQ(proxy->get_descriptor()->type_name, "unit_proxy");
    EXPECT_TRUE(proxy->is_kind_of(&test_leaf_u::descriptor));
    EXPECT_FALSE(proxy->is_unnamed_type());

    // Counted with the proxy but before its real unit, so the same number at the end means that
    // only the real unit was freed.
    const int before = test_units_in_memory;
    auto* p = static_cast<unit_proxy_u*>(proxy);
    unit_base_t* real = world.system.create_unit(&test_values_u::descriptor);
    p->owned = real;
    p->target = real;
    // Both the owning pointer and the target pointer count, so both must be let go before the unit
    // can be freed.
    EXPECT_EQ(real->ref_count, 2);

    unit_base_t* copy = proxy->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, UNIT_FLAG_ALIVE | UNIT_FLAG_PROXY | 1);
    // A cloned proxy starts empty, so two proxies never own the same real unit.
    EXPECT_EQ(static_cast<unit_proxy_u*>(copy)->owned.stored(), nullptr);
    unit_delete(copy, &second);

    // Destroying the proxy destroys the owned unit and lets both pointers go.
    proxy->destroy();
    // The real unit can still be read, because it stays in memory until the flush.
    EXPECT_FALSE(real->is_alive());
    EXPECT_EQ(p->owned.stored(), nullptr);
    EXPECT_EQ(p->target.stored(), nullptr);
    EXPECT_EQ(proxy->flags, UNIT_FLAG_PROXY | 1);
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before);
}

TEST_F(UnitNamesTest, DeletingAProxyLetsItsRealUnitGo) {
    const int before = test_units_in_memory;
    unit_base_t* proxy = world.system.create_unit(unit_proxy_descriptor());
    auto* p = static_cast<unit_proxy_u*>(proxy);
    ASSERT_TRUE(unit_set_name(true, "later.real", p));
    unit_base_t* real = world.system.create_unit(&test_values_u::descriptor);
    p->owned = real;
    p->target = real;

    // No destroy comes first: deletion alone must release the real unit and remove the proxy's
    // name. From here on p dangles, while real stays readable until the flush.
    unit_delete(proxy, &world.system);
    EXPECT_FALSE(real->is_alive());
    EXPECT_EQ(unit_find_by_name("later.real"), nullptr);
    unit_flush_deferred_destroy();
    EXPECT_EQ(test_units_in_memory, before);
}

} // namespace
} // namespace kelvo
