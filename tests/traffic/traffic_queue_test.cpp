// The traffic queue: chains and prefab records from the world hooks, the lane and curve queues
// under a seeded random sequence of moves, insertion order, lane-change tests and malformed
// chains.
#include "traffic/traffic_fixture.h"

#include "kernel/util/random.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvo {
namespace {

using traffic_queue_test = traffic_fixture;

// Spawns, enters, leaves, dequeues with removal, lane changes and item removals in a seeded
// random order over the graph; the queues stay consistent after every step.
TEST_F(traffic_queue_test, random_moves_keep_the_queues_consistent) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    road_item_u* roads[5] = {west[0], west[1], west[2], east[0], east[1]};
    bool road_on[5] = {true, true, true, true, true};
    bool junction_on = true;
    std::set<int32_t> between;
    for (uint32_t seed : {1u, 77u, 2024u}) {
        mt19937_t random;
        random.seed(seed);
        uint32_t changes = 0;
        auto pick_active = [&]() -> int32_t {
            if (traffic->active_count == 0)
                return -1;
            return int32_t(traffic->active_slots[random.next_below(traffic->active_count)]);
        };
        for (int step = 0; step < 3000; ++step) {
            // Spawns and enters weigh most, so the queues fill up.
            static const uint32_t ops[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 7, 8};
            const uint32_t op = ops[random.next_below(16)];
            const uint32_t r = random.next_below(5);
            const int32_t magnitude = int32_t(random.next_below(2)) + 1;
            const int32_t k = random.next_below(2) ? magnitude : -magnitude;
            const float t = float(random.next_below(1000)) / 1000.0f;
            const int32_t n = pick_active();
            traffic_car_t* c = n >= 0 ? traffic->car(n) : nullptr;
            if (op == 0 && road_on[r]) {
                if (traffic_car_t* made = traffic->free_count ? spawn(roads[r], k, t) : nullptr)
                    between.erase(int32_t(made->index));
            } else if (op == 1 && c && between.count(n)) {
                // In from the junction: at the start of the chain's first item that way.
                road_item_u* road =
                    r < 3 ? (k > 0 ? west[0] : west[2]) : (k > 0 ? east[0] : east[1]);
                const bool in = traffic->enter_road(road, c, k);
                if (in)
                    place(c, road, 0.0f);
                EXPECT_EQ(in, traffic->chain_of(road) != nullptr);
                between.erase(n);
                if (!in)
                    c->stopped = 1;
            } else if (op == 2 && c && between.count(n)) {
                const int32_t curve = int32_t(random.next_below(6));
                traffic->enter_prefab(junction, c, curve);
                if (junction_on)
                    place(c, junction, 0.0f);
                else
                    c->stopped = 1;
                between.erase(n);
            } else if (op == 3 && c && c->queue_owner && !c->stopped) {
                traffic->leave_item(c);
                if (traffic->is_active(uint32_t(n)))
                    between.insert(n);
            } else if (op == 4 && c) {
                traffic->dequeue(c);
                traffic->free_vehicle(uint32_t(n));
                between.erase(n);
            } else if (op == 5 && c && c->queue_owner && !c->queue_on_prefab &&
                       std::abs(c->lane) != magnitude) {
                c->lane_change_timer = 0.0f;
                traffic->change_lane(c, c->lane > 0 ? magnitude : -magnitude);
                changes += c->changing_lane;
            } else if (op == 6 && random.next_below(3) == 0) {
                if (road_on[r])
                    traffic->remove_road_item(roads[r]);
                else
                    traffic->add_road_item(roads[r]);
                road_on[r] = !road_on[r];
            } else if (op == 7 && random.next_below(4) == 0) {
                if (junction_on)
                    traffic->remove_prefab_item(junction);
                else
                    traffic->add_prefab_item(junction);
                junction_on = !junction_on;
            } else if (op == 8) {
                // The removal pass.
                for (uint32_t i = 0; i < traffic->active_count;) {
                    traffic_car_t* gone = traffic->car(int32_t(traffic->active_slots[i]));
                    if (!gone->stopped) {
                        ++i;
                        continue;
                    }
                    between.erase(int32_t(gone->index));
                    traffic->dequeue(gone);
                    traffic->free_vehicle(gone->index);
                }
            }
            ASSERT_NO_FATAL_FAILURE(expect_consistent(between, step));
            if (HasFailure())
                return;
        }
        EXPECT_GT(changes, 10u) << seed;
    }
}

