/*
 * Writes small definition files, loads them from "/def/route" with mission_load_directory and
 * checks the missions that come out: their attributes, their time table and the values refused on
 * the way. Further tests bind a loaded mission to a world, turning stop uids into node indexes and
 * linking a quest point. The message log is cleared right before the step under test, so the error
 * lists compared afterwards belong to that step alone. A mission must be loaded before it can be
 * resolved or linked, and the array in the fixture owns it throughout.
 */
#include "mission/mission.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/world_ctrl_fixture.h"

namespace kelvo {
namespace {

class mission_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        // A fatal failure in the base would return from the base method only; the wrapper makes
        // this one stop as well, so nothing is registered on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        mission_register_types(&bank);
    }
    void TearDown() override {
        // The array is a member and would outlive the base TearDown. Clearing it here releases the
        // missions while what the base set up still exists.
        missions.clear();
        world_ctrl_fixture::TearDown();
    }

    // The missions of "/def/route" after the files were written.
    mission_u* load_one() {
        messages.lines.clear();
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(mission_load_directory(missions, "/def/route"));
        // Null when nothing was loaded, so callers check it first. With several missions this is
        // the first one, and the array keeps the ownership.
        return missions.count() ? static_cast<mission_u*>(missions[0].get()) : nullptr;
    }
    // The node count is read before the new node is added, so node k stands at x = 50 * k: 0, 50,
    // 100. Without a node the stop has its uid but no place.
    bus_stop_item_u* add_stop(uint32_t uid, bool with_node = true) {
        auto* stop = add_item_of<bus_stop_item_u>();
        stop->uid = uid;
        if (with_node)
            stop->set_node(0, add_node({float(world->nodes.count()) * 50.0f, 0.0f, 0.0f}));
        return stop;
    }
    // The numbers are the uids from the file after a load, and node indexes after
    // resolve_bus_stops.
    std::vector<uint32_t> stops(const mission_u* mission) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < mission->stop_count(); ++i)
            out.push_back(mission->stop_node(i));
        return out;
    }

    array_dyn_t<owner_ptr_t<unit_base_t>> missions;
};

// Three rows with the uids 7, 3, 7. The repeated uid shows that rows keep their order and are not
// merged.
const char* const TIME_TABLE =
    "SiiNunit\n{\nbus_line_data_table : _nameless.1 {\n data_table: 3\n"
    " data_table[0]: _nameless.2\n data_table[1]: _nameless.3\n data_table[2]: _nameless.4\n}\n"
    "bus_line_data : _nameless.2 {\n node_index: 7\n}\n"
    "bus_line_data : _nameless.3 {\n node_index: 3\n}\n"
    "bus_line_data : _nameless.4 {\n node_index: 7\n}\n}\n";

