// Extras of the player's bus: the attached animated model with its wipers and door animations,
// the passenger figures of the demo body, and the obstacle warning's level and blink timing.
#include "../vehicle_fixture.h"

#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/math/matrix.h"
#include "models/model_resource.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/vehicle_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class actor_extras_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        inp_init();
        bank.register_type(&game_actor_u::descriptor);
        add_ground(0.0f);
        // The attached model: the demo strip (two bones) with a wiper swing of 12 keys.
        for (const char* model : {"strip.kmg", "strip.kmd"}) {
            const std::string path = std::string("/model/demo/") + model;
            ASSERT_NO_FATAL_FAILURE(write_model(path, source_text(path + ".desc")));
        }
        bus->animated_model = get_model_desc_resource("/model/demo/strip.kmd");
        ASSERT_NE(bus->animated_model.get(), nullptr);
        bus->wipers = swing(12, "/a/wipers.kma");
        bus->door_open = swing(3, "/a/open.kma");
        ASSERT_NE(bus->wipers.get(), nullptr);
        actor = static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor));
        ASSERT_NE(actor.get(), nullptr);
        static_cast<vehicle_ctrl_u*>(world.get())->actor = actor.get();
        ASSERT_TRUE(actor->init(bus));
        actor->create_attached_model();
        actor->prepare_wipers();
        ASSERT_NE(actor->attached_model.get(), nullptr);
    }
    void TearDown() override {
        rpp_camera.reset();
        actor.reset();
        unit_flush_deferred_destroy();
        bus->animated_model.reset();
        bus->wipers.reset();
        bus->door_open.reset();
        inp_shutdown();
        demo_bus_fixture::TearDown();
    }
    // An animation of keys keys a tenth of a second each, turning the strip's second bone.
    model_anim_u* swing(uint32_t keys, const char* path) {
        model_write::animation_t a;
        a.track_bones = {1};
        for (uint32_t k = 0; k < keys; ++k) {
            a.durations.push_back(0.1f);
            a.keys.push_back({{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0}, {1, 1, 1}});
        }
        write_file(path, model_write::write_animation(a));
        return get_model_anim_resource(path);
    }
    const model_inst_u::anim_state_t& wiper() {
        return actor->attached_model->anim_state(uint32_t(actor->wiper_anim));
    }
    bool wiper_paused() {
        return actor->attached_model->get_anim_flags(uint32_t(actor->wiper_anim)) &
               MODEL_ANIM_PAUSED;
    }

    owner_ptr_t<game_actor_u> actor;
};

TEST_F(actor_extras_test, stop_at_cycle_end) {
    model_inst_u* model = actor->attached_model.get();
    const uint32_t anim = uint32_t(actor->wiper_anim);
    // Frames of a 12-key cycle: 1 .. 11, 13 .. 23, 25 .. 35, ...
    const struct {
        uint32_t frame;
        int32_t end;
    } rows[] = {{30, 35}, {35, 47}, {1, 11}, {13, 23}, {0, 11}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.frame);
        model->anims[anim].frame = r.frame;
        stop_anim_at_cycle_end(model, anim);
        EXPECT_EQ(model->anim_state(anim).end_frame, r.end);
    }

    // A state that has lost its animation has no frames: nothing to stop (the loader refuses
    // animations without keys, so this is the only way to none).
    resource_tie_t<model_anim_u> held(model->anims[anim].animation.get());
    model->anims[anim].frame = 7;
    model->anims[anim].end_frame = -1;
    model->anims[anim].animation.reset();
    stop_anim_at_cycle_end(model, anim);
    EXPECT_EQ(model->anim_state(anim).end_frame, -1);
    model->anims[anim].animation = held.get();
}