// Lane span per lane count; a chain sums its items' spans and loses them again.
TEST_F(traffic_queue_test, lane_span_by_lane_count) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    const struct {
        int32_t look;
        float span;
    } cases[] = {{1, 90.0f}, {0, 240.0f}, {2, 600.0f}};
    for (const auto& c : cases) {
        road_item_u* road = add_road({0, 0, 0}, {200, 0, 0}, 5, c.look);
        EXPECT_NEAR(traffic_lane_span(road), c.span, 1e-2f) << c.look;
    }
    road_item_u* a = add_road({0, 0, 50}, {100, 0, 50}, 7, 1);
    road_item_u* b = add_road({100, 0, 50}, {200, 0, 50}, 7, 0);
    traffic->add_road_item(a);
    traffic->add_road_item(b);
    traffic->add_road_item(b); // a second add changes nothing
    ASSERT_EQ(traffic->chains.count(), 1u);
    EXPECT_NEAR(traffic->find_chain(7)->lane_span, 45.0f + 120.0f, 1e-2f);
    EXPECT_TRUE(traffic->remove_road_item(b));
    EXPECT_FALSE(traffic->remove_road_item(b));
    EXPECT_NEAR(traffic->find_chain(7)->lane_span, 45.0f, 1e-2f);
}

// A chain whose items arrive out of order is kept from the road's last item to its first, and
// road_edge_cmp answers by the road's direction.
TEST_F(traffic_queue_test, chain_built_out_of_order) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    road_item_u* r[4];
    for (int32_t i = 0; i < 4; ++i)
        r[i] = add_road({100.0f * float(i), 0, 0}, {100.0f * float(i + 1), 0, 0}, 3);
    for (int32_t i : {2, 0, 3, 1})
        traffic->add_road_item(r[i]);
    traffic_u::road_chain_t* chain = traffic->find_chain(3);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->items.count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(chain->items[i].get(), r[3 - i]) << i;
    EXPECT_TRUE(traffic->road_edge_cmp(r[0], r[3], true));
    EXPECT_FALSE(traffic->road_edge_cmp(r[3], r[0], true));
    EXPECT_FALSE(traffic->road_edge_cmp(r[0], r[3], false));
    EXPECT_TRUE(traffic->road_edge_cmp(r[3], r[1], false));
    EXPECT_FALSE(traffic->road_edge_cmp(r[2], r[2], true));
    EXPECT_FALSE(chain->malformed);
    EXPECT_TRUE(errors().empty());
}

// Two items of one chain that the road does not join: one error pair for the chain, which is
// marked; inserting cars across them still works and says nothing more. A closed ring of
// roads with a stray item of its chain is bounded too.
TEST_F(traffic_queue_test, malformed_chain_said_once) {
    ASSERT_NO_FATAL_FAILURE(lay_out_looks());
    fill_pool(TRAFFIC_VEHICLES);
    road_item_u* a = add_road({0, 0, 0}, {100, 0, 0}, 4);
    road_item_u* b = add_road({0, 0, 500}, {100, 0, 500}, 4);
    world->number_items_and_nodes();
    traffic->add_road_item(a);
    traffic->add_road_item(b);
    traffic_u::road_chain_t* chain = traffic->find_chain(4);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(chain->malformed);
    const std::vector<std::string> said = errors();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "[Traffic] Malformed map - the item " + std::to_string(a->map_index()) +
                           " is unreachable from the item " + std::to_string(b->map_index()));
    EXPECT_EQ(said[1],
              "Malformed map - supplied road_item_u objects were not part of the same road.");
    spawn(a, 1, 0.5f);
    spawn(b, 1, 0.5f);
    spawn(a, 1, 0.2f);
    EXPECT_EQ(lane(a, 1).size(), 3u);
    EXPECT_EQ(errors().size(), 2u);

    // A ring of three roads and a stray road of the same chain.
    road_item_u* ring[3];
    const vec3_t at[3] = {{0, 0, 1000}, {100, 0, 1000}, {50, 0, 1100}};
    for (int32_t i = 0; i < 3; ++i)
        ring[i] = add_road(at[i], at[(i + 1) % 3], 9);
    road_item_u* stray = add_road({500, 0, 1000}, {600, 0, 1000}, 9);
    world->number_items_and_nodes();
    for (road_item_u* road : ring)
        traffic->add_road_item(road);
    EXPECT_FALSE(traffic->find_chain(9)->malformed);
    traffic->add_road_item(stray);
    EXPECT_TRUE(traffic->find_chain(9)->malformed);
    EXPECT_FALSE(traffic->road_edge_cmp(ring[0], stray, true));
    EXPECT_TRUE(traffic->road_edge_cmp(ring[0], ring[1], true));
}

