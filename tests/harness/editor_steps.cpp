#include "harness/editor_steps.h"

#include "editor/edit_ctrl.h"
#include "management/game_proc.h"
#include "ui/core/ui_manager.h"

namespace kelvo::harness {

ui::window_u* hud_window() {
    ui::process_t* manager = ui::manager();
    return manager ? manager->find_window("editorui_hud", "hud", true) : nullptr;
}

ui::view_u* hud_control(uint32_t id) {
    ui::window_u* window = hud_window();
    return window ? window->find_view(id, true) : nullptr;
}

uint32_t camera_kind() {
    edit_ctrl_u* editor = edit_ctrl_current();
    edit_camera_u* camera = editor ? editor->current_camera() : nullptr;
    return camera ? camera->camera_kind : 0;
}

bool editor_ready() {
    return edit_ctrl_current() && hud_window() && camera_kind() == EDIT_CAMERA_TOP;
}

bool console_shown(harness_t& h) {
    ui::process_t* manager = ui::manager();
    game_proc_t* game = h.game();
    unit_base_t* console = game ? game->console.get() : nullptr;
    if (!manager || !console)
        return false;
    for (const link_ptr_t<ui::window_u>& window : manager->visible_windows)
        if (window.get() == console)
            return true;
    return false;
}

void console_line(harness_t& h, const char* text) {
    if (!console_shown(h)) {
        h.press(SDL_SCANCODE_GRAVE);
        h.check(h.wait_until([&] { return console_shown(h); }, EDITOR_STEP_LIMIT_S),
                "the console key opens the console");
        h.wait_game(0.5);
    }
    h.type_text(text);
    h.press(SDL_SCANCODE_RETURN);
    h.wait_until([&] { return h.game() && h.game()->command_queue.lines.count() == 0; },
                 EDITOR_STEP_LIMIT_S);
    h.tick(2);
}

} // namespace kelvo::harness