TEST_F(mission_test, definition_reads_its_attributes_time_table_and_file) {
    write_file("/def/mission/line.sii", TIME_TABLE);
    // The arrays are shorter than the three-row time table on purpose: two sun rows and one
    // passenger load. The reads further down then run past their ends.
    write_file("/def/route/a.sii",
               "SiiNunit\n{\nmission : mission.a {\n controller_type: \"bus_lane_mission_ctrl\"\n"
               " map_name: \"demo\"\n sun_idx: 2\n sun_idx[0]: 4\n sun_idx[1]: 5\n"
               " entering_passengers: 1\n entering_passengers[0]: 3.5\n"
               " time_table_name: \"/def/mission/line.sii\"\n}\n"
               "road_data : road.x {\n}\n}\n");
    mission_u* mission = load_one();
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(missions.count(), 1u); // the road definition is dropped
    EXPECT_STREQ(mission->file_name.c_str(), "/def/route/a.sii");
    EXPECT_STREQ(mission->controller_type.c_str(), "bus_lane_mission_ctrl");
    EXPECT_EQ(stops(mission), (std::vector<uint32_t>{7, 3, 7}));
    EXPECT_TRUE(errors().empty());

    // Arrays shorter than the time table: the missing entries are neutral.
    EXPECT_EQ(mission->entering_passengers_at(0), 3.5f);
    EXPECT_EQ(mission->entering_passengers_at(2), 0.0f);
    EXPECT_EQ(mission->max_leaving_passengers_at(0), 0.0f);
    EXPECT_EQ(mission->driving_time_at(1), 0.0f);
    EXPECT_EQ(mission->bus_stop_time_at(1), 0.0f);
    // sun_idx holds 4 and 5, so entry 1 gives 5 and the 9 is ignored. Entry 2 has no value and
    // gives back the 9 passed in, as sky_row_at does with its 6.
    EXPECT_EQ(mission->sun_row_at(1, 9), 5u);
    EXPECT_EQ(mission->sun_row_at(2, 9), 9u);
    EXPECT_EQ(mission->sky_row_at(0, 6), 6u);
    EXPECT_EQ(mission->stop_node(3), MISSION_STOP_NOT_ON_MAP);

    // A copy carries the attributes, not the time table or the file.
    owner_ptr_t<unit_base_t> copy(mission->clone());
    ASSERT_NE(copy.get(), nullptr);
    auto* cloned = static_cast<mission_u*>(copy.get());
    EXPECT_STREQ(cloned->map_name.c_str(), "demo");
    EXPECT_EQ(cloned->sun_idx.count(), 2u);
    EXPECT_EQ(cloned->stop_count(), 0u);
}

// The marker offsets of the map preview are finite numbers or refused at the load.
TEST_F(mission_test, marker_offsets_that_are_not_finite_are_refused) {
    // The & form gives a float by its bits: 7fc00000 is a NaN and 7f800000 is infinity. The second
    // mission has ordinary values, one of them negative, which must come through unchanged.
    write_file("/def/route/a.sii", "SiiNunit\n{\nmission : mission.a {\n"
                                   " overlay_offset_x: &7fc00000\n overlay_offset_y: &7f800000\n}\n"
                                   "mission : mission.b {\n overlay_offset_x: 1000\n"
                                   " overlay_offset_y: -20\n}\n}\n");
    load_one();
    ASSERT_EQ(missions.count(), 2u);
    auto* a = static_cast<mission_u*>(missions[0].get());
    auto* b = static_cast<mission_u*>(missions[1].get());
    EXPECT_EQ(a->overlay_offset_x, 0.0f);
    EXPECT_EQ(a->overlay_offset_y, 0.0f);
    EXPECT_EQ(b->overlay_offset_x, 1000.0f);
    EXPECT_EQ(b->overlay_offset_y, -20.0f);
    const std::string refused = "[mission] /def/route/a.sii: the overlay_offset_";
    // The whole list is compared, so one message per refused field is expected, x before y, and
    // none for mission.b.
    EXPECT_EQ(errors(), (std::vector<std::string>{refused + "x is not a finite number; 0 is used.",
                                                  refused + "y is not a finite number; 0 is used."}));
}

TEST_F(mission_test, time_table_name_missing_or_empty) {
    struct case_t {
        const char* attribute;
        const char* table_file; // written at "/def/mission/t.sii" when not null
        std::vector<std::string> errors;
    } cases[] = {
        {"", nullptr, {}},
        {" time_table_name: \"/def/mission/none.sii\"\n", nullptr,
         {"Time table def not found. [/def/mission/none.sii]"}},
        // A file without a time table leaves none.
        {" time_table_name: \"/def/mission/t.sii\"\n", "SiiNunit\n{\nroad_data : road.t {\n}\n}\n",
         {}},
    };
    for (const case_t& c : cases) {
        missions.clear();
        // Each case loads the same unit name again, so the destruction of the previous case's
        // units is completed first.
        unit_flush_deferred_destroy();
        if (c.table_file)
            write_file("/def/mission/t.sii", c.table_file);
        write_file("/def/route/a.sii",
                   std::string("SiiNunit\n{\nmission : mission.b {\n") + c.attribute + "}\n}\n");
        mission_u* mission = load_one();
        // A missing table is reported but does not drop the mission; it stays loaded with no
        // stops.
        ASSERT_NE(mission, nullptr) << c.attribute;
        EXPECT_EQ(mission->stop_count(), 0u) << c.attribute;
        EXPECT_EQ(errors(), c.errors) << c.attribute;
    }
}