// Insertion by t among the cars on the same item: between 0.5 and 0.2 for 0.4, behind the first
// car when at its t; on an item without cars, by the road's order of items.
TEST_F(traffic_queue_test, insert_in_lane_order) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    // Records 3, 0, 1, 2 first: record 0 stands behind another.
    const uint32_t first[4] = {2, 1, 0, 3};
    for (uint32_t i = 0; i < 4; ++i)
        traffic->free_slots[TRAFFIC_VEHICLES - 4 + i] = first[i];
    traffic->free_slots[0] = 56;
    traffic->free_slots[1] = 57;
    traffic->free_slots[2] = 58;
    traffic->free_slots[3] = 59;
    traffic_car_t* a = spawn(west[1], 1, 0.9f);
    traffic_car_t* b = spawn(west[1], 1, 0.5f);
    traffic_car_t* c = spawn(west[1], 1, 0.2f);
    traffic_car_t* d = spawn(west[1], 1, 0.4f);
    const int32_t ia = int32_t(a->index), ib = int32_t(b->index), ic = int32_t(c->index),
                  id = int32_t(d->index);
    EXPECT_EQ(lane(west[1], 1), (std::vector<int32_t>{ia, ib, id, ic}));
    traffic_car_t* e = spawn(west[1], 1, a->t);
    EXPECT_EQ(lane(west[1], 1), (std::vector<int32_t>{ia, int32_t(e->index), ib, id, ic}));
    // Further along (west[2]) goes ahead of all, further back (west[0]) behind all.
    traffic_car_t* front = spawn(west[2], 1, 0.1f);
    traffic_car_t* back = spawn(west[0], 1, 0.9f);
    std::vector<int32_t> order = lane(west[1], 1);
    EXPECT_EQ(order.front(), int32_t(front->index));
    EXPECT_EQ(order.back(), int32_t(back->index));
    // Lane -1 runs the other way: west[0] lies ahead of west[2].
    traffic_car_t* m = spawn(west[1], -1, 0.5f);
    traffic_car_t* ahead = spawn(west[0], -1, 0.5f);
    traffic_car_t* behind = spawn(west[2], -1, 0.5f);
    EXPECT_EQ(lane(west[1], -1), (std::vector<int32_t>{int32_t(ahead->index), int32_t(m->index),
                                                       int32_t(behind->index)}));
    EXPECT_EQ(traffic->chain_of(west[0])->car_count, 10u);
    // Lanes outside -4..4 and lane 0 have no queue.
    traffic_car_t* stray = traffic->car(traffic->alloc_vehicle());
    EXPECT_FALSE(traffic->insert_in_lane(stray, west[0], 5, 0.5f));
    EXPECT_FALSE(traffic->insert_in_lane(stray, west[0], 0, 0.5f));
    EXPECT_FALSE(traffic->enter_road(west[0], stray, -5));
    EXPECT_EQ(stray->queue_owner, nullptr);
    // Entering a road joins the lane's tail and plans the route into the junction.
    EXPECT_TRUE(traffic->enter_road(west[2], stray, 1));
    EXPECT_EQ(traffic->lane_tail(traffic->chain_of(west[2]), 1), int32_t(stray->index));
    ASSERT_GT(stray->route.count(), 0u);
    EXPECT_EQ(stray->route[0].item.get(), junction);
}

