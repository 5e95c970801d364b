// The start of a drive on the player's HUD: the HUD window comes up when the loading screen has
// gone.
#include "management/ctrl/game_hosts.h"
#include "management/game_local.h"
#include "management/ghud.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "vehicle/actor/game_actor.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

class GameHostsHudTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        const std::string units = "ui::text_common : .w.v1020 {\n id: 1020\n coords_l: 0\n"
                                  " coords_r: 40\n coords_t: 30\n coords_b: 10\n my_parent: .w\n}\n";
        write_file(GHUD_SCRIPT, window_script(" my_children[]: .w.v1020\n", units, 1024, 768));
    }
    void TearDown() override {
        hud.reset();
        unit_flush_deferred_destroy();
        ui_fixture::TearDown();
    }
    std::unique_ptr<actor_hud_t> hud;
};

TEST_F(GameHostsHudTest, TheDriveBeginsWithTheHudShown) {
    hud.reset(game_actor_services()->create_hud());
    ASSERT_NE(hud, nullptr);
    ui::window_u* w = hud->window();
    ASSERT_NE(w, nullptr);
    ui::process_t* manager = ui::manager();
    ASSERT_NE(manager, nullptr);
    manager->hide_window(w);
    ASSERT_FALSE(w->is_visible());
    hud->begin_drive();
    EXPECT_TRUE(w->is_visible());
    // Without its window the start shows nothing and fails nothing.
    hud->release();
    hud->begin_drive();
    EXPECT_EQ(hud->window(), nullptr);
}

// The mission's clock overlay: loaded from its script, its views take the texts and the
// visibility the mission gives; it reads as closed when none was opened and once it is closed.
TEST_F(GameHostsHudTest, TheClockOverlayShowsWhatTheMissionSets) {
    std::string children, units;
    for (uint32_t id : {10u, 100u}) {
        const std::string name = ".w.v" + std::to_string(id);
        children += " my_children[]: " + name + "\n";
        units += "ui::text_common : " + name + " {\n id: " + std::to_string(id) +
                 "\n coords_r: 40\n coords_t: 30\n value: \"old\"\n my_parent: .w\n}\n";
    }
    write_file("/ui/clock_overlay.sii", window_script(children, units));
    game_mission_host_t host;
    EXPECT_FALSE(host.clock_overlay_open());
    host.set_overlay_view(10, "x", true); // nothing open: nothing happens
    ASSERT_TRUE(host.open_clock_overlay());
    EXPECT_TRUE(host.clock_overlay_open());
    auto* window = ui::unit_as<ui::window_u>(host.clock_window.get());
    ASSERT_NE(window, nullptr);
    auto* ten = ui::unit_as<ui::text_common_u>(window->find_view(10, false));
    auto* hundred = ui::unit_as<ui::text_common_u>(window->find_view(100, false));
    ASSERT_TRUE(ten && hundred);
    const struct {
        uint32_t id;
        const char* text;
        bool visible;
        const char* ten_text;
        bool ten_visible, hundred_visible;
    } steps[] = {
        {10, "12:00", false, "12:00", false, true},
        {100, nullptr, false, "12:00", false, false},
        {10, nullptr, true, "12:00", true, false},
        {100, "<img>", true, "12:00", true, true},
        {7, "none", false, "12:00", true, true}, // no such view
    };
    for (const auto& step : steps) {
        host.set_overlay_view(step.id, step.text, step.visible);
        EXPECT_STREQ(ten->value.c_str(), step.ten_text) << step.id;
        EXPECT_EQ(ten->is_visible(), step.ten_visible) << step.id;
        EXPECT_EQ(hundred->is_visible(), step.hundred_visible) << step.id;
    }
    EXPECT_STREQ(hundred->value.c_str(), "<img>");
    host.close_clock_overlay();
    EXPECT_FALSE(host.clock_overlay_open());
    host.release();
}

} // namespace
} // namespace kelvo
