// What the player's actor needs of the game: its HUD state (`ghud_t`), the driving game's
// controller, the viewport's near distance. The game process registers these services while it
// exists.
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_local.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "screens/game_hud.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "world/base_ctrl.h"

namespace kelvo {
namespace {

// The actor's HUD: a ghud_t with its window loaded.
class game_actor_hud_t : public actor_hud_t {
  public:
    void update(float dt) override { hud.update(dt); }
    void update_gauges(float mph, float rpm, float brake, int32_t gear, float dt) override {
        hud.update_dashboard(mph, rpm, brake, gear, dt);
    }
    void show_drive_view() override {
        if (ui::view_u* view = hud.find_view(GHUD_DRIVE_ONLY))
            view->set_visible(true);
    }
    void open_stop_panel() override {
        hud.stop_fade_time = 0.0f;
        hud.stop_fade_state = 2;
        hud.stop_message_shown = true;
    }
    void close_stop_panel() override {
        hud.update_passenger_gauge(0, 0);
        hud.stop_fade_time = 0.0f;
        hud.stop_fade_state = 3;
        hud.stop_message_shown = false;
    }
    void animate(float dt) override { hud.animate(dt); }
    void message(const char* text, float value, int32_t priority) override {
        hud.add_message(text, value, priority);
    }
    ui::window_u* window() override { return hud.window(); }
    // The HUD window shows and its handler slides the panels in.
    void begin_drive() override {
        ui::window_u* w = hud.window();
        if (!w)
            return;
        if (ui::process_t* manager = ui::manager())
            manager->show_window(w, 0);
        if (auto* handler = ui::unit_as<game_hud_u>(w->window_handler.get()))
            handler->slide_in_panels();
    }
    void release() override { hud.release(); }

    ghud_t hud;
};

class game_actor_services_t : public actor_services_t {
  public:
    actor_hud_t* create_hud() override {
        auto* hud = new game_actor_hud_t;
        hud->hud.init();
        return hud;
    }
    bool world_is_game() override {
        base_ctrl_u* world = base_ctrl_current();
        return world && world->is_kind_of(&game_ctrl_u::descriptor);
    }
    actor_mission_t* mission() override { return game_actor_mission(); }
    void set_viewport_near(float distance) override {
        if (game_proc_t* game = game_proc_get())
            game->set_viewport_near(distance);
    }
};

game_actor_services_t the_actor_services;

} // namespace

ghud_t* game_actor_hud_state(game_actor_u* actor) {
    auto* own = actor ? dynamic_cast<game_actor_hud_t*>(actor->hud.get()) : nullptr;
    return own ? &own->hud : nullptr;
}

actor_services_t* game_actor_services() {
    return &the_actor_services;
}

} // namespace kelvo
