// The name tree under a seeded mix of namings, unlinks, destroys and moves, compared with a plain
// model after every step: the per-level index must find exactly what a walk along the lists
// would, including after removals from crowded levels and for tokens of destroyed units.
#include "unit_test_support.h"
#include "units/unit_names_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(UnitNameIndexTest, FindsWhatTheModelHoldsThroughEveryChange) {
    test_unit_system_t world;
    std::mt19937 random(19);
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i)
        names.push_back("n" + std::to_string(i));
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 40; ++i)
            names.push_back("p" + std::to_string(p) + ".n" + std::to_string(i));

    std::vector<link_ptr_t<unit_base_t>> held;
    std::vector<unit_t*> alive;
    for (int i = 0; i < 120; ++i) {
        held.emplace_back(world.system.create_unit(&test_values_u::descriptor));
        alive.push_back(static_cast<unit_t*>(held.back().get()));
    }
    std::map<std::string, unit_t*> model;
    std::map<unit_t*, std::string> name_of;
    auto forget = [&](unit_t* unit) {
        auto it = name_of.find(unit);
        if (it != name_of.end()) {
            model.erase(it->second);
            name_of.erase(it);
        }
    };

    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        unit_t* unit = alive[random() % alive.size()];
        const std::string& name = names[random() % names.size()];
        switch (random() % 8) {
        case 0: // the unit goes; its entry stays linked with the destroyed mark until unlinked
            if (alive.size() > 20) {
                forget(unit);
                unit->destroy();
                alive.erase(std::find(alive.begin(), alive.end(), unit));
            }
            break;
        case 1:
            unit_name_unlink(unit);
            forget(unit);
            break;
        case 2: { // the name moves to another unit
            unit_t* to = alive[random() % alive.size()];
            if (name_of.count(unit) && to != unit) {
                const std::string moved = name_of[unit];
                unit_name_move(unit, to);
                forget(to);
                forget(unit);
                model[moved] = to;
                name_of[to] = moved;
            }
            break;
        }
        default: {
            auto taken = model.find(name);
            const bool expected = taken == model.end() || taken->second == unit;
            ASSERT_EQ(unit_set_name(true, name.c_str(), unit), expected) << name;
            if (expected) {
                forget(unit);
                model[name] = unit;
                name_of[unit] = name;
            }
        }
        }
        for (const std::string& n : names) {
            auto it = model.find(n);
            ASSERT_EQ(unit_find_by_name(n.c_str()), it == model.end() ? nullptr : it->second) << n;
        }
    }
    for (const auto& [unit, name] : name_of) {
        string_heap_t text;
        ASSERT_TRUE(unit->get_name(text));
        EXPECT_EQ(name, text.c_str());
    }
    for (unit_t* unit : alive)
        unit->destroy();
    held.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(unit_name_nodes_in_use(), 0u);
}

// A level that went away is not found through what the last lookup remembered, even when a new
// node takes its memory.
TEST(UnitNameIndexTest, PrunedLevelIsForgotten) {
    test_unit_system_t world;
    link_ptr_t<unit_base_t> a(world.system.create_unit(&test_values_u::descriptor));
    link_ptr_t<unit_base_t> b(world.system.create_unit(&test_values_u::descriptor));
    auto* first = static_cast<unit_t*>(a.get());
    auto* second = static_cast<unit_t*>(b.get());
    ASSERT_TRUE(unit_set_name(true, "p1.x", first));
    EXPECT_EQ(unit_find_by_name("p1.x"), first);
    unit_name_unlink(first); // prunes the node p1
    ASSERT_TRUE(unit_set_name(true, "p2.x", second));
    EXPECT_EQ(unit_find_by_name("p1.x"), nullptr);
    EXPECT_EQ(unit_find_by_name("p2.x"), second);
    first->destroy();
    second->destroy();
}

} // namespace
} // namespace kelvo
