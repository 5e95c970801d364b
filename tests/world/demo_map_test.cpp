// The demo city "/map/demo.mbd" as mapwrite wrote it into the staged data: it loads over the
// staged world definitions without an error line, saves back to the same bytes, and holds the
// town the game is played in (a closed network of two-way roads, two T junctions with traffic
// lights, three numbered stops beside the road, the helicopter mission's checkpoint gates and
// flight path, rows of buildings, signs naming their streets).
#include "../../tools/demo_missions.h"
#include "world/defs/resource_server.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "world/world_ctrl_fixture.h"
#include "world/lane_vehicle.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "units/sii/unit_load.h"
#include "units/tie/unit_resource_tie.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class demo_map_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        resource_unit_tie_t::install();
        for (const char* dir : {"def", "map", "model", "material", "system", "unit"})
            std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/" + dir, folder / dir,
                                  std::filesystem::copy_options::recursive);
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        missions = demo_mission_stand_ins(&units);
        ASSERT_EQ(missions.size(), std::size(DEMO_MAP_MISSIONS));
        messages.lines.clear();
        file_bytes = read_file("/map/demo.mbd");
        ASSERT_FALSE(file_bytes.empty());
        file_t* file = fs_open("/map/demo.mbd");
        ASSERT_NE(file, nullptr);
        loaded = load_map(world.get(), file, {0, 0, 0});
        delete file;
    }
    void TearDown() override {
        world.reset();
        missions.clear();
        world_ctrl_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // The uids of the rows of the time table at path, in order.
    std::vector<uint32_t> time_table(const char* path) {
        std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/def/route", folder / "def" / "route",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        file_t* file = fs_open(path);
        if (!file)
            return {};
        owner_ptr_t<unit_base_t> root;
        {
            unit_load_t reader(file, &units);
            root = reader.load_single();
        }
        delete file;
        std::vector<uint32_t> uids;
        if (!root.get() || root->get_descriptor() != &bus_line_data_table_u::descriptor)
            return uids;
        for (const auto& row : static_cast<bus_line_data_table_u*>(root.get())->data_table)
            if (const auto* data = static_cast<const bus_line_data_u*>(row.get()))
                uids.push_back(data->node_index);
        return uids;
    }

    template <typename T>
    std::vector<T*> items_of(kdop_item_type_t type) {
        std::vector<T*> out;
        for (const owner_ptr_t<kdop_item_u>& item : world->items)
            if (item.get() && item->type_id() == type)
                out.push_back(static_cast<T*>(item.get()));
        return out;
    }

    std::vector<owner_ptr_t<unit_base_t>> missions;
    std::string file_bytes;
    bool loaded = false;
};

TEST_F(demo_map_test, loads_without_errors_and_saves_back_the_same_bytes) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{});
    const std::string again = saved([&](file_t* file) { return save_map(world.get(), file); });
    EXPECT_TRUE(again == file_bytes) << again.size() << " bytes against " << file_bytes.size();
}

