// The start of a drive on the player's HUD: the HUD window comes up when the loading screen has
// gone.
#include "management/game_local.h"
#include "management/ghud.h"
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

} // namespace
} // namespace kelvo
