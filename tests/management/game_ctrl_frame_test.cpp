#include "kernel/math/bounds.h"
#include "management/ctrl/game_ctrl.h"
#include "management/game_proc.h"
#include "mission/mission.h"
#include "render/front/r_device.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "screens/bug_report.h"
#include "ui/core/ui_view.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "world/environment_fixture.h"
#include "world/items/road_item.h"
#include "world/light_timer.h"
#include "world/items/prefab_item.h"
#include "world/map_file.h"

#include <algorithm>

namespace kelvo {
namespace {

std::vector<std::string>* frame_calls = nullptr;
void frame_note(const std::string& what) {
    if (frame_calls)
        frame_calls->push_back(what);
}

class frame_fake_actor_u : public game_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&frame_fake_actor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit frame_fake_actor_u(unit_system_t* system) : game_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(unit_base_t*) override { return true; }
    void update() override { frame_note("player"); }
    vec3_t get_position() override { return {1.0f, 2.0f, 3.0f}; }
    void update_fly_camera() override { frame_note("fly camera"); }
    vehicle_u* get_vehicle() override { return nullptr; }
    void hud_update(float dt) override { frame_note("hud " + std::to_string(int(dt * 10))); }
    void hud_message(const char* text, float, int32_t priority) override {
        frame_note(std::string("message ") + text + " " + std::to_string(priority));
    }
    ui::window_u* hud_window() override { return nullptr; }
    void hud_begin_drive() override { frame_note("hud shown"); }
};
inline const unit_descriptor_t frame_fake_actor_u::descriptor =
    unit_describe("frame_fake_actor", "frame_fake_actor_u", &unit_create<frame_fake_actor_u>,
                  &game_actor_u::descriptor, frame_fake_actor_u::attributes);

class frame_fake_mission_u : public base_mission_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&frame_fake_mission_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit frame_fake_mission_u(unit_system_t* system) : base_mission_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update(float dt) override { frame_note("mission " + std::to_string(int(dt * 10))); }
    void render() override { frame_note("mission render"); }
};
// The fake actor driving a bus that the test owns.
class frame_bus_actor_u : public frame_fake_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&frame_bus_actor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit frame_bus_actor_u(unit_system_t* system) : frame_fake_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    vehicle_u* get_vehicle() override { return bus; }
    vehicle_u* bus = nullptr;
};
inline const unit_descriptor_t frame_bus_actor_u::descriptor =
    unit_describe("frame_bus_actor", "frame_bus_actor_u", &unit_create<frame_bus_actor_u>,
                  &frame_fake_actor_u::descriptor, frame_bus_actor_u::attributes);

// A second camera that notes its update and stands where the test puts it.
class frame_fake_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&frame_fake_camera_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit frame_fake_camera_u(unit_system_t* system) : base_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update(float) override { frame_note("camera update"); }
};
inline const unit_descriptor_t frame_fake_camera_u::descriptor =
    unit_describe("frame_fake_camera", "frame_fake_camera_u", &unit_create<frame_fake_camera_u>,
                  &base_camera_u::descriptor, frame_fake_camera_u::attributes);

// A class that answers to "game_actor" without being an actor.
class frame_not_actor_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&frame_not_actor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit frame_not_actor_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const unit_descriptor_t frame_not_actor_u::descriptor =
    unit_describe("game_actor", "frame_not_actor_u", &unit_create<frame_not_actor_u>,
                  &unit_t::descriptor, frame_not_actor_u::attributes);

inline const unit_descriptor_t frame_fake_mission_u::descriptor =
    unit_describe("frame_fake_mission", "frame_fake_mission_u", &unit_create<frame_fake_mission_u>,
                  &base_mission_ctrl_u::descriptor, frame_fake_mission_u::attributes);

// The traffic's frame update starts by reading the bus from its host.
struct frame_fake_traffic_t : traffic_host_t {
    bool read_bus(traffic_bus_t&) override {
        frame_note("traffic");
        return false;
    }
};

