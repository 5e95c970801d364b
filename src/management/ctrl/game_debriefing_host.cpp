// The debriefing's host in the game: the current game controller's player, its HUD state and
// the HUD window's handler, and the mission selection's high-score list.
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/ghud.h"
#include "mission/debriefing.h"
#include "screens/game_hud.h"
#include "screens/mission_selection.h"
#include "ui/core/ui_view.h"
#include "world/base_ctrl.h"

namespace kelvo {
namespace {

// Holds no state of its own: each call looks up the controller, player and HUD again, so a change
// of drive between two calls leaves no stale pointer here. When a link in that chain is missing,
// the setters do nothing and the queries return null or false.
class game_debriefing_host_t : public debriefing_host_t {
  public:
    ui::window_u* hud_window() override {
        ghud_t* hud = state();
        return hud ? hud->window() : nullptr;
    }
    void stop_actor_input() override {
        if (game_actor_u* actor = player())
            actor->input_enabled = false;
    }
    void set_debriefing_mission(const char* mission) override {
        if (ghud_t* hud = state())
            hud->debriefing_mission.assign(mission);
    }
    void begin_debriefing() override {
        if (ghud_t* hud = state())
            hud->begin_debriefing();
    }
    void end_debriefing() override {
        if (ghud_t* hud = state())
            hud->debriefing_state = 4;
    }
    bool name_confirmed() override {
        game_hud_u* handler = window_handler();
        return handler && handler->name_entered;
    }
    void set_name_confirmed() override {
        // Raises the same flag that name_confirmed reads, so a repeated call changes nothing.
        if (game_hud_u* handler = window_handler())
            handler->name_entered = true;
    }
    void set_name_entry_over() override {
        if (game_hud_u* handler = window_handler())
            handler->debriefing_ready = true;
    }
    void fill_high_score_list(ui::window_u* window, uint32_t first_id,
                              const high_score_data_table_u* table) override {
        // The namespace qualifier is needed: the bare name would find this method first and call
        // itself without end.
        kelvo::fill_high_score_list(window, first_id, table);
    }

  private:
    static game_actor_u* player() {
        base_ctrl_u* world = base_ctrl_current();
        // The kind test has to come before the cast below, because the current controller can be
        // of another class that has no player member.
        if (!world || !world->is_alive() || !world->is_kind_of(&game_ctrl_u::descriptor))
            return nullptr;
        game_actor_u* actor = static_cast<game_ctrl_u*>(world)->player.get();
        // A player that exists but is no longer alive counts as none.
        return actor && actor->is_alive() ? actor : nullptr;
    }
    static ghud_t* state() { return game_actor_hud_state(player()); }
    // Walks from the HUD state to its window and then to the window's handler. Null at any step,
    // or a handler that is not a game_hud_u, gives null, so callers test the result.
    static game_hud_u* window_handler() {
        ghud_t* hud = state();
        ui::window_u* window = hud ? hud->window() : nullptr;
        return window ? ui::unit_as<game_hud_u>(window->handler()) : nullptr;
    }
};

game_debriefing_host_t the_host;

} // namespace

debriefing_host_t* game_debriefing_host() {
    // The caller gets a pointer to a static object and must not delete it.
    return &the_host;
}

} // namespace kelvo