// Every road joins another road or a junction at both ends, so traffic never meets a dead end;
// the loop around the town is about 1.5 km long; each junction's three arms lead into roads and
// its traffic lights are on.
TEST_F(demo_map_test, road_network_is_closed) {
    ASSERT_TRUE(loaded);
    const std::vector<road_item_u*> roads = items_of<road_item_u>(KDOP_ITEM_ROAD);
    ASSERT_GE(roads.size(), 20u);
    float loop = 0.0f;
    for (road_item_u* road : roads) {
        node_item_u* start = road->start_node.get();
        node_item_u* end = road->end_node.get();
        ASSERT_TRUE(start && end);
        EXPECT_EQ(start->forward_item.get(), road);
        EXPECT_EQ(end->backward_item.get(), road);
        EXPECT_NE(start->backward_item.get(), nullptr)
            << "dead end at " << start->position.x << " " << start->position.z;
        EXPECT_NE(end->forward_item.get(), nullptr)
            << "dead end at " << end->position.x << " " << end->position.z;
        EXPECT_EQ(road->look, 0);
        EXPECT_GT(road->length, 20.0f);
        EXPECT_LT(road->length, 150.0f);
        // The cross street runs along x = 0.
        if (start->position.x != 0.0f || end->position.x != 0.0f)
            loop += road->length;
    }
    const std::vector<prefab_item_u*> junctions = items_of<prefab_item_u>(KDOP_ITEM_PREFAB);
    ASSERT_EQ(junctions.size(), 2u);
    for (prefab_item_u* t : junctions) {
        EXPECT_NE(t->map_flags & PREFAB_TRAFFIC_LIGHTS, 0u);
        ASSERT_EQ(t->node_count(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            node_item_u* node = t->get_node(i);
            ASSERT_NE(node, nullptr);
            kdop_item_u* other = node->forward_item.get() == t ? node->backward_item.get()
                                                                : node->forward_item.get();
            ASSERT_NE(other, nullptr) << i;
            EXPECT_EQ(other->type_id(), KDOP_ITEM_ROAD) << i;
        }
        loop += 20.0f; // the junction's own stretch of the loop
    }
    EXPECT_GT(loop, 1300.0f);
    EXPECT_LT(loop, 1700.0f);
}

// Each road between two junctions is one chain: its roads share a road index of their own, and
// walking from the chain's first road along the road (each road's end node to the road on its far
// side) visits every road of the chain, as the traffic's queues need.
TEST_F(demo_map_test, roads_between_junctions_form_numbered_chains) {
    ASSERT_TRUE(loaded);
    const auto next_road = [](road_item_u* road) -> road_item_u* {
        node_item_u* end = road->end_node.get();
        kdop_item_u* next = end ? end->forward_item.get() : nullptr;
        if (next == road)
            next = end->backward_item.get();
        return next && next->type_id() == KDOP_ITEM_ROAD ? static_cast<road_item_u*>(next)
                                                         : nullptr;
    };
    std::map<int32_t, std::set<road_item_u*>> chains;
    std::set<road_item_u*> followers;
    for (road_item_u* road : items_of<road_item_u>(KDOP_ITEM_ROAD)) {
        EXPECT_GE(road->road_index, 0);
        chains[road->road_index].insert(road);
        if (road_item_u* next = next_road(road)) {
            EXPECT_EQ(next->road_index, road->road_index);
            followers.insert(next);
        }
    }
    // The two halves of the loop and the cross street.
    EXPECT_EQ(chains.size(), 3u);
    for (const auto& [index, members] : chains) {
        std::vector<road_item_u*> firsts;
        for (road_item_u* road : members)
            if (!followers.count(road))
                firsts.push_back(road);
        ASSERT_EQ(firsts.size(), 1u) << "chain " << index;
        size_t walked = 0;
        for (road_item_u* r = firsts[0]; r && walked <= members.size(); r = next_road(r))
            walked += members.count(r);
        EXPECT_EQ(walked, members.size()) << "chain " << index;
    }
}

// The stops carry the uids the time tables name, each stands on the right lane of a road
// (2 to 3 m right of its centre line). A bus placed at a stop as a mission places it (the
// node's orientation turned a quarter turn right, -90 degrees about y) faces along the lane; a
// checkpoint gate (stop model 2) is passed driving along the lane from the side its node's
// direction turned a quarter turn left, s = (-d.z, 0, d.x), points to, so the lane runs along
// -s there.
TEST_F(demo_map_test, stops_stand_on_the_right_lane) {
    ASSERT_TRUE(loaded);
    const std::vector<bus_stop_item_u*> stops = items_of<bus_stop_item_u>(KDOP_ITEM_BUS_STOP);
    std::set<uint32_t> uids;
    for (bus_stop_item_u* stop : stops) {
        uids.insert(stop->uid);
        const node_item_u* at = stop->get_node(0);
        ASSERT_NE(at, nullptr);
        quat_t bus = quat_from_euler_deg(vec3_to_euler_deg(at->direction));
        quat_mul_assign(bus, quat_from_axis_angle(-MATH_PI / 2.0f, {0.0f, 1.0f, 0.0f}));
        vec3_t heading = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, bus);
        if (stop->model_index == 2)
            heading = {at->direction.z, 0.0f, -at->direction.x};
        bool beside = false;
        for (road_item_u* road : items_of<road_item_u>(KDOP_ITEM_ROAD)) {
            vec3_t s, st, e, et;
            ASSERT_TRUE(road->curve(s, st, e, et));
            for (uint32_t k = 0; k <= 64 && !beside; ++k) {
                vec3_t p, t;
                bezier_eval(s, st, e, et, k / 64.0f, &p, &t);
                const float tl = std::sqrt(t.x * t.x + t.z * t.z);
                const vec3_t right = {-t.z / tl, 0, t.x / tl};
                const vec3_t d = {at->position.x - p.x, 0, at->position.z - p.z};
                const float across = d.x * right.x + d.z * right.z;
                const float along = (d.x * t.x + d.z * t.z) / tl;
                const float facing = (heading.x * t.x + heading.z * t.z) / tl;
                beside = std::fabs(along) < 1.0f && across > 2.0f && across < 3.0f && facing > 0.99f;
            }
        }
        EXPECT_TRUE(beside) << "stop " << stop->uid;
    }
    EXPECT_EQ(uids, (std::set<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// The demo mission's time table names the three stops in driving order, and each is a stop of
// the map with its shelter beside it.
TEST_F(demo_map_test, time_table_names_the_map_stops_in_driving_order) {
    ASSERT_TRUE(loaded);
    const std::vector<uint32_t> uids = time_table("/def/mission/demo.sii");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_EQ(uids.size(), 3u);
    std::map<uint32_t, vec3_t> stops;
    for (bus_stop_item_u* stop : items_of<bus_stop_item_u>(KDOP_ITEM_BUS_STOP)) {
        EXPECT_LT(stop->model_index, world->resource_server->bus_stops.count());
        stops[stop->uid] = stop->get_node(0)->position;
    }
    // Driving clockwise round the loop: the north edge, the east edge, the south edge.
    ASSERT_EQ(stops.count(uids[0]) + stops.count(uids[1]) + stops.count(uids[2]), 3u);
    EXPECT_LT(stops[uids[0]].z, -100.0f);
    EXPECT_GT(stops[uids[1]].x, 200.0f);
    EXPECT_GT(stops[uids[2]].z, 100.0f);
}

// The helicopter mission's time table starts at stop 1, passes the three checkpoint gates (stop
// model "Checkpoint", plate radius 8 m) in driving order and ends at stop 3 with its shelter.
// Its quest point names "mission.heli" and holds the flight path: 9 way points 16 to 19 m up
// along the loop, the first ahead of stop 1, each pointing towards the next.
TEST_F(demo_map_test, the_helicopter_mission_has_its_gates_and_flight_path) {
    ASSERT_TRUE(loaded);
    std::map<uint32_t, bus_stop_item_u*> stops;
    for (bus_stop_item_u* stop : items_of<bus_stop_item_u>(KDOP_ITEM_BUS_STOP))
        stops[stop->uid] = stop;
    const std::vector<uint32_t> uids = time_table("/def/mission/heli.sii");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    ASSERT_EQ(uids, (std::vector<uint32_t>{1, 4, 5, 6, 3}));
    const auto& table = world->resource_server->bus_stops;
    for (size_t i = 0; i < uids.size(); ++i) {
        SCOPED_TRACE(uids[i]);
        ASSERT_EQ(stops.count(uids[i]), 1u);
        bus_stop_item_u* stop = stops[uids[i]];
        const bool gate = i > 0 && i + 1 < uids.size();
        EXPECT_EQ(stop->model_index, gate ? 2u : 1u);
        ASSERT_LT(stop->model_index, table.count());
        if (gate) {
            EXPECT_STREQ(table[stop->model_index].name.c_str(), "Checkpoint");
            EXPECT_EQ(stop->get_plate_radius(), 8.0f);
        }
    }
    // Driving order round the loop: down the east edge past stop 2, then west along the south
    // edge to stop 3.
    auto at = [&](uint32_t uid) { return stops[uid]->get_node(0)->position; };
    EXPECT_TRUE(at(4).x > 200 && at(5).x > 200 && at(4).z < at(2).z && at(5).z > at(2).z);
    EXPECT_TRUE(at(6).z > 100 && at(6).x > at(3).x);

    const std::vector<quest_point_item_u*> quests =
        items_of<quest_point_item_u>(KDOP_ITEM_QUEST_POINT);
    ASSERT_EQ(quests.size(), 1u);
    EXPECT_EQ(quests[0]->mission.get(), unit_find_by_name(string("mission.heli")));
    const node_chain_t& path = quests[0]->nodes;
    ASSERT_EQ(path.count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        const node_item_u* node = path[i].get();
        ASSERT_NE(node, nullptr) << i;
        EXPECT_GE(node->position.y, 16.0f) << i;
        EXPECT_LE(node->position.y, 19.0f) << i;
        if (i + 1 < 9) {
            const vec3_t next = path[i + 1]->position;
            vec3_t along = {next.x - node->position.x, next.y - node->position.y,
                            next.z - node->position.z};
            ASSERT_TRUE(vec3_normalize_safe(along));
            EXPECT_GT(vec3_dot(along, node->direction), 0.999f) << i;
        }
    }
    EXPECT_GT(path[0]->position.x, at(1).x);
    EXPECT_LT(std::fabs(path[0]->position.z - at(1).z), 5.0f);
}

// Every item's bounds hold its nodes with room around them: the world's visibility finds an
// item by its bounds, so they must cover what the item builds there. A quest point in a game is
// found by its first node alone: its bounds stand round that one.
TEST_F(demo_map_test, bounds_cover_every_item) {
    ASSERT_TRUE(loaded);
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        const kdop_t& b = item->bounds;
        if (item->type_id() == KDOP_ITEM_QUEST_POINT) {
            const vec3_t& p = item->get_node(0)->position;
            EXPECT_TRUE(b.min[0] < p.x && b.max[0] > p.x && b.min[2] < p.z && b.max[2] > p.z);
            continue;
        }
        for (uint32_t i = 0; i < item->node_count(); ++i) {
            const node_item_u* node = item->get_node(i);
            if (!node)
                continue;
            const vec3_t& p = node->position;
            const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
            for (uint32_t axis = 0; axis < 5; ++axis) {
                EXPECT_LE(b.min[axis] + 3.0f, v[axis]) << item->display_name() << " " << axis;
                EXPECT_GE(b.max[axis] - 3.0f, v[axis]) << item->display_name() << " " << axis;
            }
        }
    }
}

// The town's other items: rows of buildings with their layout, a city area of "city.demo"
// over the whole loop, the signs naming their streets.
TEST_F(demo_map_test, town_has_buildings_signs_and_its_city_area) {
    ASSERT_TRUE(loaded);
    const std::vector<buildings_item_u*> rows = items_of<buildings_item_u>(KDOP_ITEM_BUILDINGS);
    ASSERT_GE(rows.size(), 8u);
    for (buildings_item_u* row : rows) {
        EXPECT_GT(row->length, 100.0f);
        EXPECT_GE(row->models.count(), 5u);
    }
    const std::vector<city_item_u*> towns = items_of<city_item_u>(KDOP_ITEM_CITY);
    ASSERT_EQ(towns.size(), 1u);
    ASSERT_NE(towns[0]->city.get(), nullptr);
    EXPECT_STREQ(towns[0]->city->city_name.c_str(), "Demo town");
    EXPECT_GE(towns[0]->width, 450.0f + 30.0f);
    EXPECT_GE(towns[0]->depth, 300.0f + 30.0f);
    std::map<std::string, uint32_t> named;
    uint32_t carriers = 0;
    for (road_item_u* road : items_of<road_item_u>(KDOP_ITEM_ROAD)) {
        EXPECT_LE(road->signs.count(), 1u);
        carriers += road->signs.count();
        for (const owner_ptr_t<sign_item_u>& sign : road->signs) {
            ASSERT_NE(sign->board_roads[0].get(), nullptr);
            ++named[sign->board_roads[0]->road_name.c_str()];
            EXPECT_NE(sign->flags & 3u, 0u); // an arrow on board 0
        }
    }
    EXPECT_EQ(carriers, 4u);
    EXPECT_GE(named["main"], 1u);
    EXPECT_GE(named["ring"], 1u);
    EXPECT_EQ(items_of<kdop_item_u>(KDOP_ITEM_MOVER).size(), 1u);
    EXPECT_GE(items_of<kdop_item_u>(KDOP_ITEM_MODEL).size(), 10u);
}

// The AI curves of the junctions as the traffic drives them: a car arriving on a road's lane
// enters the junction where the lane ends, every curve it can take begins where the one before
// it ends and runs on in the same direction, and the curve it leaves by ends where the leaving
// road's lane begins, on a lane that road has. From every arm the car can reach each other arm.
// Positions come from the roads' and the junctions' own placement of a driving car.
class demo_junction_lanes_test : public demo_map_test {
  protected:
    static constexpr float JOIN_DISTANCE = 0.05f; // metres
    static constexpr float JOIN_COS = 0.999f;

    void TearDown() override {
        for (road_item_u* road : stood_in)
            road->segment = nullptr;
        stand_ins.clear();
        demo_map_test::TearDown();
    }

    static road_item_u* road_beyond(prefab_item_u* junction, node_item_u* node) {
        kdop_item_u* other = node->forward_item.get() == junction ? node->backward_item.get()
                                                                   : node->forward_item.get();
        return other && other->type_id() == KDOP_ITEM_ROAD ? static_cast<road_item_u*>(other)
                                                           : nullptr;
    }
    // The place and direction of a vehicle on lane of item at distance (the item's own
    // placement of a driving car).
    static traffic_vehicle_t placed(kdop_item_u* item, int32_t lane, bool at_end) {
        traffic_vehicle_t v = vehicle_on(item, lane, 0.0f, 0.0f);
        v.distance = at_end ? v.length : 0.0f;
        if (item->type_id() == KDOP_ITEM_ROAD)
            static_cast<road_item_u*>(item)->advance_past_end(&v, 0);
        else
            static_cast<prefab_item_u*>(item)->advance_past_end(&v, 0);
        return v;
    }
    static void expect_joined(const traffic_vehicle_t& from, const traffic_vehicle_t& to,
                              const std::string& where) {
        EXPECT_LT(std::sqrt(vec3_distance_sq(from.position, to.position)), JOIN_DISTANCE)
            << where << ": " << from.position.x << " " << from.position.z << " to "
            << to.position.x << " " << to.position.z;
        EXPECT_GT(vec3_dot(from.tangent, to.tangent), JOIN_COS) << where;
    }

    // Follows curve and its successors from arrival; the nodes of the roads left by are added
    // to reached.
    void follow(prefab_item_u* junction, int32_t curve, const traffic_vehicle_t& arrival,
                std::set<node_item_u*>& reached, uint32_t depth) {
        ASSERT_LT(depth, 8u);
        const std::string where = "curve " + std::to_string(curve);
        expect_joined(arrival, placed(junction, curve, false), where + " start");
        const traffic_vehicle_t end = placed(junction, curve, true);
        const prefab_desc_curve_t* c = junction->get_curve(curve);
        ASSERT_NE(c, nullptr);
        for (uint32_t k = 0; k < c->successor_count; ++k)
            follow(junction, c->successors[k], end, reached, depth + 1);
        if (c->successor_count != 0)
            return;
        road_item_u* road = nullptr;
        int32_t lane = 0;
        ASSERT_TRUE(junction->exit_road(curve, road, lane)) << where;
        EXPECT_LE(std::abs(lane), road_item_u::get_road_look(road)->lanes) << where;
        expect_joined(end, placed(road, lane, false), where + " into its road");
        reached.insert(lane > 0 ? road->start_node.get() : road->end_node.get());
    }

    std::vector<std::unique_ptr<segment_t>> stand_ins;
    std::vector<road_item_u*> stood_in;
};

TEST_F(demo_junction_lanes_test, cars_keep_their_lanes_through_the_junctions) {
    ASSERT_TRUE(loaded);
    uint32_t junctions = 0;
    for (const owner_ptr_t<kdop_item_u>& item : world->items) {
        if (!item.get() || item->type_id() != KDOP_ITEM_PREFAB)
            continue;
        auto* junction = static_cast<prefab_item_u*>(item.get());
        ++junctions;
        // Placed in the world as its segment's build places it.
        junction->update_placement();
        // The exit test asks for the roads' segments: stand-ins for the built ones.
        for (uint32_t i = 0; i < junction->node_count(); ++i) {
            road_item_u* road = road_beyond(junction, junction->get_node(i));
            ASSERT_NE(road, nullptr);
            stand_ins.push_back(std::make_unique<segment_t>(false));
            road->segment = stand_ins.back().get();
            stood_in.push_back(road);
        }
        for (uint32_t i = 0; i < junction->node_count(); ++i) {
            node_item_u* node = junction->get_node(i);
            road_item_u* road = road_beyond(junction, node);
            SCOPED_TRACE("junction at " + std::to_string(node->position.x) + " " +
                         std::to_string(node->position.z) + ", arm " + std::to_string(i));
            const int32_t lane = road->end_node.get() == node ? 1 : -1;
            const int32_t curve = junction->lane_curve(node, lane);
            ASSERT_GE(curve, 0);
            std::set<node_item_u*> reached;
            follow(junction, curve, placed(road, lane, true), reached, 0);
            std::set<node_item_u*> others;
            for (uint32_t j = 0; j < junction->node_count(); ++j)
                if (j != i)
                    others.insert(junction->get_node(j));
            EXPECT_EQ(reached, others);
        }
    }
    EXPECT_EQ(junctions, 2u);
}

} // namespace
} // namespace kelvo
