// A harness for driving the demo bus as the game does: the player's actor on the demo bus over
// flat ground, placed at a stop's spot, driven by the input impulses, its state read back.
#include "../vehicle_fixture.h"

#include "input/input.h"
#include "vehicle/actor/game_actor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

class demo_drive_harness : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        inp_init();
        bank.register_type(&game_actor_u::descriptor);
        actor_set_services(&plain);
        services.step = 0.02f;
        add_ground(0.0f, 500.0f, 500.0f); // the whole demo town
        actor = static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor));
        ASSERT_NE(actor.get(), nullptr);
        static_cast<vehicle_ctrl_u*>(world.get())->actor = actor.get();
        ASSERT_TRUE(actor->init(bus));
    }
    void TearDown() override {
        actor.reset();
        unit_flush_deferred_destroy();
        actor_set_services(nullptr);
        inp_shutdown();
        demo_bus_fixture::TearDown();
    }
    // The bus standing at the spot.
    void place_at(const vec3_t& spot) {
        placement_t at;
        at.position = spot;
        actor->get_vehicle()->set_pose(at);
        actor->get_vehicle()->set_position(spot);
    }
    void hold(uint32_t impulse, bool down) { inp_get_impulse(impulse)->value = down ? 1.0f : 0.0f; }
    void press(uint32_t impulse) { inp_get_impulse(impulse)->fired = 1; }
    void drive(float seconds) {
        for (int i = 0; i < int(std::lround(seconds / services.step)); ++i) {
            actor->update();
            run(services.step);
        }
    }
    vec3_t position() { return actor->get_vehicle()->get_pose().position; }

    actor_services_t plain;
    owner_ptr_t<game_actor_u> actor;
};

// At a stop the door impulse opens the doors; closed again, holding forward for 5 s takes the
// bus more than 20 m from the stop.
TEST_F(demo_drive_harness, at_a_stop_the_doors_open_and_forward_drives_away) {
    place_at({40.0f, 0.0f, -150.0f});
    drive(1.0f);
    const vec3_t stop = position();
    EXPECT_NEAR(stop.x, 40.0f, 0.5f);
    press(VEHICLE_IMPULSE_DOOR);
    drive(0.02f);
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_OPEN);
    press(VEHICLE_IMPULSE_DOOR);
    drive(0.02f);
    EXPECT_EQ(actor->door_state, ACTOR_DOORS_CLOSED);
    hold(VEHICLE_IMPULSE_FORWARD, true);
    drive(5.0f);
    hold(VEHICLE_IMPULSE_FORWARD, false);
    const vec3_t now = position();
    EXPECT_GT(std::hypot(now.x - stop.x, now.z - stop.z), 20.0f);
    EXPECT_NEAR(now.y, stop.y, 0.5f); // on the ground all the way
    EXPECT_GT(actor->drive_distance, 20.0f);
}

} // namespace
} // namespace kelvo
