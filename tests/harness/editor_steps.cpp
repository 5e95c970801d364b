/*
 * Steers the running editor through simulated keys and mouse clicks and reads its state back, so
 * scenarios can build on whole steps. The lookups at the top return null, 0 or false while the
 * manager, editor or window they need is absent, so they can be polled during loading. The action
 * steps follow one pattern: push input through harness_t, let ticks pass, then wait with a limit
 * for the state that proves the input worked. Mouse steps on the city first turn window fractions
 * or ground points into client pixels. Tool and node steps need the editor open, which
 * open_demo_city brings about.
 */
#include "harness/editor_steps.h"

#include "harness/projector.h"

#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_ui_host.h"
#include "editor/edit_ctrl.h"
#include "kernel/window/oswindow.h"
#include "management/game_proc.h"
#include "ui/core/ui_manager.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>
#include <string>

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

// Compares by identity: the console counts as shown only when the game's own console object is in
// the manager's visible list. Without a manager or a console the answer is false.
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
        // A failed check here is counted but does not stop the step; the text is typed regardless.
        h.check(h.wait_until([&] { return console_shown(h); }, EDITOR_STEP_LIMIT_S),
                "the console key opens the console");
        h.wait_game(0.5);
    }
    h.type_text(text);
    h.press(SDL_SCANCODE_RETURN);
    // press has already let two ticks pass, so the game has had its chance at Return before the
    // queue is first looked at. Running out of time is not reported here; callers check the effect
    // of their line instead.
    h.wait_until([&] { return h.game() && h.game()->command_queue.lines.count() == 0; },
                 EDITOR_STEP_LIMIT_S);
    h.tick(2);
}

bool choose_road_tool(harness_t& h) {
    h.press(SDL_SCANCODE_E);
    return h.check(h.wait_until(
                       [] {
                           edit_ctrl_u* editor = edit_ctrl_current();
                           return editor && editor->edit_mode() == EDIT_MODE_NEW_ITEM;
                       },
                       EDITOR_STEP_LIMIT_S),
                   "E chooses the new-item tool");
}

void draw_road(harness_t& h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t width = 0, height = 0;
    window_size(width, height);
    // Multiplies before dividing, since x1 / 100 alone would be 0 for values under 100. In a
    // window 1280 wide, x1 = 25 gives 320; fractions of a pixel are cut off.
    h.click(width * x1 / 100, height * y1 / 100);
    h.tick(2);
    h.click(width * x2 / 100, height * y2 / 100);
    h.tick(2);
    h.press(SDL_SCANCODE_ESCAPE);
    h.tick(3);
}

bool open_demo_city(harness_t& h) {
    console_line(h, "edit demo");
    // The item count is tested as well as the HUD and camera, because those can be there while the
    // editor holds no items yet. This wait uses the longer loading limit.
    if (!h.check(h.wait_until(
                     [] { return editor_ready() && edit_ctrl_current()->items.count() > 0; },
                     EDITOR_LOAD_LIMIT_S),
                 "\"edit demo\" opens the demo city in the editor"))
        return false;
    // Typed in the editor, the line leaves the console open: its key closes it.
    if (console_shown(h))
        h.press(SDL_SCANCODE_GRAVE);
    // Counted when it fails, but the function still returns true: its result speaks only for the
    // city having opened.
    h.check(h.wait_until([&] { return !console_shown(h); }, EDITOR_STEP_LIMIT_S),
            "the console has gone from over the editor");
    return true;
}

plat_dialog_t* top_dialog() {
    editor_ui_host_t* host = editor_ui_host();
    return host && !host->modal_stack().empty() ? host->modal_stack().back() : nullptr;
}

void window_size(int32_t& width, int32_t& height) {
    uint32_t w = 0, h = 0;
    oswindow_get_client_size(nullptr, &w, &h);
    width = int32_t(w);
    height = int32_t(h);
}

// Projects with the current camera's placement, so the result goes stale once the camera moves. On
// false, x and y keep their old values; on true they are rounded to the nearest pixel, with no
// test that they fall inside the window.
bool ground_pixel(const vec3_t& point, int32_t& x, int32_t& y) {
    edit_ctrl_u* editor = edit_ctrl_current();
    game_proc_t* game = game_proc_get();
    edit_camera_u* view = editor ? editor->current_camera() : nullptr;
    if (!view || !game)
        return false;
    int32_t width = 0, height = 0;
    window_size(width, height);
    const projector_t projector(view->placement(), game->main_viewport, uint32_t(height));
    float px = 0.0f, py = 0.0f;
    if (!projector.project(point, px, py))
        return false;
    x = int32_t(std::lround(px));
    y = int32_t(std::lround(py));
    return true;
}

