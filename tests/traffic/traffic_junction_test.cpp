// Cars moving between roads and junctions: a road refuses a lane it does not have (beyond its
// own lane count the lane lies on the pavement), and a car that finds no curve queue at a
// junction goes at the next step like one that a road refused, instead of standing in no queue.
#include "traffic/traffic_fixture.h"

namespace kelvo {
namespace {

using traffic_junction_test = traffic_fixture;

TEST_F(traffic_junction_test, a_road_refuses_the_lanes_it_does_not_have) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    // Looks: 0 two lanes per direction, 1 one, 2 three.
    const struct {
        int32_t look, lane;
        bool in;
    } cases[] = {
        {1, 1, true},  {1, -1, true},  {1, 2, false}, {1, -2, false},
        {0, -2, true}, {0, 3, false},  {2, 3, true},  {2, -4, false},
    };
    for (const auto& row : cases) {
        west[2]->look = row.look;
        traffic_car_t* c = traffic->car(traffic->alloc_vehicle());
        EXPECT_EQ(traffic->enter_road(west[2], c, row.lane), row.in)
            << "look " << row.look << " lane " << row.lane;
        EXPECT_EQ(c->queue_owner != nullptr, row.in);
        traffic->free_vehicle(c->index);
    }
    // A vehicle that is not one of the traffic's cars is refused on any lane.
    traffic_vehicle_t stranger;
    EXPECT_FALSE(traffic->enter_road(west[2], &stranger, 1));
}

TEST_F(traffic_junction_test, a_car_the_junction_cannot_queue_goes_at_the_next_step) {
    ASSERT_NO_FATAL_FAILURE(lay_out_graph());
    // Built, but never handed to the traffic: no curve queues.
    ASSERT_TRUE(traffic->remove_prefab_item(junction));
    ASSERT_NE(junction->get_segment(), nullptr);
    traffic_car_t* c = spawn(west[2], 1, 0.99f);
    c->speed = 15.0f;
    traffic->advance_queues(1.0f / 3.0f);
    EXPECT_EQ(c->item.get(), junction);
    EXPECT_EQ(c->queue_owner, nullptr);
    EXPECT_TRUE(c->stopped);
    traffic->remove_flagged();
    EXPECT_FALSE(traffic->is_active(c->index));
}

} // namespace
} // namespace kelvo