TEST_F(actor_extras_test, wipers_switch_on_run_and_stop_at_the_cycle_end) {
    ASSERT_GE(actor->wiper_anim, 0);
    EXPECT_TRUE(wiper_paused());
    actor->wipers_on = true;
    actor->apply_wipers_switch();
    EXPECT_FALSE(wiper_paused());
    EXPECT_EQ(wiper().end_frame, -1);
    while (wiper().frame < 30)
        actor->advance_attached_anims(0.1f);
    ASSERT_EQ(wiper().frame, 30u);

    actor->wipers_on = false;
    actor->apply_wipers_switch();
    EXPECT_EQ(wiper().end_frame, 35);
    // Switched on again while finishing the cycle: they keep stopping and the switch goes off.
    actor->wipers_on = true;
    actor->apply_wipers_switch();
    EXPECT_FALSE(actor->wipers_on);
    EXPECT_EQ(wiper().end_frame, 35);
    for (int i = 0; i < 20; ++i)
        actor->advance_attached_anims(0.1f);
    EXPECT_EQ(wiper().frame, 35u);
    EXPECT_TRUE(wiper_paused());

    // Stopped, they start from the rewound first key and loop.
    actor->wipers_on = true;
    actor->apply_wipers_switch();
    EXPECT_TRUE(actor->wipers_on);
    EXPECT_FALSE(wiper_paused());
    EXPECT_EQ(wiper().frame, 0u);
    EXPECT_EQ(wiper().end_frame, -1);
}

TEST_F(actor_extras_test, door_animation_plays_to_its_last_frame) {
    const int32_t open = actor->add_door_anim(true);
    ASSERT_GE(open, 0);
    EXPECT_EQ(actor->add_door_anim(false), -1); // the definition has no close animation
    actor->play_door_anim(open);
    EXPECT_FALSE(actor->door_anim_finished(open));
    actor->door_open_anim = open;
    for (int i = 0; i < 10 && !actor->door_anim_finished(open); ++i)
        actor->advance_attached_anims(0.1f);
    EXPECT_TRUE(actor->door_anim_finished(open));
    EXPECT_EQ(actor->attached_model->anim_state(uint32_t(open)).frame, 2u);
    actor->remove_door_anim(open);
    actor->door_open_anim = -1;

    // Without an attached model there is nothing to add or remove, and nothing is waited for.
    actor->release_attached_model();
    actor->remove_door_anim(0);
    EXPECT_EQ(actor->wiper_anim, -1);
    EXPECT_EQ(actor->add_door_anim(true), -1);
    EXPECT_TRUE(actor->door_anim_finished(0));
    actor->wipers_on = true;
    actor->apply_wipers_switch();
    actor->advance_attached_anims(0.1f);
}

TEST_F(actor_extras_test, passenger_figures_by_load) {
    model_object_u* body = actor->get_vehicle()->body();
    ASSERT_NE(body, nullptr);
    model_geom_u* geom = body->model_geom.get();
    auto shown = [&](const char* part) {
        return body->part_visible(uint32_t(geom->find_part(part)));
    };
    for (const char* part : {"pass0", "pass1", "pass2", "pass_stand"})
        ASSERT_GE(geom->find_part(part), 0) << part;
    // 30 seats.
    const struct {
        float passengers;
        uint32_t level;
    } rows[] = {{15.0f, 2}, {21.0f, 3}, {10.0f, 1}, {1.0f, 1},
                {30.4f, 3}, {31.0f, 4}, {0.4f, 0},  {20.0f, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.passengers);
        actor->passengers = r.passengers;
        actor->update_passenger_figures();
        EXPECT_EQ(actor->passenger_figures, r.level);
        EXPECT_EQ(shown("pass0"), r.level > 0);
        EXPECT_EQ(shown("pass1"), r.level > 1);
        EXPECT_EQ(shown("pass2"), r.level > 2);
        EXPECT_EQ(shown("pass_stand"), r.level == 4);
    }
}

