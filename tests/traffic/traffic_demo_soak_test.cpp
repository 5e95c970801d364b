// The traffic over the demo city of the staged data, run by the game controller as a drive runs
// it: the map, its road and prefab definitions and the AI car models of "/vehicle/ai" load, the
// game starts its drive (the traffic with the game's host, the world hooks that give it the
// chains of the built roads and junctions), and every frame the camera moves round the town's
// loop like a bus while the controller updates, draws (headless) and steps its physics.
#include "traffic/traffic_checks.h"
#include "traffic/traffic_demo_drive.h"

#include "effects/environment/environment.h"
#include "effects/rpp_fixture.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_matrix.h"
#include "segment/segment.h"
#include "sound/sound.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/sign_item.h"
#include "world/world_ctrl_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The camera's round of the town: the loop's corners (x east, z south), at a driver's height.
constexpr vec3_t SOAK_ROUND[] = {
    {-222.0f, 2.5f, 147.0f}, {222.0f, 2.5f, 147.0f}, {222.0f, 2.5f, -147.0f},
    {-222.0f, 2.5f, -147.0f}};
constexpr float SOAK_SPEED = 12.0f; // m/s
constexpr float SOAK_FRAME = 1.0f / 60.0f;
constexpr float SOAK_SECONDS = 600.0f;

// The camera's place on the round after distance metres, looking along it.
placement_t soak_camera_at(float distance) {
    const uint32_t n = sizeof SOAK_ROUND / sizeof SOAK_ROUND[0];
    for (;;)
        for (uint32_t i = 0; i < n; ++i) {
            const vec3_t& a = SOAK_ROUND[i];
            const vec3_t& b = SOAK_ROUND[(i + 1) % n];
            const float length = std::sqrt(vec3_distance_sq(a, b));
            if (distance <= length) {
                const vec3_t d = (b - a) * (1.0f / length);
                return {a + d * distance, quat_from_euler_deg(vec3_to_euler_deg(d))};
            }
            distance -= length;
        }
}

// The segments' clock (microseconds) runs with the simulated frames, so physics shapes age
// alike in every run.
uint64_t soak_clock_us = 0;
uint64_t soak_clock() {
    return soak_clock_us;
}

// The player as the soak needs it: no bus, a camera that the test moves. It answers to the
// game's actor class name, so the drive makes it.
class soak_viewer_u : public game_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&soak_viewer_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit soak_viewer_u(unit_system_t* system) : game_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(unit_base_t*) override { return true; }
    void update() override {}
    vec3_t get_position() override { return camera.position; }
    void update_fly_camera() override {}
    vehicle_u* get_vehicle() override { return nullptr; }
    void hud_update(float) override {}
    void hud_message(const char*, float, int32_t) override {}
    ui::window_u* hud_window() override { return nullptr; }
    void hud_begin_drive() override {}

    placement_t camera;
};
inline const unit_descriptor_t soak_viewer_u::descriptor =
    unit_describe("game_actor", "soak_viewer_u", &unit_create<soak_viewer_u>,
                  &game_actor_u::descriptor, soak_viewer_u::attributes);

class traffic_demo_soak_test : public rpp_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rpp_fixture::SetUp());
        ASSERT_TRUE(traffic_demo_data_copy(KELVO_DATA_BASE, folder));
        ASSERT_NE(effect_from(effect_text("dry", 0, "arb2", 1)), nullptr);
        resource_unit_tie_t::install();
        ASSERT_TRUE(traffic_demo_classes_apply(0));
        world_register_game_data_types(&bank);
        sign_register_types(&bank);
        traffic_register_types(&bank);
        bank.register_type(&soak_viewer_u::descriptor);
        snd_init();
        soak_clock_us = 0;
        segment_clock_set_source(&soak_clock);
        world_set_services(&services);
        services.step = SOAK_FRAME;
        gfx_view_push(traffic_demo_viewport());

        drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        traffic_demo_start(drive.get());
        ASSERT_NE(drive->traffic.get(), nullptr);
        ASSERT_NE(drive->player.get(), nullptr);
        viewer = static_cast<soak_viewer_u*>(drive->player.get());
        drive->end_loading();
    }
    void TearDown() override {
        drive.reset();
        unit_flush_deferred_destroy();
        while (gfx_view_depth() > 0)
            gfx_view_pop();
        world_set_services(nullptr);
        segment_clock_set_source(nullptr);
        snd_shutdown();
        traffic_demo_classes_apply(1);
        rpp_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // One frame of the game: the camera at its place, the controller's steps and its drawing.
    void frame(const placement_t& camera) {
        soak_clock_us += uint64_t(SOAK_FRAME * 1e6f);
        viewer->camera = camera;
        rpp_set_camera(camera, false);
        drive->always_step();
        drive->update();
        drive->render();
        gfx_flush_queues(&context);
        log.calls.clear();
    }

    test_world_services_t services;
    owner_ptr_t<game_ctrl_u> drive;
    soak_viewer_u* viewer = nullptr;
    captured_messages_t messages;
};

TEST_F(traffic_demo_soak_test, ten_minutes_round_the_town) {
    traffic_u* traffic = drive->traffic.get();
    EXPECT_EQ(traffic->models.count(), 3u) << "the AI car models";
    EXPECT_EQ(traffic->pool.count(), size_t(TRAFFIC_VEHICLES));
    messages.lines.clear();

    uint32_t most = 0;
    const int frames = int(SOAK_SECONDS / SOAK_FRAME);
    for (int n = 0; n < frames; ++n) {
        frame(soak_camera_at(SOAK_SPEED * SOAK_FRAME * float(n)));
        most = std::max(most, traffic->active_count);
        ASSERT_EQ(traffic_first_unfinite_car(traffic), -1) << "frame " << n;
        if (n % 600 == 0) {
            ASSERT_NO_FATAL_FAILURE(traffic_expect_consistent(traffic, {}, n));
        }
    }
    ASSERT_NO_FATAL_FAILURE(traffic_expect_consistent(traffic, {}, -1));
    RecordProperty("most_cars", int(most));
    EXPECT_GE(most, uint32_t(TRAFFIC_VEHICLES));
    // Only the drawing with the plain effect complains (the game's own effects are not here).
    for (const std::string& line : messages.texts(MSG_ERROR))
        if (line.rfind("[gfx]", 0) != 0 && line.rfind("[r_effect_man]", 0) != 0 &&
            line.rfind("Can not create the effect", 0) != 0)
            ADD_FAILURE() << line;
}

} // namespace
} // namespace kelvo