struct frame_fake_debriefing_t : debriefing_ops_t {
    void set_high_score_path(unit_base_t*, const string&) override {}
    void start(unit_base_t*, unit_base_t*, const string&) override {}
    void update(unit_base_t*, float dt) override {
        frame_note("debriefing " + std::to_string(int(dt * 10)));
    }
    void reveal_rows(unit_base_t*) override {}
};

class game_ctrl_frame_test : public environment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(environment_fixture::SetUp());
        write_tables();
        frame_calls = &calls;
        debriefing_set_ops(&debriefing);
        drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        drive->environment = environment_u::create();
        ASSERT_NE(drive->environment.get(), nullptr);
        drive->player =
            static_cast<game_actor_u*>(system.create_unit(&frame_fake_actor_u::descriptor));
        drive->traffic = static_cast<traffic_u*>(system.create_unit(&traffic_u::descriptor));
        drive->traffic->host = &traffic;
        drive->mission_manager =
            static_cast<mission_manager_u*>(system.create_unit(&mission_manager_u::descriptor));
        drive->mission_manager->mission_ctrl = static_cast<base_mission_ctrl_u*>(
            system.create_unit(&frame_fake_mission_u::descriptor));
        services.step = 1.0f;
    }
    void TearDown() override {
        drive.reset();
        unit_flush_deferred_destroy();
        debriefing_set_ops(nullptr);
        frame_calls = nullptr;
        environment_fixture::TearDown();
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    frame_fake_traffic_t traffic;
    frame_fake_debriefing_t debriefing;
    owner_ptr_t<game_ctrl_u> drive;
};

// Every update tells the bug report window's handler where the bus stands, so that a report
// says where it was.
TEST_F(game_ctrl_frame_test, the_bug_report_follows_the_bus) {
    owner_ptr_t<vehicle_u> bus(static_cast<vehicle_u*>(system.create_unit(&vehicle_u::descriptor)));
    ASSERT_NE(bus.get(), nullptr);
    drive->player = static_cast<game_actor_u*>(system.create_unit(&frame_bus_actor_u::descriptor));
    static_cast<frame_bus_actor_u*>(drive->player.get())->bus = bus.get();
    auto* window = static_cast<ui::window_u*>(system.create_unit(&ui::window_u::descriptor));
    drive->bug_report_window = window;
    window->window_handler = system.create_unit(&bug_report_hdl_u::descriptor);
    auto* report = ui::unit_as<bug_report_hdl_u>(window->handler());
    ASSERT_NE(report, nullptr);
    for (const vec3_t at : {vec3_t{4.0f, 5.0f, -6.0f}, vec3_t{-1.5f, 0.0f, 2.0f}}) {
        bus->vehicle_placement.position = at;
        drive->update();
        EXPECT_EQ(report->position.x, at.x);
        EXPECT_EQ(report->position.y, at.y);
        EXPECT_EQ(report->position.z, at.z);
    }
    drive->player.reset();
}

