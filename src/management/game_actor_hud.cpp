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
    // Only ever turns the view on; a HUD without that view is left as it is.
    void show_drive_view() override {
        if (ui::view_u* view = hud.find_view(GHUD_DRIVE_ONLY))
            view->set_visible(true);
    }
    void open_stop_panel() override { hud.show_stop_message(true); }
    void close_stop_panel() override {
        // The gauge is set back to zero before the panel closes, so the next stop does not open
        // with the old counts.
        hud.update_passenger_gauge(0, 0);
        hud.show_stop_message(false);
    }
    void animate(float dt) override { hud.animate(dt); }
    void message(const char* text, float value, int32_t priority) override {
        hud.add_message(text, value, priority);
    }
    ui::window_u* window() override { return hud.window(); }
    // The HUD window shows and its handler slides the panels in.
    void begin_drive() override {
        // Without a window there is nothing to slide in, so the call ends here. The window is
        // shown first and the panels move afterwards.
        ui::window_u* w = hud.window();
        if (!w)
            return;
        if (ui::process_t* manager = ui::manager())
            manager->show_window(w, 0);
        // The handler may be missing or of another kind; the window then shows without the slide.
        if (auto* handler = ui::unit_as<game_hud_u>(w->window_handler.get()))
            handler->slide_in_panels();
    }
    void release() override { hud.release(); }

    // Held by value, so a pointer to it, as game_actor_hud_state returns, lasts only as long as
    // this object.
    ghud_t hud;
};

// Lets the actor reach the game through an interface instead of including its headers. Calls about
// the world, mission and viewport go to the game; those that take an actor go straight back to
// that actor's own methods.
class game_actor_services_t : public actor_services_t {
  public:
    actor_hud_t* create_hud() override {
        // Nothing here keeps or deletes the object, so it passes to the caller. The HUD is
        // initialised before it is handed over.
        auto* hud = new game_actor_hud_t;
        hud->hud.init();
        return hud;
    }
    bool world_is_game() override {
        base_ctrl_u* world = base_ctrl_current();
        // Without a current world the answer is false.
        return world && world->is_kind_of(&game_ctrl_u::descriptor);
    }
    actor_mission_t* mission() override { return game_actor_mission(); }
    void set_viewport_near(float distance) override {
        // Without a game process the distance is dropped, not kept for later.
        if (game_proc_t* game = game_proc_get())
            game->set_viewport_near(distance);
    }
    // The bus's own sounds, animated model and extras.
    void create_sounds(game_actor_u* actor) override { actor->create_sounds(); }
    void update_sounds(game_actor_u* actor, float dt) override { actor->update_sounds(dt); }
    void play_door_sound(game_actor_u* actor, bool open) override { actor->play_door_sound(open); }
    void stop_passenger_enter(game_actor_u* actor) override { actor->stop_passenger_enter(); }
    void play_passenger_scream(game_actor_u* actor) override { actor->play_passenger_scream(); }
    void create_attached_model(game_actor_u* actor) override { actor->create_attached_model(); }
    void prepare_wipers(game_actor_u* actor) override { actor->prepare_wipers(); }
    void apply_wipers_switch(game_actor_u* actor) override { actor->apply_wipers_switch(); }
    void advance_attached_anims(game_actor_u* actor, float dt) override {
        actor->advance_attached_anims(dt);
    }
    void update_warning_blink(game_actor_u* actor, float dt) override {
        actor->update_warning_blink(dt);
    }
    void update_passenger_figures(game_actor_u* actor) override {
        actor->update_passenger_figures();
    }
    // The number returned is the handle that the play, finished and remove calls below expect,
    // together with the same actor.
    int32_t add_door_anim(game_actor_u* actor, bool open) override {
        return actor->add_door_anim(open);
    }
    void play_door_anim(game_actor_u* actor, int32_t handle) override {
        actor->play_door_anim(handle);
    }
    bool door_anim_finished(game_actor_u* actor, int32_t handle) override {
        return actor->door_anim_finished(handle);
    }
    void remove_door_anim(game_actor_u* actor, int32_t handle) override {
        actor->remove_door_anim(handle);
    }
    // Releases what create_sounds and create_attached_model set up, and the overlay store as well.
    // The HUD is not part of this and has its own release.
    void release_parts(game_actor_u* actor) override {
        actor->release_sounds();
        actor->release_attached_model();
        actor->overlay_store.reset();
    }
};

// One object serves all actors: it holds no state, and the actor comes in with each call that
// needs one.
game_actor_services_t the_actor_services;

} // namespace

// Null for no actor, for an actor without a HUD and for a HUD of another class, since dynamic_cast
// gives null for the last two. Callers must test the result and must not keep it beyond the
// actor's HUD.
ghud_t* game_actor_hud_state(game_actor_u* actor) {
    auto* own = actor ? dynamic_cast<game_actor_hud_t*>(actor->hud.get()) : nullptr;
    return own ? &own->hud : nullptr;
}

// The same static object each time; the caller must not delete it.
actor_services_t* game_actor_services() {
    return &the_actor_services;
}

} // namespace kelvo