TEST_F(mission_test, resolve_bus_stops_finds_the_first_stop_on_the_map) {
    write_file("/def/mission/line.sii",
               "SiiNunit\n{\nbus_line_data_table : _nameless.1 {\n data_table: 5\n"
               " data_table[0]: _nameless.2\n data_table[1]: _nameless.3\n"
               " data_table[2]: _nameless.4\n data_table[3]: _nameless.5\n"
               " data_table[4]: null\n}\n"
               "bus_line_data : _nameless.2 {\n node_index: 7\n}\n"
               "bus_line_data : _nameless.3 {\n node_index: 3\n}\n"
               "bus_line_data : _nameless.4 {\n node_index: 7\n}\n"
               "bus_line_data : _nameless.5 {\n node_index: 9\n}\n}\n");
    write_file("/def/route/a.sii", "SiiNunit\n{\nmission : mission.c {\n"
                                   " time_table_name: \"/def/mission/line.sii\"\n}\n}\n");
    mission_u* mission = load_one();
    ASSERT_NE(mission, nullptr);
    // An item of another kind comes first, so the search has to look past it.
    add_item(KDOP_ITEM_ROAD);
    add_stop(7, false); // without its node: passed over
    // With a node that is not in the world's array: passed over too.
    owner_ptr_t<node_item_u> outside(
        static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor)));
    // Index 0 will belong to the node of stop 3. A mere range check would therefore accept this
    // stop, and the rows with uid 7 would read 0 instead of 1.
    outside->set_map_index(0);
    add_stop(7, false)->set_node(0, outside.get());
    add_stop(3);        // node 0
    add_stop(7);        // node 1
    add_stop(7);        // node 2: a later stop with the same uid is not taken
    messages.lines.clear();
    mission->resolve_bus_stops(world.get());
    // An empty row is no stop on the map either, and no error.
    EXPECT_EQ(stops(mission), (std::vector<uint32_t>{1, 0, 1, MISSION_STOP_NOT_ON_MAP,
                                                     MISSION_STOP_NOT_ON_MAP}));
    EXPECT_EQ(errors(), std::vector<std::string>{"Bus stop with uid 9 is not part of the map."});
}

TEST_F(mission_test, link_quest_point_takes_the_first_in_map_order) {
    write_file("/def/route/a.sii", "SiiNunit\n{\nmission : mission.d {\n}\n}\n");
    mission_u* mission = load_one();
    ASSERT_NE(mission, nullptr);
    // An empty slot and an item that answers type 13 but is no quest point are passed over.
    ASSERT_TRUE(world->items.grow_by(1));
    add_item(KDOP_ITEM_QUEST_POINT);
    auto* other = add_item_of<quest_point_item_u>();
    auto* first = add_item_of<quest_point_item_u>();
    auto* second = add_item_of<quest_point_item_u>();
    // Both name this mission, so the order in the map decides. The quest point before them names
    // none and must not be taken.
    first->mission = mission;
    second->mission = mission;
    mission->link_quest_point(world.get());
    EXPECT_EQ(mission->quest_point.get(), first);
    // Without a quest point for it the link stays.
    first->mission.reset();
    second->mission.reset();
    mission->link_quest_point(world.get());
    EXPECT_EQ(mission->quest_point.get(), first);
    (void)other;
}

} // namespace
} // namespace kelvo
