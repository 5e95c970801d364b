#include "harness/menu_steps.h"

#include "management/ctrl/menu_ctrl.h"
#include "screens/intro_menu.h"
#include "screens/main_menu.h"
#include "screens/mission_selection.h"
#include "screens/shared_menu.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

namespace kelvo::harness {

ui::window_u* menu_window(const char* name, bool visible_only) {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("menu", name, visible_only) : nullptr;
}

ui::view_u* control(const char* window_name, uint32_t id) {
    ui::window_u* window = menu_window(window_name, false);
    return window ? window->find_view(id, true) : nullptr;
}

bool control_visible(const char* window_name, uint32_t id) {
    ui::view_u* view = control(window_name, id);
    return view && view->is_visible();
}

float edge(const char* window_name, uint32_t id, bool horizontal) {
    ui::view_u* view = control(window_name, id);
    return view ? (horizontal ? view->coords_l : view->coords_b) : -1.0e6f;
}

std::string shown_text(const char* window_name, uint32_t id) {
    ui::view_u* view = control(window_name, id);
    if (auto* text = ui::unit_as<ui::text_common_u>(view))
        return text->value.c_str();
    if (auto* markup = ui::unit_as<ui::text_u>(view))
        return markup->text.c_str();
    return "";
}

mission_selection_u* selection() {
    ui::window_u* window = menu_window("missions", false);
    return window ? ui::unit_as<mission_selection_u>(window->handler()) : nullptr;
}

bool selection_still() {
    mission_selection_u* screen = selection();
    return screen && menu_window("missions", true) && screen->moving_groups.count() == 0;
}

intro_menu_u* intro_handler() {
    ui::window_u* window = menu_window("intro", false);
    return window ? ui::unit_as<intro_menu_u>(window->handler()) : nullptr;
}

int32_t intro_step() {
    intro_menu_u* intro = intro_handler();
    return intro ? intro->step : -1;
}

namespace {

// Waits for the intro's wait at step and presses Escape in it; false, reported, when the step
// does not come.
bool press_escape_at_step(harness_t& h, int32_t step, const char* what) {
    if (!h.check(h.wait_until([&] { return intro_step() == step; }, MENU_STEP_LIMIT_S), what))
        return false;
    h.press(SDL_SCANCODE_ESCAPE);
    return true;
}

} // namespace

bool reach_main_menu(harness_t& h) {
    if (!h.check(h.wait_until([] { return intro_handler() != nullptr; }, MENU_LOAD_LIMIT_S),
                 "the intro comes up"))
        return false;
    // The flash's wait and the title's wait.
    return press_escape_at_step(h, 14, "the intro waits after its flash") &&
           press_escape_at_step(h, 17, "the intro waits on its title") && await_main_menu(h);
}

bool await_main_menu(harness_t& h) {
    if (!h.check(h.wait_until([] { return menu_window("main", true) && !intro_handler(); },
                              MENU_STEP_LIMIT_S),
                 "the intro hands over to the main menu")) {
        h.report("intro step %d main menu %s shown %s menus %s", intro_step(),
                 menu_window("main", false) ? "loaded" : "missing",
                 menu_window("main", true) ? "yes" : "no", menu_ctrl_current() ? "yes" : "no");
        return false;
    }
    menu_ctrl_u* menus = menu_ctrl_current();
    h.check(menus && h.wait_until([&] { return menus->fade_state == MENU_FADE_NONE; },
                                  MENU_STEP_LIMIT_S),
            "the menu scene has faded in");
    return h.check(h.wait_until(
                       [] {
                           return edge("main", 30, false) == 0.0f &&
                                  edge("shared", 10, false) == SHARED_BAR_SHOWN;
                       },
                       MENU_STEP_LIMIT_S),
                   "the main menu and the shared bar have slid in");
}

} // namespace kelvo::harness
