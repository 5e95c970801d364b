// A small road graph for the traffic tests: three roads of chain 1 running east into a T
// junction, two roads of chain 2 running on east from it; the traffic registered as the lane
// operations' queue, with a pool whose entries have no model.
#pragma once

#include "traffic/traffic.h"
#include "traffic/traffic_checks.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/prefab_fixture.h"

#include <set>
#include <string>
#include <vector>

namespace kelvo {

class traffic_road_builder_t : public road_builder_t {
  public:
    bool build(segment_t*, road_item_u*, bool) override { return true; }
    bool create_shapes(segment_t*, road_item_u*) override { return true; }
};

inline bool traffic_build_prefab(segment_t*, prefab_item_u*) {
    return true;
}
inline const prefab_builder_t traffic_prefab_builder = {
    &traffic_build_prefab, &traffic_build_prefab, &traffic_build_prefab, nullptr};

// The game controller's side as the tests set it: a bus snapshot, a lane position per queried
// point, and the scoring events and warning changes received.
class traffic_test_host_t : public traffic_host_t {
  public:
    struct event_t {
        uint32_t kind;
        std::string text;
        int32_t value;
        bool operator==(const event_t&) const = default;
    };
    bool read_bus(traffic_bus_t& out) override {
        if (bus_present)
            out = bus;
        return bus_present;
    }
    bool mission_running() override { return running; }
    float bus_lane_position(const placement_t& placement, kdop_item_u*,
                            vec3_t& road_direction) override {
        road_direction = direction;
        return placement.position.x == bus.position.x && placement.position.z == bus.position.z
                   ? lane
                   : end_lane;
    }
    bool bus_wrong_way() override { return wrong_way; }
    void score_event(uint32_t kind, const char* text, int32_t value) override {
        events.push_back({kind, text, value});
    }
    void update_warning_level(float signed_dt) override { warning += signed_dt; }

    bool bus_present = false;
    bool running = true;
    bool wrong_way = false;
    traffic_bus_t bus;
    float lane = 1.0f;     // at the bus's position
    float end_lane = 1.0f; // at its front and rear points
    vec3_t direction = {1.0f, 0.0f, 0.0f};
    std::vector<event_t> events;
    float warning = 0.0f;
};

class traffic_fixture : public prefab_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prefab_fixture::SetUp());
        ASSERT_TRUE(world->reserve_segments(16));
        // Models made by the tests release their resource ties through it.
        resource_unit_tie_t::install();
        road_set_builder(&road_builder);
        prefab_set_builder(&traffic_prefab_builder);
        traffic_register_types(&bank);
        traffic = static_cast<traffic_u*>(units.create_unit(&traffic_u::descriptor));
        ASSERT_NE(traffic.get(), nullptr);
        traffic_set_queue_hooks(traffic.get());
        services.step = 1.0f / 30.0f;
    }
    void TearDown() override {
        traffic_set_queue_hooks(nullptr);
        traffic.reset();
        prefab_set_builder(nullptr);
        road_set_builder(nullptr);
        prefab_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // Looks: 0 two-way with two lanes per direction, 1 two-way with one, 2 two-way with three,
    // 3 two-way with six (more than a chain has queues for).
    void lay_out_looks() {
        if (!world->resource_server.get())
            world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        auto& looks = world->resource_server->road_looks;
        ASSERT_TRUE(looks.grow_by(4));
        const int32_t lanes[4] = {2, 1, 3, 6};
        for (uint32_t i = 0; i < 4; ++i) {
            looks[i].centre_half_width = 1.5f;
            looks[i].lanes = lanes[i];
        }
        messages.lines.clear();
    }
    // A built road from a to b of the chain; not yet given to the traffic.
    road_item_u* add_road(const vec3_t& a, const vec3_t& b, int32_t chain, int32_t look = 0) {
        auto* road = add_item_of<road_item_u>();
        road->road_index = chain;
        road->look = look;
        road->link_nodes(add_node(a), add_node(b));
        road->activate(false);
        EXPECT_NE(road->get_segment(), nullptr);
        return road;
    }
    // west[0..2]: x -310 -> -10 in 100 m steps (chain 1); the junction at the origin; east[0..1]:
    // x 10 -> 210 (chain 2). All given to the traffic, with a full pool.
    void lay_out_graph() {
        ASSERT_NO_FATAL_FAILURE(load_prefabs({t_junction()}));
        ASSERT_NO_FATAL_FAILURE(lay_out_looks());
        for (int32_t i = 0; i < 3; ++i)
            west[i] = add_road({-310.0f + 100.0f * float(i), 0, 0},
                               {-210.0f + 100.0f * float(i), 0, 0}, 1);
        east[0] = add_road({10, 0, 0}, {110, 0, 0}, 2);
        east[1] = add_road({110, 0, 0}, {210, 0, 0}, 2);
        junction = add_item_of<prefab_item_u>();
        junction->link_nodes(west[2]->end_node.get(), nullptr);
        junction->activate(false);
        ASSERT_NE(junction->get_segment(), nullptr);
        ASSERT_EQ(junction->get_node(1), east[0]->start_node.get());
        world->number_items_and_nodes();
        for (road_item_u* road : west)
            traffic->add_road_item(road);
        for (road_item_u* road : east)
            traffic->add_road_item(road);
        traffic->add_prefab_item(junction);
        fill_pool(TRAFFIC_VEHICLES);
        messages.lines.clear();
    }
    // n pool entries, each with model 0 (none loaded) and colour 0.
    void fill_pool(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            auto_ptr_t<model_pool_object_t> entry(new model_pool_object_t);
            entry->colours.prepend_copy(0, 0u);
            traffic->pool.prepend_move(traffic->pool.count(), entry);
        }
        // Handed out from record 0 up, so that record 0 takes part.
        for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i)
            traffic->free_slots[i] = TRAFFIC_VEHICLES - 1 - i;
        traffic->free_count = TRAFFIC_VEHICLES;
    }
    // A new car on the road's lane at t, placed by the road, with the length squared.
    traffic_car_t* spawn(road_item_u* road, int32_t lane, float t, float length_sq = 20.0f) {
        const int32_t n = traffic->alloc_vehicle();
        EXPECT_GE(n, 0);
        if (n < 0)
            return nullptr;
        traffic_car_t* car = traffic->car(n);
        EXPECT_TRUE(traffic->insert_in_lane(car, road, lane, t));
        place(car, road, t);
        car->length_sq = length_sq;
        return car;
    }
    void place(traffic_car_t* car, kdop_item_u* item, float t) {
        item->ai_fill_vehicle_offsets(car);
        item->ai_precache_vehicle(car);
        car->distance = car->length * t;
        const float speed = car->speed;
        car->speed = 0.0f;
        item->ai_advance_vehicle(car, 0.0f);
        car->speed = speed;
    }
    // The record numbers of a queue from head to tail.
    std::vector<int32_t> queue(int32_t head) {
        std::vector<int32_t> out;
        for (int32_t at = head; at >= 0 && out.size() <= TRAFFIC_VEHICLES;
             at = traffic->car(at)->behind)
            out.push_back(at);
        return out;
    }
    std::vector<int32_t> lane(road_item_u* road, int32_t k) {
        return queue(traffic->lane_head(traffic->chain_of(road), k));
    }

    void expect_consistent(const std::set<int32_t>& between, int step) {
        traffic_expect_consistent(traffic.get(), between, step);
    }

    traffic_road_builder_t road_builder;
    owner_ptr_t<traffic_u> traffic;
    road_item_u* west[3] = {};
    road_item_u* east[2] = {};
    prefab_item_u* junction = nullptr;
};

} // namespace kelvo