TEST_F(game_ctrl_frame_test, loading_holds_the_mission_until_the_drive_begins) {
    // Loading: no HUD, no mission. Slow first frames: each takes a wall second but counts as a
    // capped step of 0.1 s; the loading ends once 3 s of wall time have passed.
    services.step = 0.1f;
    for (int i = 0; i < 3; ++i) {
        services.wall_us = i * 1000000u + (i == 2 ? 999999u : 0u);
        drive->always_step();
        drive->update();
        EXPECT_EQ(take(), (std::vector<std::string>{"player", "traffic"})) << i;
        EXPECT_FALSE(drive->loading_reported) << i;
    }
    services.wall_us = 3000000;
    drive->update();
    EXPECT_TRUE(drive->loading_reported);
    EXPECT_TRUE(drive->loading); // until the loading screen hands over
    take();
    services.step = 1.0f;

    drive->end_loading();
    EXPECT_EQ(take(), std::vector<std::string>{"hud shown"});
    drive->always_step();
    drive->update();
    EXPECT_EQ(take(), (std::vector<std::string>{"hud 10", "player", "traffic", "mission 10"}));
    drive->update();
    take();
    drive->update(); // the help hint after 3 s
    EXPECT_EQ(take(), (std::vector<std::string>{"message @@ui_press_f1@@ 3", "player", "traffic",
                                                "mission 10"}));
    EXPECT_FALSE(drive->help_hint_pending);
    drive->update();
    EXPECT_EQ(take(), (std::vector<std::string>{"player", "traffic", "mission 10"}));

    // An ended mission is not updated; its debriefing runs in the always-step.
    drive->mission_manager->mission_over = true;
    drive->mission_manager->debriefing = system.create_unit(&traffic_light_timer_u::descriptor);
    drive->always_step();
    drive->update();
    EXPECT_EQ(take(), (std::vector<std::string>{"hud 10", "debriefing 10", "player", "traffic"}));
}

// The loading's end tells the game process once, which starts the drive at once when it has no
// loading screen. A load longer than the minimum ends it in the first update.
TEST_F(game_ctrl_frame_test, the_end_of_loading_reaches_the_game_process) {
    struct ended_ctrl_t : game_controller_t {
        void update_always() override {}
        void update() override {}
        void prerender() override {}
        void render() override {}
        void end_loading() override { frame_note("game: end_loading"); }
    };
    game_proc_t game;
    world_set_services(&services); // the test's frame step
    game.controller.reset(new ended_ctrl_t);
    game.game_mode = GAME_MODE_DRIVE;
    services.wall_us = 5000000;
    for (int i = 0; i < 3; ++i)
        drive->update();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "game: end_loading"), 1);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2], "game: end_loading"); // after the first update's player and traffic
    game.controller.reset();
}

// A drive on a readable map: the quest points, the mission's first sun and sky rows, the
// wrong-way monitor, and the start region around the bus (the origin without one).
TEST_F(game_ctrl_frame_test, start_game_builds_the_drive_on_a_map) {
    bank.register_type(&mission_u::descriptor);
    bank.register_type(&mission_manager_u::descriptor);
    bank.register_type(&frame_fake_mission_u::descriptor);
    bank.register_type(&frame_not_actor_u::descriptor);
    bank.register_type(&traffic_u::descriptor);
    write_file("/def/route/m.sii", "SiiNunit\n{\nmission : mission.f {\n"
                                   " controller_type: \"frame_fake_mission\"\n"
                                   " sun_idx: 1\n sun_idx[0]: 1\n sky_idx: 1\n sky_idx[0]: 1\n}\n}\n");
    ASSERT_TRUE(save_map_file(drive.get(), string("/map/empty.mbd")));
    drive.reset();
    unit_flush_deferred_destroy();
    drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
    // An empty slot among the missions is passed over.
    ASSERT_TRUE(drive->missions.grow_by(1));
    // The game's services read the missions of "/def/route".
    world_set_services(game_world_services());
    drive->start_game("/map/empty.mbd", "mission.f");
    world_set_services(&services);
    ASSERT_NE(drive->environment.get(), nullptr);
    EXPECT_EQ(drive->environment->current_sun, 1u);
    EXPECT_EQ(drive->environment->current_sky, 1u);
    ASSERT_NE(drive->mission_manager.get(), nullptr);
    EXPECT_NE(drive->mission_manager->controller(), nullptr);
    EXPECT_NE(drive->police.get(), nullptr);
    EXPECT_NE(drive->traffic.get(), nullptr);
    EXPECT_EQ(drive->player.get(), nullptr); // "game_actor" names no actor class here
    const kdop_t region = kdop_box({0.0f, 0.0f, 0.0f}, {10.0f, 30.0f, 10.0f});
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t a = 0; a < 5; ++a) {
            EXPECT_EQ(drive->view_volumes[i].min[a], region.min[a]);
            EXPECT_EQ(drive->keep_volumes[i].max[a], region.max[a]);
        }
    drive.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&traffic_u::descriptor);
    bank.unregister_type(&frame_not_actor_u::descriptor);
    bank.unregister_type(&frame_fake_mission_u::descriptor);
    bank.unregister_type(&mission_manager_u::descriptor);
    bank.unregister_type(&mission_u::descriptor);
}

