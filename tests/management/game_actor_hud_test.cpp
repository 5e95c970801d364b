// The player's HUD as the game gives it to the actor: the HUD window loaded at creation, the
// drive-only view shown on request, the gauges and the stop panel's state, and the driving
// game's world told apart from others.
#include "management/ctrl/game_ctrl.h"
#include "management/game_local.h"
#include "management/ghud.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

class GameActorHudTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        std::string children, units;
        for (uint32_t id : {200u, 201u, 1020u}) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += "ui::text_common : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_l: 0\n coords_r: 40\n coords_t: 30\n coords_b: 10\n"
                     " my_parent: .w\n}\n";
        }
        write_file(GHUD_SCRIPT, window_script(children, units, 1024, 768));
    }
    void TearDown() override {
        hud.reset();
        unit_flush_deferred_destroy();
        ui_fixture::TearDown();
    }
    std::unique_ptr<actor_hud_t> hud;
};

std::string hud_text(ui::view_u* view) {
    auto* t = ui::unit_as<ui::text_common_u>(view);
    return t ? t->value.c_str() : "<none>";
}

TEST_F(GameActorHudTest, TheActorsHudDrivesTheHudWindow) {
    actor_services_t* services = game_actor_services();
    hud.reset(services->create_hud());
    ASSERT_NE(hud, nullptr);
    ui::window_u* w = hud->window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ui::ui_find_window("hud", "game"), w);
    ui::view_u* drive_only = w->find_view(1020, false);
    ASSERT_NE(drive_only, nullptr);
    EXPECT_FALSE(drive_only->visible);
    hud->show_drive_view();
    EXPECT_TRUE(drive_only->visible);
    hud->update_gauges(42.9f, 0.0f, 0.0f, 1, 0.2f);
    EXPECT_EQ(hud_text(w->find_view(201, false)), "4");
    EXPECT_EQ(hud_text(w->find_view(200, false)), "2");
    // No world here: not the driving game.
    EXPECT_FALSE(services->world_is_game());
    hud->release();
    EXPECT_EQ(hud->window(), nullptr);
}

} // namespace
} // namespace kelvo