bool type_into_file_dialog(harness_t& h, const char* name, const char* what) {
    plat_dialog_t* dialog = top_dialog();
    editor_ui_host_t* host = editor_ui_host();
    ui::view_u* box = dialog && host ? host->view_of(*dialog, EDITOR_FILE_NAME) : nullptr;
    ui::view_u* ok = dialog && host ? host->view_of(*dialog, EDITOR_ID_OK) : nullptr;
    if (!h.check(box && ok, (std::string("the ") + what + " dialog has its name box").c_str()))
        return false;
    h.click_view(box);
    // End puts the caret behind the last character, so the backspaces reach the whole text. The
    // length is read once before the loop: a name of 8 characters gets 8 presses, an empty box
    // none.
    h.press(SDL_SCANCODE_END);
    for (size_t i = dialog->text(EDITOR_FILE_NAME).size(); i > 0; --i)
        h.press(SDL_SCANCODE_BACKSPACE);
    h.type_text(name);
    h.tick(2);
    h.click_view(ok);
    // Waits for the modal stack to be empty, not just for this dialog to go; another dialog still
    // open beneath it would make the step fail at the limit.
    return h.check(h.wait_until([] { return top_dialog() == nullptr; }, EDITOR_STEP_LIMIT_S),
                   (std::string("the ") + what + " dialog takes the typed name").c_str());
}

bool open_drop_list(harness_t& h, ui::droplist_u* drop, const char* what) {
    ui::button_u* opener = drop ? drop->button() : nullptr;
    if (!h.check(opener != nullptr, (std::string("the ") + what + " drop list has its button").c_str()))
        return false;
    h.click_view(opener);
    return h.check(h.wait_until([&] { return drop->open != 0; }, EDITOR_STEP_LIMIT_S),
                   (std::string("a click on the ") + what + " list's button opens it").c_str());
}

// Expects a drop list that is not null and already open, as after a successful open_drop_list.
bool click_drop_entry(harness_t& h, ui::droplist_u* drop, const char* text, const char* what) {
    ui::list_u* list = drop->list_view();
    ui::list_find_t query;
    query.text = text;
    query.mode = ui::LIST_FIND_TEXT;
    const int32_t index = list ? list->find_item(query) : -1;
    ui::button_u* entry = nullptr;
    // Finds the button whose id equals the entry's index, so index 3 needs a visible button with
    // id 3. An entry that is in the list but has no visible button fails the check below, as does
    // a missing one with index -1.
    if (list)
        for (const link_ptr_t<ui::button_u>& button : list->item_buttons)
            if (button.get() && button->id == uint32_t(index) && button->is_visible())
                entry = button.get();
    if (!h.check(index >= 0 && entry != nullptr,
                 (std::string("the ") + what + " list shows the entry \"" + text + "\"").c_str()))
        return false;
    h.click_view(entry);
    return h.check(h.wait_until([&] { return drop->open == 0; }, EDITOR_STEP_LIMIT_S),
                   (std::string("the ") + what + " list closes on the choice").c_str());
}

bool zoom_past(harness_t& h, bool in, float zoom) {
    const SDL_Scancode code = in ? SDL_SCANCODE_PAGEDOWN : SDL_SCANCODE_PAGEUP;
    // With zoom 100, zooming in is done below 50 and zooming out above 200; both bounds are
    // strict. No editor counts as not done.
    auto past = [in, zoom] {
        edit_ctrl_u* editor = edit_ctrl_current();
        if (!editor)
            return false;
        return in ? editor->current_zoom() < zoom * 0.5f : editor->current_zoom() > zoom * 2;
    };
    if (past())
        return true;
    // The key stays down across ticks instead of being pressed repeatedly. It is released after a
    // timeout too, or it would go on zooming during the following steps.
    h.key(code, true);
    const bool done = h.wait_until(past, EDITOR_STEP_LIMIT_S);
    h.key(code, false);
    h.tick(3);
    return done;
}

bool hold_with_ctrl(harness_t& h, SDL_Scancode code, const std::function<bool()>& done) {
    // Ctrl goes down a tick ahead, so the game already sees it held when the key arrives. The key
    // is let go first for the same reason, and both are released even when done was not reached.
    h.key(SDL_SCANCODE_LCTRL, true);
    h.tick();
    h.key(code, true);
    const bool held = h.wait_until(done, EDITOR_STEP_LIMIT_S);
    h.key(code, false);
    h.key(SDL_SCANCODE_LCTRL, false);
    h.tick(2);
    return held;
}

bool click_node(harness_t& h, node_item_u* node) {
    edit_ctrl_u* editor = edit_ctrl_current();
    if (!editor || !node)
        return false;
    // The camera has to move before ground_pixel runs, because the pixel depends on where the
    // camera stands; the ticks let the move take effect.
    editor->move_camera_to(node->position);
    h.tick(3);
    int32_t x = 0, y = 0;
    if (!ground_pixel(node->position, x, y))
        return false;
    // For a node at pixel 640, 360 the mouse goes to 680, 400 first, so the next move is a real
    // motion even if the cursor was already on the node.
    h.mouse_move(x + 40, y + 40);
    h.tick(2);
    h.mouse_move(x, y);
    h.tick(2);
    // Clicks only once the editor itself names this node as hovered; otherwise the click could
    // land on a neighbour or on bare ground.
    if (!h.wait_until([&] { return editor->hover_node.get() == node; }, EDITOR_STEP_LIMIT_S)) {
        node_item_u* hover = editor->hover_node.get();
        h.report("node %d at pixel %d %d; the pointer is over node %d", editor->node_index(node),
                 x, y, hover ? editor->node_index(hover) : -1);
        return false;
    }
    h.click(x, y);
    h.tick(2);
    return true;
}

} // namespace kelvo::harness