// A cube render target that notes the faces drawn into it and whether it is active.
struct frame_cube_t : r_drawable_t {
    frame_cube_t(c_item_t* texture, r_context_base_t* owner, const char* label)
        : r_drawable_t(texture, owner), name(label) {}
    void get_size(uint32_t& width, uint32_t& height) override { width = height = 64; }
    void activate(gfx_path_t) override { ++active; }
    void deactivate() override { --active; }
    void surface_begin_update(r_surface_type_t surface) override {
        frame_note(std::string(name) + " " + std::to_string(surface - R_SURFACE_CUBE_POS_X));
    }
    void surface_end_update() override {}
    const char* name;
    int active = 0;
};

// Water every 2 s, generic every 5 s but never in the water's frame, three vehicle faces every
// frame; nothing with reflections off or on the fixed-function path. Each cube ends its
// drawing: the view stack and the targets are as before every frame.
TEST_F(game_ctrl_frame_test, reflection_cubes_follow_their_countdowns) {
    game_proc_t game;
    world_set_services(&services);
    c_item_t texture(nullptr);
    texture.references = 1;
    frame_cube_t vehicle(&texture, &context, "vehicle"), generic(&texture, &context, "generic"),
        water(&texture, &context, "water");
    game.cube_maps[GAME_REFLECTION_VEHICLE].drawable = &vehicle;
    game.cube_maps[GAME_REFLECTION_GENERIC].drawable = &generic;
    game.cube_maps[GAME_REFLECTION_WATER].drawable = &water;
    game.context = &context;
    game.render_path = 5;

    drive->reflections_on = false;
    drive->pre_render();
    EXPECT_TRUE(take().empty());

    drive->reflections_on = true;
    std::vector<std::string> sky_cubes;
    const uint32_t depth = gfx_view_depth();
    for (int frame = 1; frame <= 8; ++frame) {
        drive->pre_render();
        EXPECT_EQ(gfx_view_depth(), depth) << frame;
        for (const frame_cube_t* cube : {&vehicle, &generic, &water})
            EXPECT_EQ(cube->active, 0) << cube->name << " " << frame;
        std::vector<std::string> faces = take();
        std::string vehicle_faces, cubes;
        for (const std::string& face : faces) {
            if (face.rfind("vehicle ", 0) == 0)
                vehicle_faces += face.substr(8);
            else if (face.back() == '0')
                cubes += face.substr(0, face.size() - 2);
        }
        EXPECT_EQ(vehicle_faces, frame % 2 ? "254" : "301") << frame;
        EXPECT_EQ(faces.size(), 3u + (cubes.empty() ? 0u : 6u)) << frame;
        sky_cubes.push_back(cubes);
    }
    EXPECT_EQ(sky_cubes, (std::vector<std::string>{"water", "generic", "water", "", "water", "",
                                                   "water", "generic"}));

    game.render_path = 1;
    drive->pre_render();
    EXPECT_TRUE(take().empty());
    for (game_cube_map_t& cube : game.cube_maps)
        cube.drawable = nullptr;
    game.context = nullptr;
}

TEST_F(game_ctrl_frame_test, without_environment_nothing_updates_or_draws) {
    drive->environment.reset();
    drive->update();
    drive->render();
    EXPECT_TRUE(take().empty());
}

