// The menu controller's scene picks and fades, with scenes made in the test and a bus without
// physics whose recording the test winds on.
#include "management/ctrl/menu_ctrl.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "render/front/r_viewport.h"
#include "support/byte_mutations.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"
#include "world/environment_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kelvo {
namespace {

class menu_ctrl_test : public environment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(environment_fixture::SetUp());
        world.reset();
        unit_flush_deferred_destroy();
        menus = static_cast<menu_ctrl_u*>(system.create_unit(&menu_ctrl_u::descriptor));
        ASSERT_NE(menus.get(), nullptr);
        menus->random.seed(7);
    }
    void TearDown() override {
        menus.reset();
        unit_flush_deferred_destroy();
        environment_fixture::TearDown();
    }
    // A scene named scene.<i> with the fade times and buses.
    menu_scene_data_u* add_scene(uint32_t i, float fade_in = 1.0f, float fade_out = 1.0f,
                                 std::initializer_list<const char*> buses = {}) {
        auto* scene = static_cast<menu_scene_data_u*>(
            system.create_unit(&menu_scene_data_u::descriptor));
        scene->fade_in_timer = fade_in;
        scene->fade_out_timer = fade_out;
        for (const char* bus : buses) {
            EXPECT_TRUE(scene->feasible_buses.grow_by(1));
            scene->feasible_buses[scene->feasible_buses.count() - 1].assign(bus);
        }
        EXPECT_TRUE(menus->scenes.grow_by(1));
        menus->scenes[menus->scenes.count() - 1] = scene;
        index_of[scene] = i;
        return scene;
    }
    // A bus without a body on the world's physics scene replaying a recording of count entries.
    driver_recorder_u* give_bus(uint32_t count) {
        menus->menu_vehicle =
            static_cast<vehicle_recorded_u*>(system.create_unit(&vehicle_recorded_u::descriptor));
        menus->recording =
            static_cast<driver_recorder_u*>(system.create_unit(&driver_recorder_u::descriptor));
        driver_recorder_u* drive = menus->recording.get();
        EXPECT_TRUE(drive->entries.grow_by(count));
        for (uint32_t i = 0; i < count; ++i)
            drive->entries[i] = system.create_unit(&driver_recorder_entry_u::descriptor);
        menus->menu_vehicle->start_replay(drive);
        // The replay's step length is its scene's.
        if (!menus->physics_scene.get())
            EXPECT_TRUE(menus->base_ctrl_u::init());
        menus->menu_vehicle->scene = menus->physics_scene.get();
        return drive;
    }
    uint32_t shown() { return index_of.at(menus->scene()); }
    // The menu camera given an overlay of its own: a window whose view 10 takes the fade.
    void give_overlay() {
        write_file("/ui/overlay.sii", "SiiNunit\n{\nui::window : .o {\n coords_r: 1024\n"
                                      " coords_t: 768\n my_children[]: .o.v\n}\n"
                                      "ui::text : .o.v {\n id: 10\n coords_r: 1024\n"
                                      " coords_t: 768\n my_parent: .o\n}\n}\n");
        bank.register_type(&ui::window_u::descriptor);
        bank.register_type(&ui::text_u::descriptor);
        menus->camera_unit->overlay_window = ui::load_unit_tree("/ui/overlay.sii");
        ASSERT_NE(menus->camera_unit->overlay_window.get(), nullptr);
    }
    // The alpha of the overlay's tint, as its markup gives it in hexadecimal.
    std::string alpha() {
        auto* window = live_as<ui::window_u>(menus->camera_unit->overlay_window.get());
        auto* view = window ? live_as<ui::text_u>(window->find_view(10, true)) : nullptr;
        const std::string text = view ? view->text.c_str() : "";
        const size_t at = text.find("color=");
        return at == std::string::npos ? "" : text.substr(at + 6, text.size() - at - 6 - 7);
    }

    owner_ptr_t<menu_ctrl_u> menus;
    std::map<menu_scene_data_u*, uint32_t> index_of;
};

TEST_F(menu_ctrl_test, every_scene_shows_once_before_any_repeats) {
    for (uint32_t n : {1u, 2u, 5u}) {
        menus->scenes.clear();
        menus->unshown.clear();
        index_of.clear();
        for (uint32_t i = 0; i < n; ++i)
            add_scene(i);
        for (uint32_t round = 0; round < 3; ++round) {
            std::set<uint32_t> seen;
            for (uint32_t k = 0; k < n; ++k) {
                menus->select_scene_data();
                ASSERT_NE(menus->scene(), nullptr);
                seen.insert(shown());
            }
            EXPECT_EQ(seen.size(), n) << "round " << round;
        }
    }
}

