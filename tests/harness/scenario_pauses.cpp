// The pauses of a drive: Escape opens the in-game menu (captured at its open place) and the bus
// stands still with the throttle held for 2 s of game time; Enter on Resume closes it and the
// bus drives on. F1 shows the mission screen in preview with the key bindings (captured) and F1
// closes it. F11 shows the bug report and Escape closes it without a report; then a typed note
// and Enter append one line to "bugs.txt" in the home folder. The game is paused exactly while
// each is up. Last, Leave in the in-game menu ends the drive on the mission selection.
#include "harness/harness.h"
#include "harness/menu_steps.h"
#include "harness/mission_steps.h"

#include "kernel/math/vector.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "vehicle/vehicle.h"

#include <string>
#include <vector>

namespace kelvo::harness {
namespace {

constexpr double STEP_LIMIT_S = 300.0;
constexpr const char* BUG_FILE = "/home/bugs.txt";

vec3_t bus_position(harness_t& h) {
    vehicle_u* bus = h.bus();
    return bus ? bus->get_pose().position : vec3_t{0.0f, 0.0f, 0.0f};
}

// How far the bus goes in seconds of game time with the throttle held.
float drive_for(harness_t& h, double seconds) {
    const vec3_t before = bus_position(h);
    h.key(SDL_SCANCODE_UP, true);
    h.wait_game(seconds);
    h.key(SDL_SCANCODE_UP, false);
    h.tick();
    return vec3_length(bus_position(h) - before);
}

std::vector<std::string> bug_lines() {
    std::vector<std::string> out;
    if (!fs_file_exists(string(BUG_FILE)))
        return out;
    auto_ptr_t<file_t> file(fs_open(BUG_FILE));
    auto_ptr_t<fs_lines_t> lines(file ? fs_read_lines(file.get()) : nullptr);
    if (lines)
        for (const string_dyn_t<>& line : *lines)
            out.push_back(line.c_str());
    return out;
}

ui::window_u* bug_report_window(bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("system_04", "bugreport", visible_only) : nullptr;
}

} // namespace

void visit_ingame_menu(harness_t& h) {
    ghud_t* hud = hud_state();
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(h.wait_until([&] { return hud->menu_open && !hud->menu_animating; }, STEP_LIMIT_S),
                 "Escape opens the in-game menu"))
        return;
    ui::view_u* panel = hud->find_view(GHUD_MENU_PANEL);
    h.report("in-game menu panel bottom edge %.0f", panel ? panel->coords_b : -1.0f);
    h.check(game_paused(h), "the game pauses while the in-game menu is open");
    h.check(h.capture("ingame_menu"), "the in-game menu is captured");
    const float standing = drive_for(h, 2.0);
    h.report("the bus moves %.3f m in 2 s with the menu open", standing);
    h.check(standing < 0.01f, "the bus stands still while the menu is open");
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(
            h.wait_until([&] { return !hud->menu_open && !hud->menu_animating; }, STEP_LIMIT_S),
            "Resume closes the in-game menu"))
        return;
    h.check(!game_paused(h), "the game runs again after Resume");
    const float moving = drive_for(h, 2.0);
    h.report("the bus moves %.3f m in 2 s after Resume", moving);
    h.check(moving > 0.5f, "the bus drives on after Resume");
}

void visit_help(harness_t& h) {
    ghud_t* hud = hud_state();
    h.press(SDL_SCANCODE_F1);
    const auto help_window = [&] { return ui::unit_as<ui::window_u>(hud->help_window.get()); };
    if (!h.check(h.wait_until([&] { return hud->help_state == 3 && help_window(); }, STEP_LIMIT_S),
                 "F1 opens the mission screen"))
        return;
    h.wait_game(1.0);
    ui::window_u* window = help_window();
    auto* binding =
        window ? ui::unit_as<ui::text_common_u>(window->find_view(3500, true)) : nullptr;
    h.report("help key binding row 0: \"%s\"", binding ? binding->value.c_str() : "");
    h.check(window && window->is_visible() && binding && binding->value.length() > 0,
            "the mission screen shows the key bindings");
    h.check(game_paused(h), "the game pauses while the help is up");
    h.check(h.capture("help"), "the help is captured");
    h.press(SDL_SCANCODE_F1);
    if (!h.check(h.wait_until([&] { return hud->help_state == 0 && !help_window(); }, STEP_LIMIT_S),
                 "F1 closes the mission screen"))
        return;
    h.check(!game_paused(h), "the game runs again after the help");
}

void report_bug(harness_t& h) {
    const size_t before = bug_lines().size();
    // Escape closes the window without a report, whatever was typed.
    h.press(SDL_SCANCODE_F11);
    if (!h.check(h.wait_until([] { return bug_report_window(true) != nullptr; }, STEP_LIMIT_S),
                 "F11 shows the bug report"))
        return;
    h.type_text("x");
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(h.wait_until([] { return bug_report_window(true) == nullptr; }, STEP_LIMIT_S),
                 "Escape closes the bug report"))
        return;
    h.check(bug_lines().size() == before, "Escape sends no report");
    h.press(SDL_SCANCODE_F11);
    if (!h.check(h.wait_until([] { return bug_report_window(true) != nullptr; }, STEP_LIMIT_S),
                 "F11 shows the bug report"))
        return;
    h.check(game_paused(h), "the game pauses while the bug report is up");
    h.type_text("the bus stands at the stop");
    h.check(h.capture("bug_report"), "the bug report is captured");
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(h.wait_until([] { return bug_report_window(true) == nullptr; }, STEP_LIMIT_S),
                 "Enter sends the report and closes the window"))
        return;
    h.check(!game_paused(h), "the game runs again after the bug report");
    const std::vector<std::string> lines = bug_lines();
    h.report("bug report lines %zu -> %zu", before, lines.size());
    if (h.check(lines.size() == before + 1, "the report appends one line"))
        h.report("bug report line: \"%s\"", lines.back().c_str());
}

void leave_from_ingame_menu(harness_t& h) {
    ghud_t* hud = hud_state();
    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(h.wait_until([&] { return hud->menu_open && !hud->menu_animating; }, STEP_LIMIT_S),
                 "Escape opens the in-game menu again"))
        return;
    h.press(SDL_SCANCODE_LEFT);
    h.wait_game(0.3);
    h.press(SDL_SCANCODE_RETURN);
    if (!h.check(
            h.wait_until([] { return menu_ctrl_current() && selection_still(); }, STEP_LIMIT_S),
            "Leave in the in-game menu opens the mission selection"))
        return;
    h.check(!game_paused(h), "the game is not paused in the menus");
}

void play_pauses(harness_t& h) {
    if (!h.begin_drive())
        return;
    if (!h.check(hud_state() != nullptr, "the drive has its HUD"))
        return;
    // The panels slide in and the bus settles.
    h.wait_game(1.5);
    visit_ingame_menu(h);
    visit_help(h);
    report_bug(h);
    leave_from_ingame_menu(h);
}

} // namespace kelvo::harness