// The acceptance tests of a lane change: room left on the curve, the gap to cars of the target
// lane on the same item, the pause after a change, a crashed car, the bus.
TEST_F(traffic_queue_test, lane_change_acceptance) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    traffic_car_t* c = spawn(west[1], 1, 0.41f, 5.0f);
    EXPECT_FALSE(traffic->may_change_lane(c, 2)); // 59 m left
    place(c, west[1], 0.4f);
    EXPECT_TRUE(traffic->may_change_lane(c, 2)); // 60 m
    traffic_car_t* other = spawn(west[1], 2, 0.44f, 5.0f);
    EXPECT_FALSE(traffic->may_change_lane(c, 2)); // 4 m apart < 5 + 5
    place(other, west[1], 0.5f);
    EXPECT_TRUE(traffic->may_change_lane(c, 2)); // 10 m
    other->changing_lane = 1;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
    other->changing_lane = 0;
    other->state = 1;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
    other->state = 0;
    c->lane_change_timer = 0.1f;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
    c->lane_change_timer = 0.0f;
    c->state = 1;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
    c->state = 0;
    // The bus 20 m ahead in the target lane refuses; in a lane far off it does not.
    traffic->bus.present = true;
    traffic->bus.on_road = true;
    traffic->bus_front = {c->position.x + 20.0f, c->position.y, c->position.z};
    traffic->bus_lane = 2.0f;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
    traffic->bus_lane = -1.0f;
    EXPECT_TRUE(traffic->may_change_lane(c, 2));
    traffic->bus.on_road = false;
    EXPECT_FALSE(traffic->may_change_lane(c, 2));
}

// A lane change moves the car into the new lane's queue at its place, lights the blinker,
// enters special motion and takes on the neighbours' speeds; its end clears both. A lane
// beyond the road's lanes removes the car with an error.
TEST_F(traffic_queue_test, change_lane_moves_between_queues) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    traffic_car_t* rear = spawn(west[1], 2, 0.1f, 5.0f);
    traffic_car_t* c = spawn(west[1], 1, 0.3f, 5.0f);
    traffic_car_t* front = spawn(west[1], 2, 0.9f, 5.0f);
    c->base_speed = 12.0f;
    c->speed = 11.0f;
    front->speed = 8.0f;
    front->target_speed = 9.0f;
    rear->speed = 10.0f;
    rear->target_speed = 30.0f;
    traffic->change_lane(c, 2);
    EXPECT_EQ(c->lane, 2);
    EXPECT_TRUE(c->changing_lane);
    EXPECT_TRUE(lane(west[1], 1).empty());
    EXPECT_EQ(lane(west[1], 2), (std::vector<int32_t>{int32_t(front->index), int32_t(c->index),
                                                      int32_t(rear->index)}));
    EXPECT_EQ(c->blinker_right, 1);
    EXPECT_EQ(c->blinker_left, 0);
    EXPECT_FLOAT_EQ(c->lane_change_timer, 4.0f);
    EXPECT_FLOAT_EQ(c->speed_offset, 10.0f);
    EXPECT_FLOAT_EQ(c->speed, 10.0f);        // max(min(11, 8), 10)
    EXPECT_FLOAT_EQ(c->target_speed, 30.0f); // max(min(15, 9), 30)
    ASSERT_EQ(traffic->special_motion.count(), 1u);
    EXPECT_EQ(traffic->special_motion[0], c->index);
    traffic->end_lane_change(c);
    EXPECT_EQ(traffic->special_motion.count(), 0u);
    EXPECT_EQ(c->blinker_right, 0);

    traffic_car_t* wide = spawn(west[1], -1, 0.1f);
    traffic->change_lane(wide, -3);
    EXPECT_TRUE(wide->stopped);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Vehicle is trying to go to lane 3 on the 2 road"}));
    // Lane 5 of a six-lane look has no queue: the car leaves its lane and is removed.
    road_item_u* broad = add_road({0, 0, 900}, {300, 0, 900}, 20, 3);
    traffic->add_road_item(broad);
    traffic_car_t* out = spawn(broad, 4, 0.1f);
    traffic->change_lane(out, 5);
    EXPECT_TRUE(out->stopped);
    EXPECT_EQ(out->queue_owner, nullptr);
    EXPECT_TRUE(lane(broad, 4).empty());
}