// With the game's context the frame is cleared to black before the sky and the world's queues.
TEST_F(game_ctrl_frame_test, render_clears_the_frame_with_the_game_context) {
    game_proc_t game;
    world_set_services(&services);
    game.context = &context;
    log.calls.clear();
    drive->render();
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls[0].rfind("clear_color", 0), 0u) << log.calls[0];
    EXPECT_EQ(log.calls[1].rfind("clear", 0), 0u) << log.calls[1];
    EXPECT_EQ(take(), (std::vector<std::string>{"fly camera", "mission render"}));
    game.context = nullptr;
}

// The secondary view is drawn from the second camera, updated first and placed in the camera
// packets; without a context or a second camera nothing is drawn.
TEST_F(game_ctrl_frame_test, a_secondary_view_draws_from_the_second_camera_into_its_context) {
    drive->render_secondary_view(&context, true);
    EXPECT_TRUE(take().empty()) << "no second camera";
    drive->second_camera = drive->mission_manager.get();
    drive->render_secondary_view(&context, true);
    EXPECT_TRUE(take().empty()) << "a second camera that is no camera";
    owner_ptr_t<unit_base_t> camera(system.create_unit(&frame_fake_camera_u::descriptor));
    ASSERT_NE(camera.get(), nullptr);
    auto* mirror = static_cast<frame_fake_camera_u*>(camera.get());
    mirror->position = {5.0f, 6.0f, -70.0f};
    drive->second_camera = camera.get();
    drive->render_secondary_view(nullptr, false);
    EXPECT_TRUE(take().empty()) << "no context";
    drive->render_secondary_view(&context, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"camera update", "mission render"}));
    const mat4_t& eye = gfx_camera_stack().top_entry().inverse;
    EXPECT_FLOAT_EQ(eye[3], 5.0f);
    EXPECT_FLOAT_EQ(eye[7], 6.0f);
    EXPECT_FLOAT_EQ(eye[11], -70.0f);
    drive->second_camera = nullptr;
}

TEST_F(game_ctrl_frame_test, render_and_road_chains_reach_the_traffic) {
    drive->render();
    EXPECT_EQ(take(), (std::vector<std::string>{"fly camera", "mission render"}));
    // The road chains: a road joins and leaves the traffic's chains, a prefab its records; a
    // road that carries no traffic and an item of another class stay out.
    traffic_u* cars = drive->traffic.get();
    owner_ptr_t<road_item_u> road(static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD)));
    owner_ptr_t<prefab_item_u> prefab(
        static_cast<prefab_item_u*>(create_new_item(KDOP_ITEM_PREFAB)));
    owner_ptr_t<unit_base_t> other(system.create_unit(&test_item_u::descriptor));
    drive->traffic_add_road(road.get());
    drive->traffic_add_prefab(prefab.get());
    drive->traffic_add_road(static_cast<kdop_item_u*>(other.get()));
    drive->traffic_add_prefab(static_cast<kdop_item_u*>(other.get()));
    EXPECT_EQ(cars->chains.count(), 1u);
    EXPECT_EQ(cars->prefab_records.count(), 1u);
    drive->traffic_remove_road(road.get());
    drive->traffic_remove_prefab(prefab.get());
    EXPECT_EQ(cars->chains.count(), 0u);
    EXPECT_EQ(cars->prefab_records.count(), 0u);
    road->map_flags = ROAD_NO_TRAFFIC;
    drive->traffic_add_road(road.get());
    EXPECT_EQ(cars->chains.count(), 0u);
    // Without a traffic unit nothing reaches the traffic.
    owner_ptr_t<traffic_u> held_traffic = std::move(drive->traffic);
    road->map_flags = 0;
    drive->traffic_add_road(road.get());
    drive->traffic_add_prefab(prefab.get());
    drive->render();
    EXPECT_EQ(take(), (std::vector<std::string>{"fly camera", "mission render"}));
    drive->traffic = std::move(held_traffic);
    EXPECT_EQ(cars->chains.count(), 0u);
    EXPECT_EQ(drive->view_position().y, 2.0f);
}

} // namespace
} // namespace kelvo