TEST_F(actor_extras_test, warning_level_and_blink) {
    struct row_t {
        float before, delta;
        uint32_t doors, camera;
        float after;
    };
    const row_t rows[] = {
        {0.5f, 0.25f, ACTOR_DOORS_CLOSED, ACTOR_CAMERA_BEHIND, 0.75f},
        {0.9f, 0.25f, ACTOR_DOORS_CLOSED, ACTOR_CAMERA_BEHIND, 1.0f},
        {0.1f, -0.25f, ACTOR_DOORS_CLOSED, ACTOR_CAMERA_BEHIND, 0.0f},
        {0.5f, 0.25f, ACTOR_DOORS_OPENING, ACTOR_CAMERA_BEHIND, 0.0f},
        {0.5f, 0.25f, ACTOR_DOORS_CLOSED, ACTOR_CAMERA_DRIVER, 0.0f},
    };
    for (const row_t& r : rows) {
        actor->warning_level = r.before;
        actor->door_state = r.doors;
        actor->camera_mode = r.camera;
        actor->update_warning_level(r.delta);
        EXPECT_FLOAT_EQ(actor->warning_level, r.after);
    }
    actor->door_state = ACTOR_DOORS_CLOSED;

    // Level 1: visible for 1.5 s of every 2 s, at its strongest (0.5) at 0.75 s. Steps of
    // 1/16 s keep the times exact.
    actor->warning_level = 1.0f;
    actor->blink_timer = 0.0f;
    const float step = 0.0625f;
    std::vector<int> visible;
    float peak = 0.0f, peak_at = 0.0f;
    for (int i = 0; i < 64; ++i) { // 4 s
        actor->update_warning_blink(step);
        visible.push_back(actor->warning_overlay_hidden ? 0 : 1);
        if (actor->warning_overlay_hidden)
            EXPECT_EQ(actor->warning_overlay_opacity(), 0.0f) << i;
        if (actor->warning_overlay_opacity() > peak) {
            peak = actor->warning_overlay_opacity();
            peak_at = float(i % 32) * step;
        }
    }
    std::vector<int> expected;
    for (int i = 0; i < 64; ++i)
        expected.push_back(i % 32 < 24 ? 1 : 0);
    EXPECT_EQ(visible, expected);
    EXPECT_FLOAT_EQ(peak, 0.5f);
    EXPECT_FLOAT_EQ(peak_at, 0.75f);
    EXPECT_NEAR(actor->blink_period, 2.0f, 1e-6f);
    EXPECT_NEAR(actor->blink_on_time, 1.5f, 1e-6f);

    // Level 0 is never visible; the period is half a second.
    actor->warning_level = 0.0f;
    actor->blink_timer = 0.0f;
    for (int i = 0; i < 40; ++i) {
        actor->update_warning_blink(0.05f);
        EXPECT_TRUE(actor->warning_overlay_hidden);
        EXPECT_EQ(actor->warning_overlay_opacity(), 0.0f);
    }
    EXPECT_NEAR(actor->blink_period, 0.5f, 1e-6f);
}

TEST_F(actor_extras_test, overlay_area_is_the_screen_rectangle_of_the_body) {
    // Nothing projected yet: an empty rectangle (minima above maxima).
    EXPECT_EQ(std::vector<int32_t>(actor->overlay_rect, actor->overlay_rect + 4),
              (std::vector<int32_t>{2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647}));
    int32_t rect[4] = {};
    EXPECT_FALSE(actor->project_overlay_rect(rect)); // no world camera
    rpp_camera =
        static_cast<pp_frustum_camera_u*>(units.create_unit(&pp_frustum_camera_u::descriptor));
    pp_frustum_camera_u* camera = rpp_camera.get();
    camera->width = 640.0f;
    camera->height = 480.0f;
    camera->aspect = 640.0f / 480.0f;
    camera->fov_deg = 60.0f;
    camera->z_far = 1000.0f;
    // 30 m behind the bus (its front looks along -z), looking along -z at it: the body, 2 m
    // wide and 2.4 m high, covers a small rectangle around the middle of the screen.
    placement_t eye;
    eye.position = actor->get_vehicle()->get_pose().position + vec3_t{0.0f, 1.8f, 30.0f};
    camera->matrix_inv = placement_matrix(eye);
    ASSERT_TRUE(actor->project_overlay_rect(rect));
    EXPECT_LT(rect[0], 320);
    EXPECT_GT(rect[1], 320);
    EXPECT_GT(rect[2], 240);
    EXPECT_LT(rect[3], 240);
    EXPECT_GT(rect[0], 200);
    EXPECT_LT(rect[1], 440);
    // Looking away from the bus: nothing of it is on screen.
    eye.orientation = quat_from_axis_angle(3.14159265f, {0.0f, 1.0f, 0.0f});
    camera->matrix_inv = placement_matrix(eye);
    ASSERT_TRUE(actor->project_overlay_rect(rect));
    EXPECT_EQ(rect[0], rect[1]);
    EXPECT_EQ(rect[2], rect[3]);
    // Without a store (nothing grabbed yet) or a context nothing is drawn.
    actor->warning_overlay_hidden = false;
    actor->draw_warning_overlay(nullptr);
    actor->update_overlay_area(nullptr);
    EXPECT_EQ(actor->overlay_store.get(), nullptr);
}

} // namespace
} // namespace kelvo
