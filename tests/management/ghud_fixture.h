// The HUD state's test fixture: a HUD window of plain templated texts with the script's view
// ids, and recording fakes of the player and of the game's services.
#pragma once

#include "input/input_local.h"
#include "management/ghud.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// These fakes stand in for the player and the game's services, answering from plain fields that a
// test sets and recording what the HUD asks of them. The HUD reaches the services through
// ghud_set_services, and the player through the services. The fixture installs them and writes a
// generated window script, but leaves hud.init() to the test, which may replace the script first.
// After stepping the HUD, a test reads the views back by id. On the way down the HUD is released
// while its services are still installed.
struct fake_hud_player_t : ghud_player_t {
    float vehicle_speed() override { return speed; }
    uint32_t seated_passenger_count() override { return seated; }
    uint32_t standing_passenger_count() override { return standing; }
    uint32_t total_capacity() override { return capacity; }
    bool left_blinker_on() override { return left; }
    bool right_blinker_on() override { return right; }
    uint32_t stop_state() override { return stop; }
    void select_mirror_camera(int32_t side) override {
        calls.push_back("mirror " + std::to_string(side));
    }
    void set_driver_glance(float g) override { glance = g; }

    float speed = 0.0f;
    uint32_t seated = 0, standing = 0, capacity = 80;
    bool left = false, right = false;
    uint32_t stop = 0;
    float glance = 0.0f;
    std::vector<std::string> calls;
};

// Actions whose order matters go into calls as text, while lasting settings such as the pointer or
// sound group keep only their latest value. Map updates and invalidations are merely counted, so a
// test can compare calls as a whole list.
struct fake_hud_services_t : ghud_services_t {
    // Null when has_player is false, which lets a test run the HUD without a player.
    ghud_player_t* player() override { return has_player ? &hud_player : nullptr; }
    // std::to_string writes six decimals, so a value of 1.5 on view 100 is recorded as "gauge 100
    // 1.500000".
    void set_gauge_value(ui::view_u* gauge, float value) override {
        calls.push_back("gauge " + std::to_string(gauge->id) + " " + std::to_string(value));
    }
    void update_map(ui::view_u* map, ui::view_u* overlay, float range) override {
        last_range = range;
        ++map_updates;
    }
    void play_sound(const char* path, int32_t group, float volume) override {
        calls.push_back(std::string("sound ") + path + " " + std::to_string(group) + " " +
                        std::to_string(volume));
    }

    // The flows' side of the game. The counters are plain integers so that a lowering the
    // flows did not balance shows as a negative count.
    void raise_pause() override {
        for (int& c : pause)
            ++c;
    }
    void lower_pause() override {
        for (int& c : pause)
            --c;
    }
    // The result is unsigned, so a negative count is reported as 0; the pause array itself still
    // shows it.
    uint32_t first_pause_counter() override { return pause[0] > 0 ? uint32_t(pause[0]) : 0; }
    int32_t game_mode() override { return mode; }
    void set_sound_group(int32_t group) override { sound_group = group; }
    void set_pointer(int32_t index) override { pointer = index; }
    void set_player_input(bool enabled) override { player_input = enabled; }
    // Asking uses the impulse up: erase returns 1 the first time and 0 afterwards. A name still in
    // the set tells a test that the HUD never asked for it.
    bool impulse_fired(const char* name) override { return fired.erase(name) > 0; }
    std::string running_mission() override { return mission; }
    // Both lists are filled whatever the result, and they may differ in length.
    bool time_table_text(std::vector<std::string>& names,
                         std::vector<std::string>& times) override {
        names = stop_names;
        times = stop_times;
        return has_time_table;
    }
    void reveal_debriefing_rows() override { calls.push_back("reveal rows"); }
    void replay_mission(const char* m) override { calls.push_back(std::string("replay ") + m); }
    void exit_with_mission(const char* m) override { calls.push_back(std::string("exit ") + m); }
    void invalidate_maps(ui::view_u* map, ui::view_u* overlay) override { ++map_invalidations; }
    // Records the call and really shows the window, so its visibility can be tested. An empty
    // mission leaves "open help " with its trailing space.
    void open_help(ui::window_u* help, const char* mission) override {
        calls.push_back(std::string("open help ") + mission);
        ui::manager()->show_window(help, 0);
    }