// A car that leaves its item while cars are still ahead of it frees them; the car behind
// becomes the head. Removing the last item of a chain, or a prefab, marks all their cars and
// takes them out of the queues.
TEST_F(traffic_queue_test, leave_and_removals) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    traffic_car_t* a = spawn(west[2], 1, 0.9f);
    traffic_car_t* b = spawn(west[2], 1, 0.6f);
    traffic_car_t* c = spawn(west[2], 1, 0.3f);
    traffic_car_t* d = spawn(west[2], 1, 0.1f);
    const uint32_t na = a->index;
    traffic->leave_item(c);
    EXPECT_FALSE(traffic->is_active(na));
    EXPECT_FALSE(traffic->is_active(b->index));
    EXPECT_EQ(lane(west[2], 1), (std::vector<int32_t>{int32_t(d->index)}));
    EXPECT_EQ(c->item.get(), nullptr);
    EXPECT_EQ(c->lane, -1);
    EXPECT_EQ(traffic->chain_of(west[2])->car_count, 1u);

    traffic->add_prefab_item(junction); // present already
    EXPECT_EQ(traffic->prefab_records.count(), 1u);
    const traffic_u::prefab_item_t* record = traffic->find_prefab(junction);
    EXPECT_EQ(traffic->curve_head(record, 99), -1);
    EXPECT_EQ(traffic->curve_head(record, 6), -1);
    EXPECT_EQ(traffic->curve_tail(record, -1), -1);
    const int32_t past = int32_t(record->curves.count());
    EXPECT_EQ(traffic->curve_head(record, past), -1);
    EXPECT_EQ(traffic->curve_tail(record, past), -1);
    EXPECT_EQ(traffic->curve_tail(nullptr, 0), -1);
    EXPECT_EQ(traffic->curve_head(nullptr, 0), -1);
    traffic->enter_prefab(junction, c, 0);
    EXPECT_EQ(queue(traffic->curve_head(traffic->find_prefab(junction), 0)),
              (std::vector<int32_t>{int32_t(c->index)}));
    traffic_car_t* e = spawn(east[0], -2, 0.5f);
    traffic_car_t* f = spawn(east[1], 1, 0.5f);
    EXPECT_TRUE(traffic->remove_road_item(east[0]));
    EXPECT_FALSE(e->stopped); // the chain still has east[1]
    EXPECT_TRUE(traffic->remove_road_item(east[1]));
    EXPECT_TRUE(e->stopped);
    EXPECT_TRUE(f->stopped);
    EXPECT_EQ(e->queue_owner, nullptr);
    EXPECT_EQ(traffic->chain_of(east[0]), nullptr);
    EXPECT_FALSE(traffic->remove_road_item(east[1]));
    EXPECT_TRUE(traffic->remove_prefab_item(junction));
    EXPECT_TRUE(c->stopped);
    EXPECT_EQ(c->queue_owner, nullptr);
    EXPECT_FALSE(traffic->remove_prefab_item(junction));
    EXPECT_FALSE(d->stopped);
}

// The queue walk advances every driving car once, front cars first, across items and into the
// junction's curve queue; crashed and marked cars stay.
TEST_F(traffic_queue_test, queue_walk_moves_cars_once) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    traffic_car_t* lead = spawn(west[2], 1, 0.99f);
    traffic_car_t* mid = spawn(west[2], 1, 0.5f);
    traffic_car_t* crashed = spawn(west[1], 1, 0.5f);
    traffic_car_t* marked = spawn(west[0], 1, 0.5f);
    for (traffic_car_t* c : {lead, mid, crashed, marked})
        c->speed = 15.0f;
    crashed->state = 1;
    marked->stopped = 1;
    traffic->advance_queues(1.0f / 3.0f);
    EXPECT_EQ(lead->item.get(), junction);
    EXPECT_EQ(queue(traffic->curve_head(traffic->find_prefab(junction), lead->lane)),
              (std::vector<int32_t>{int32_t(lead->index)}));
    EXPECT_NEAR(mid->distance, 55.0f, 1e-3f);
    EXPECT_TRUE(mid->advanced);
    EXPECT_NEAR(crashed->distance, 50.0f, 1e-3f);
    EXPECT_NEAR(marked->distance, 50.0f, 1e-3f);
    EXPECT_FALSE(crashed->advanced);
    EXPECT_EQ(lane(west[2], 1).front(), int32_t(mid->index));
}

} // namespace
} // namespace kelvo
