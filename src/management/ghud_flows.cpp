// The HUD's flows (see ghud.h): the stop message, the in-game menu, the help and the
// debriefing. Each is a small state machine advanced by animate, which runs while the game is
// paused; every movement lasts 0.5 s.
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr const char* GAME_CANCEL = "cancel";
constexpr const char* GAME_HELP = "help";
constexpr int32_t POINTER_HIDDEN = -1, POINTER_ARROW = 0;
constexpr const char* STOP_MESSAGE = "@@ui_stop_message@@";

ghud_services_t* services() {
    return ghud_get_services();
}

// One step of a 0.5 s movement: timer += dt; the progress min(2 x timer, 1), and whether the
// movement ended in this step.
float advance(float& timer, float dt, bool& ended) {
    timer += dt;
    const float p = 2.0f * timer;
    ended = p >= 1.0f;
    return ended ? 1.0f : p;
}

} // namespace

void ghud_t::show_stop_message(bool show) {
    if (show) {
        slide_stop_message_in();
        return;
    }
    stop_fade_time = 0.0f;
    services()->invalidate_maps(map_view.get(), map_overlay.get());
    stop_message_shown = false;
    stop_fade_state = 3;
}

void ghud_t::slide_stop_message_in() {
    stop_fade_time = 0.0f;
    stop_fade_state = 2;
    fill_stop_message();
    stop_message_shown = true;
}

void ghud_t::fill_stop_message() {
    std::vector<std::string> names, times;
    if (!services()->time_table_text(names, times))
        return;
    if (!names.empty())
        set_text(GHUD_STOP_TITLE, names[0].c_str());
    for (uint32_t i = 0; i < GHUD_STOP_ROWS; ++i) {
        if (!find_view(GHUD_STOP_ROW + i))
            continue;
        std::string row = i == 0 ? "FF0000FF|" : "FF000000|";
        row += i < names.size() ? names[i] : " ";
        row += "|";
        row += i < times.size() ? times[i] : " ";
        set_text(GHUD_STOP_ROW + i, row.c_str());
    }
    set_stop_time(STOP_MESSAGE, false);
}

void ghud_t::toggle_menu() {
    if (menu_animating)
        return;
    menu_animating = true;
    if (!menu_open) {
        services()->set_pointer(POINTER_ARROW);
        services()->set_player_input(false);
        return;
    }
    services()->set_pointer(POINTER_HIDDEN);
    if (services()->first_pause_counter() > 0)
        services()->lower_pause();
    services()->set_sound_group(GHUD_GAME_SOUNDS);
    services()->set_player_input(true);
    if (stop_message_shown)
        slide_stop_message_in();
}

void ghud_t::update_panels(float dt) {
    bool ended = false;
    if (menu_animating) {
        const float p = advance(menu_time, dt, ended);
        place_menu_panel(menu_open ? p : 1.0f - p);
        if (ended) {
            menu_animating = false;
            menu_time = 0.0f;
            menu_open = !menu_open;
            services()->set_menu_flag(window(), menu_open);
            if (menu_open) {
                services()->focus_button(window(), GHUD_RESUME_BUTTON);
                services()->raise_pause();
                services()->set_sound_group(GHUD_MENU_SOUNDS);
            }
        }
    }
    if (stop_fade_state != 0) {
        const float p = advance(stop_fade_time, dt, ended);
        slide_panel(GHUD_SLIDE_STOP, stop_fade_state == 2 ? p : 1.0f - p);
        if (ended) {
            stop_fade_state = 0;
            stop_fade_time = 0.0f;
        }
    }
}

void ghud_t::show_help(bool show) {
    if (!show) {
        // Once the panels are returning the counters are lowered already: a second close
        // would take away a pause that is not the help's.
        if (help_window.get() && help_state != 2)
            close_help();
        return;
    }
    if (help_window.get())
        return;
    help_time = 0.0f;
    help_state = 1;
    services()->set_sound_group(GHUD_MENU_SOUNDS);
    services()->raise_pause();
    services()->set_pointer(POINTER_ARROW);
}

void ghud_t::close_help() {
    // Lowered without looking at the first counter: the help raised all three when it opened.
    services()->lower_pause();
    help_time = 0.0f;
    help_state = 2;
    services()->set_sound_group(GHUD_GAME_SOUNDS);
    services()->set_pointer(POINTER_HIDDEN);
}