    bool has_player = true;
    fake_hud_player_t hud_player;
    float last_range = 0.0f;
    int map_updates = 0;
    std::vector<std::string> calls;
    int pause[3] = {0, 0, 0};
    // The flow tests use 3 for normal play and 2 for the editor, where impulses are ignored.
    int32_t mode = 3;
    // The group the flows return to on resuming; a pause by the menu or the help sets 20.
    int32_t sound_group = 10;
    int32_t pointer = -1;
    bool player_input = true;
    std::set<std::string> fired;
    std::string mission;
    bool has_time_table = false;
    std::vector<std::string> stop_names, stop_times;
    int map_invalidations = 0;
};

// Every view id the HUD addresses, except 2030 (a missing view is skipped).
const uint32_t hud_view_ids[] = {
    100,  110,  120,  122,  130,  132,  140,  150,  160,  165,  172,  174,  200,  201,  210,
    220,  250,  300,  400,  410,  415,  417,  420,  425,  427,  430,  435,  437,  440,  450,
    451,  455,  456,  500,  505,  700,  720,  730,  740,  750,  1000, 1001, 1010, 1015, 1020,
    2000, 2010, 2020, 2040, 2100, 2110, 2120, 2130, 2140, 2150, 2200, 2210, 2220, 2230, 2240,
};

// The list is passed without a count, so the null name has to stay last.
const inp_impulse_name_t hud_impulse_names[] = {
    {107, "cancel"}, {145, "mirror_left"}, {146, "mirror_right"}, {147, "help"}, {0, nullptr}};

// The HUD state with its window loaded from a script of the ids above (plus what a test adds),
// the fake services installed and the HUD's impulses known.
class GhudFixture : public ui_fixture {
  protected:
    // The base comes first, and a fatal failure there stops the set-up before input or services
    // are touched.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        inp_init();
        ASSERT_TRUE(i_device.set("os"));
        ASSERT_TRUE(inp_init_devices(hud_impulse_names));
        cvar_register(&show_map, false);
        ghud_set_services(&services);
        write_file(GHUD_SCRIPT, hud_script());
    }
    // The HUD goes first, and the flush completes destructions it deferred, before the services
    // are taken away. The cvar is a member registered by address, so it must be unregistered
    // before the fixture dies.
    void TearDown() override {
        hud.release();
        unit_flush_deferred_destroy();
        ghud_set_services(nullptr);
        cvar_unregister(&show_map);
        inp_shutdown();
        ui_fixture::TearDown();
    }

    // Views 100 ... of 40 x 20 units side by side, the digits inside a group of their own;
    // children and units are added to the window.
    static std::string hud_script(std::string children = "", std::string units = "") {
        // Both arguments are taken by value because they are extended here; a test's own entries
        // come before the generated ones.
        children += " my_children[]: .w.digits\n";
        std::string digits;
        for (uint32_t id : hud_view_ids) {
            const std::string name = ".w.v" + std::to_string(id);
            const bool digit = id >= 2000;
            (digit ? digits : children) += " my_children[]: " + name + "\n";
            // The remainder keeps high ids inside the 1024 units of the window: view 1010 spans 10
            // to 50 and view 2240 spans 240 to 280.
            const float left = float(id % 1000);
            units += "ui::text_common : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_l: " + std::to_string(left) +
                     "\n coords_r: " + std::to_string(left + 40.0f) +
                     "\n coords_t: 30\n coords_b: 10\n my_parent: " + (digit ? ".w.digits" : ".w") +
                     "\n}\n";
        }
        // Written after the loop, when the list of digit views is complete.
        units += "ui::group : .w.digits {\n id: 3\n" + digits + " my_parent: .w\n}\n";
        return window_script(children, units, 1024, 768);
    }

    ui::view_u* view(uint32_t id) { return hud.find_view(id); }
    std::string text(uint32_t id) {
        auto* t = ui::unit_as<ui::text_common_u>(view(id));
        return t ? t->value.c_str() : "<none>";
    }
    // Text that does not start with a number gives 0, and so does a missing view.
    float number(uint32_t id) { return strtof(text(id).c_str(), nullptr); }
    // False for a missing view as well as for a hidden one.
    bool visible(uint32_t id) { return view(id) && view(id)->visible; }

    // Members are destroyed in reverse order, so the services would go before the HUD; TearDown
    // therefore releases it explicitly.
    ghud_t hud;
    fake_hud_services_t services;
    cvar_t show_map{"g_show_map", "1", CVAR_INT, 0};
};

} // namespace
} // namespace kelvo