TEST_F(menu_ctrl_test, scenes_without_a_bus_log_the_name_and_drive_none) {
    const struct {
        std::initializer_list<const char*> buses;
        const char* error;
    } cases[] = {
        {{"vehicle.none"}, "Unable to find the menu vehicle vehicle.none"},
        // No bus to draw from: the name is empty, nothing is read past the list.
        {{}, "Unable to find the menu vehicle "},
    };
    for (const auto& c : cases) {
        menus->scenes.clear();
        menus->unshown.clear();
        add_scene(0, 1.0f, 1.0f, c.buses);
        messages.lines.clear();
        menus->select_scene_data();
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(menus->vehicle(), nullptr);
        ASSERT_NE(menus->scene(), nullptr);
        // The menu camera films the scene.
        EXPECT_EQ(menus->camera.get(), menus->menu_camera());
    }
}

TEST_F(menu_ctrl_test, without_scenes_the_menus_go_on_over_an_empty_scene) {
    messages.lines.clear();
    menus->select_scene_data();
    menus->select_scene_data();
    EXPECT_EQ(errors(), (std::vector<std::string>{"Valid main menu scenes are missing!",
                                                  "Valid main menu scenes are missing!"}));
    EXPECT_EQ(menus->scene(), nullptr);
    services.step = 0.5f;
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
    menus->show_menu();
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
}

TEST_F(menu_ctrl_test, the_drive_ending_fades_out_to_the_next_scene_which_fades_in) {
    add_scene(0, 0.5f, 1.0f);
    menus->select_scene_data();
    ASSERT_NO_FATAL_FAILURE(give_overlay());
    menus->start_camera_fade();
    EXPECT_EQ(alpha(), "ff");
    menus->show_menu();
    driver_recorder_u* drive = give_bus(90);
    services.step = 0.25f;
    for (int i = 0; i < 3; ++i)
        menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
    EXPECT_EQ(alpha(), "0");
    // 3 s of replay left: no fade.
    drive->position = 0;
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
    // Less than 1 s left: the fade out starts and takes 1 s.
    drive->position = 61;
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_OUT);
    EXPECT_FLOAT_EQ(menus->fade_timer, 0.75f);
    std::vector<std::string> alphas;
    for (int i = 0; i < 3; ++i) {
        menus->update();
        alphas.push_back(alpha());
    }
    EXPECT_EQ(alphas, (std::vector<std::string>{"3f", "7f", "bf"}));
    EXPECT_EQ(menus->fade_state, MENU_FADE_OUT);
    EXPECT_FLOAT_EQ(menus->fade_timer, 0.0f);
    // Run out: black, then the switch to the next scene, which fades in over 0.5 s.
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_SWITCH);
    EXPECT_EQ(alpha(), "ff");
    messages.lines.clear();
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_IN);
    EXPECT_EQ(menus->vehicle(), nullptr);
    EXPECT_FLOAT_EQ(menus->fade_timer, 0.25f);
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_IN);
    EXPECT_EQ(alpha(), "7f");
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
    EXPECT_EQ(alpha(), "0");
}

TEST_F(menu_ctrl_test, fades_of_no_length_end_at_once) {
    add_scene(0, 0.0f, -1.0f);
    menus->select_scene_data();
    give_bus(0);
    services.step = 0.1f;
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_SWITCH);
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_IN);
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_NONE);
}

// A bus whose recording could not be read fades on to the next scene.
TEST_F(menu_ctrl_test, a_bus_without_its_recording_fades_on) {
    add_scene(0, 1.0f, 1.0f);
    menus->select_scene_data();
    menus->menu_vehicle =
        static_cast<vehicle_recorded_u*>(system.create_unit(&vehicle_recorded_u::descriptor));
    services.step = 0.1f;
    menus->update();
    EXPECT_EQ(menus->fade_state, MENU_FADE_OUT);
}

// Every new scene starts the menu camera's move from its beginning and shows its own sun and
// sky rows; a scene without rows keeps those shown.
TEST_F(menu_ctrl_test, a_new_scene_restarts_the_camera_and_takes_its_sun_and_sky) {
    write_tables();
    menus->environment = environment_u::create();
    environment_u* env = menus->environment.get();
    ASSERT_NE(env, nullptr);
    const struct {
        uint32_t sun, sky;
        uint32_t shown_sun, shown_sky;
    } cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sun) + " " + std::to_string(c.sky));
        menus->scenes.clear();
        menus->unshown.clear();
        menu_scene_data_u* scene = add_scene(0);
        scene->sun_idx = c.sun;
        scene->sky_idx = c.sky;
        menus->camera_unit->time = 7.0f;
        menus->select_scene_data();
        EXPECT_EQ(menus->camera_unit->time, 0.0f);
        EXPECT_EQ(env->current_sun, c.shown_sun);
        EXPECT_EQ(env->current_sky, c.shown_sky);
    }
}