void ghud_t::place_help_panels(float t) {
    for (uint32_t index : {GHUD_SLIDE_LEFT_STRIP, GHUD_SLIDE_MAP, GHUD_SLIDE_MAP_HELP})
        slide_panel(index, t);
    if (stop_message_shown)
        slide_panel(GHUD_SLIDE_STOP, t);
}

void ghud_t::update_help(float dt) {
    bool ended = false;
    if (help_state == 1) {
        const float p = advance(help_time, dt, ended);
        place_help_panels(1.0f - p);
        if (!ended)
            return;
        help_time = 0.0f;
        help_state = 3;
        help_window.reset();
        ui::process_t* manager = ui::manager();
        ui::window_u* help =
            manager ? manager->load_script(GHUD_HELP_SCRIPT, "missions", "menu", 0) : nullptr;
        if (!help) {
            // Without its window the help could never be closed: the panels come back and the
            // game resumes.
            msg_error("[hud] Unable to open the help window %s.", GHUD_HELP_SCRIPT);
            close_help();
            return;
        }
        help_window = help;
        services()->open_help(help, services()->running_mission().c_str());
    } else if (help_state == 2) {
        const float p = advance(help_time, dt, ended);
        place_help_panels(p);
        if (!ended)
            return;
        help_time = 0.0f;
        help_state = 0;
        help_window.reset();
    }
}

void ghud_t::begin_debriefing() {
    if (stop_message_shown) {
        show_stop_message(false);
        debriefing_state = 1;
    } else {
        // A stop panel still leaving shares the timer the debriefing moves its panels with:
        // the debriefing waits for it as well.
        debriefing_state = stop_fade_state != 0 ? 1 : 2;
    }
    services()->raise_pause();
}

void ghud_t::update_debriefing(float dt) {
    bool ended = false;
    switch (debriefing_state) {
    case 1:
        if (stop_fade_state == 0)
            debriefing_state = 2;
        break;
    case 2: {
        const float p = advance(stop_fade_time, dt, ended);
        slide_panel(GHUD_SLIDE_DEBRIEFING, p);
        if (ended) {
            stop_fade_time = 0.0f;
            debriefing_state = 3;
            services()->reveal_debriefing_rows();
        }
        break;
    }
    case 4: {
        const float p = advance(stop_fade_time, dt, ended);
        slide_panel(GHUD_SLIDE_RIGHT_STRIP, 1.0f - p);
        slide_panel(GHUD_SLIDE_LEFT_STRIP, 1.0f - p);
        if (ended) {
            stop_fade_time = 0.0f;
            debriefing_state = 5;
        }
        break;
    }
    case 5: {
        const float p = advance(stop_fade_time, dt, ended);
        slide_panel(GHUD_SLIDE_RIGHT_BUTTONS, p);
        slide_panel(GHUD_SLIDE_LEFT_BUTTONS, p);
        if (ended) {
            stop_fade_time = 0.0f;
            services()->set_pointer(POINTER_ARROW);
            debriefing_state = 6;
            services()->focus_button(window(), GHUD_DEBRIEFING_LEAVE_BUTTON);
        }
        break;
    }
    default: // 0 none, 3 the rows are revealed, 6 waiting for a button
        break;
    }
}

void ghud_t::finish_debriefing(bool replay) {
    if (services()->first_pause_counter() > 0)
        services()->lower_pause();
    const std::string mission = debriefing_mission.c_str()[0]
                                    ? std::string(debriefing_mission.c_str())
                                    : services()->running_mission();
    if (replay)
        services()->replay_mission(mission.c_str());
    else
        services()->exit_with_mission(mission.c_str());
}

void ghud_t::handle_input() {
    if (services()->game_mode() == GAME_MODE_EDITOR)
        return;
    // Both impulses are read every step, so one that fired while it could not act is dropped
    // rather than acting later.
    const bool cancel = services()->impulse_fired(GAME_CANCEL);
    const bool help = services()->impulse_fired(GAME_HELP);
    if (cancel && debriefing_state == 0 && stop_fade_state == 0) {
        if (stop_message_shown) {
            show_stop_message(false);
            // The stop message comes back when the menu closes.
            stop_message_shown = true;
        }
        toggle_menu();
    }
    if (help && stop_fade_state == 0 && help_state == 0)
        show_help(true);
}

} // namespace kelvo