// The player stands where the bus's rear point is, turned with the bus, 1.5 m up; at the
// origin without a bus.
TEST_F(menu_ctrl_test, the_player_stands_above_the_rear_of_the_bus) {
    auto expect_at = [&](vec3_t expected) {
        const vec3_t at = menus->view_position();
        EXPECT_NEAR(at.x, expected.x, 1e-5f);
        EXPECT_NEAR(at.y, expected.y, 1e-5f);
        EXPECT_NEAR(at.z, expected.z, 1e-5f);
    };
    expect_at({0.0f, 0.0f, 0.0f});
    menus->menu_vehicle =
        static_cast<vehicle_recorded_u*>(system.create_unit(&vehicle_recorded_u::descriptor));
    vehicle_recorded_u* bus = menus->vehicle();
    ASSERT_NE(bus, nullptr);
    // A quarter turn to the left: the rear, 4 m along +z, lies 4 m along +x.
    bus->vehicle_placement = {{10.0f, 2.0f, -5.0f},
                              quat_from_axis_angle(float(M_PI) / 2.0f, {0.0f, 1.0f, 0.0f})};
    bus->rear_point_offset = {0.0f, 0.0f, 4.0f};
    expect_at({14.0f, 3.5f, -5.0f});
}

// The view volumes, which decide the parts of the world that are built and drawn, enclose the
// camera that films the scene, also when the bus drives far from it.
TEST_F(menu_ctrl_test, the_world_is_shown_around_the_camera_not_the_bus) {
    menus->menu_vehicle =
        static_cast<vehicle_recorded_u*>(system.create_unit(&vehicle_recorded_u::descriptor));
    ASSERT_NE(menus->vehicle(), nullptr);
    menus->vehicle()->vehicle_placement.position = {-100.0f, 0.0f, 0.0f};
    viewport_t view;
    view.fov_deg = 90.0f;
    view.aspect = 1.0f;
    gfx_view_push(view);
    // Looking down -z from 300 m south of the bus.
    rpp_set_camera({{100.0f, 20.0f, 300.0f}, {1.0f, 0.0f, 0.0f, 0.0f}}, false);
    menus->compute_view_kdops();
    for (const kdop_t& volume : {menus->view_volumes[0], menus->keep_volumes[0]}) {
        EXPECT_FLOAT_EQ(volume.max[2], 300.0f);
        EXPECT_LT(volume.min[0], 100.0f);
        EXPECT_GT(volume.max[0], 100.0f);
    }
}

// A fade longer than a fade may take keeps the picture dark for good: its scene is refused at
// the load, by file, scene and field. Fades up to the bound, and of no length, play.
TEST_F(menu_ctrl_test, scenes_whose_fade_is_too_long_are_left_out) {
    bank.register_type(&menu_scene_data_u::descriptor);
    write_file("/def/menu/scenes.sii", "SiiNunit\n{\n"
                                       "menu_scene_data : scene.slow_in {\n fade_in_timer: 1e30\n}\n"
                                       "menu_scene_data : scene.bound {\n fade_in_timer: 30\n"
                                       " fade_out_timer: 30\n}\n"
                                       "menu_scene_data : scene.slow_out {\n fade_out_timer: 30.01\n}\n"
                                       "menu_scene_data : scene.none {\n fade_in_timer: -1\n}\n"
                                       "}\n");
    messages.lines.clear();
    menus->load_scenes();
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "[gam] /def/menu/scenes.sii: the menu scene scene.slow_out has its "
                  "fade_out_timer above 30 s; it is left out.",
                  "[gam] /def/menu/scenes.sii: the menu scene scene.slow_in has its "
                  "fade_in_timer above 30 s; it is left out."}));
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < menus->scenes.count(); ++i) {
        string_heap_t name;
        menus->scene_at(i)->get_name(name);
        kept.push_back(name.c_str());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"scene.bound", "scene.none"}));
    menus->scenes.clear();
    unit_flush_deferred_destroy();
    bank.unregister_type(&menu_scene_data_u::descriptor);
}

// Damaged scene files (byte flips, cuts, insertions) end in scenes that play or in the errors,
// never in a crash, a hang or a number that is not finite.
TEST_F(menu_ctrl_test, damaged_scene_files_load_or_are_refused) {
    bank.register_type(&menu_scene_data_u::descriptor);
    const std::string scenes =
        "SiiNunit\n{\n"
        "menu_scene_data : scene.menu.follow {\n"
        " recorded_drive_data: \"/def/menu/demo_drive_1.sii\"\n"
        " feasible_buses[]: \"vehicle.schoolbus1\"\n"
        " fade_in_timer: 1.5\n fade_out_timer: 1.5\n use_follow_camera: true\n"
        " sun_idx: 0\n sky_idx: 0\n}\n"
        "menu_scene_data : scene.menu.town {\n"
        " recorded_drive_data: \"/def/menu/demo_drive_2.sii\"\n"
        " feasible_buses[]: \"vehicle.schoolbus1\"\n"
        " fade_in_timer: 2.0\n fade_out_timer: 2.0\n use_follow_camera: false\n"
        " camera_start_placement: (-60, 40, 200) (0.97151; -0.12544, -0.19941, -0.02575)\n"
        " camera_end_placement: (120, 12, 170) (0.86634; -0.03735, 0.49760, 0.02145)\n"
        " camera_start_timer: 2.0\n camera_end_timer: 40.0\n sun_idx: 1\n sky_idx: 1\n}\n"
        "}\n";
    std::mt19937 random(1234);
    services.step = 0.4f;
    for (uint32_t round = 0; round < 200; ++round) {
        write_file("/def/menu/scenes.sii",
                   round == 0 ? scenes : mutate_bytes(random, scenes, 0, [](std::string&, size_t) {}));
        menus->load_scenes();
        for (uint32_t i = 0; i < menus->scenes.count(); ++i)
            ASSERT_TRUE(menus->scene_at(i) && menus->scene_at(i)->numbers_finite() &&
                        menus->scene_at(i)->fade_in_timer <= MENU_FADE_MAX_SECONDS &&
                        menus->scene_at(i)->fade_out_timer <= MENU_FADE_MAX_SECONDS)
                << round;
        if (round == 0)
            EXPECT_EQ(menus->scenes.count(), 2u);
        menus->select_scene_data();
        menus->show_menu();
        for (uint32_t step = 0; step < 20; ++step)
            menus->update();
        menus->camera_unit->update(0.4f);
        EXPECT_TRUE(std::isfinite(menus->camera_unit->position.x)) << round;
    }
    menus->scenes.clear();
    menus->current_scene.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&menu_scene_data_u::descriptor);
}

// What the screens' return to a mission was asked, and what it answered.
struct return_call_t {
    std::string mission;
    ui::handler_u* main_menu;
    bool operator==(const return_call_t&) const = default;
};
std::vector<return_call_t> return_calls;
bool return_answer = true;
bool record_return(const char* mission, ui::handler_u* main_menu) {
    return_calls.push_back({mission, main_menu});
    return return_answer;
}

// After a mission the menus show the mission selection through the screens' return; the main
// menu shows when the return is not set, not installed or cannot show it. The intro's window is
// let go either way.
TEST_F(menu_ctrl_test, show_menu_returns_to_the_mission_just_played) {
    write_file("/ui/main.sii", "SiiNunit\n{\nui::window : .m {\n window_handler: .m.h\n}\n"
                               "ui::handler : .m.h {\n}\n}\n");
    bank.register_type(&ui::window_u::descriptor);
    bank.register_type(&ui::handler_u::descriptor);
    ui::create_manager();
    ASSERT_NE(ui::manager(), nullptr);
    auto* main = ui::load_unit_tree("/ui/main.sii");
    ASSERT_NE(main, nullptr);
    menus->main_menu_window = main;
    menus->mission_name.assign("mission.demo");
    const struct {
        bool returning, installed, answer;
        bool called, main_shown;
    } cases[] = {
        {true, true, true, true, false},
        {true, true, false, true, true},
        {true, false, true, false, true},
        {false, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.returning) + std::to_string(c.installed) +
                     std::to_string(c.answer));
        ui::manager()->hide_window(main);
        // The intro hands over here: its window goes.
        menus->intro_window = ui::manager()->load_script("/ui/main.sii", "intro", "menu", 0);
        ASSERT_NE(ui::manager()->find_window("menu", "intro", false), nullptr);
        return_calls.clear();
        return_answer = c.answer;
        menu_set_return_to_mission(c.installed ? &record_return : nullptr);
        menus->return_to_mission = c.returning;
        menus->show_menu();
        std::vector<return_call_t> expected;
        if (c.called)
            expected.push_back({"mission.demo", main->handler()});
        EXPECT_EQ(return_calls, expected);
        EXPECT_EQ(main->is_visible(), c.main_shown);
        EXPECT_EQ(menus->intro_window.get(), nullptr);
        EXPECT_EQ(ui::manager()->find_window("menu", "intro", false), nullptr);
    }
    menu_set_return_to_mission(nullptr);
    ui::manager()->visible_windows.clear();
    ui::manager()->hidden_windows.clear();
    menus->main_menu_window.reset();
    unit_flush_deferred_destroy();
    bank.unregister_type(&ui::handler_u::descriptor);
    bank.unregister_type(&ui::window_u::descriptor);
}

} // namespace
} // namespace kelvo
