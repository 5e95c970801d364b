// The map editor as a player reaches it from a drive: "edit" typed into the console brings the
// editor's HUD over the empty map seen from above (captured); PgUp and PgDn zoom the top camera
// (each captured); C switches to the free camera, which hides the HUD's top view (captured), and
// back; the mode drop list is opened and a mode chosen with the mouse, which the UI sees as its
// pointer position and the button's mouse-down and up; "g_info" reports the empty map; "exit"
// draws roads: the road tool (E) and three clicks in the view make two roads (captured), Ctrl+Z
// takes the second away and Ctrl+Y brings it back, and the move tool (M) drags the middle node
// with the mouse; the map is saved under a name typed into the save dialog, a new map empties
// the editor and the Open dialog brings the roads back; "exit" leaves for the menus, after which
// the editor's commands are gone and so is its temporary folder. The scenario reads the editor's
// and the UI's own state at each step.
#include "harness/editor_steps.h"
#include "harness/harness.h"
#include "harness/menu_steps.h"
#include "harness/projector.h"

#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_ui_host.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "kernel/cmd/cmd.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"
#include "ui/widgets/ui_list.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace kelvo::harness {
namespace {

constexpr double LOAD_LIMIT_S = EDITOR_LOAD_LIMIT_S;
constexpr double STEP_LIMIT_S = EDITOR_STEP_LIMIT_S;
// The mode the mouse chooses in the mode list.
constexpr const char* CHOSEN_MODE = "Delete";
constexpr uint32_t CHOSEN_MODE_VALUE = EDIT_MODE_DELETE;
// The editor's console commands: none of them is known once the editor has closed.
constexpr const char* EDITOR_COMMANDS[] = {"g_info",       "g_sel_dist",      "g_sel_type",
                                           "g_item_count", "g_bus_stop_dump", "g_find_stop"};

void report_editor(harness_t& h, const char* when) {
    edit_ctrl_u* editor = edit_ctrl_current();
    if (!editor)
        return;
    h.report("editor %s: camera %u zoom %.4f mode %u item type %u", when, camera_kind(),
             editor->current_zoom(), editor->edit_mode(), editor->item_type());
}

// PgUp or PgDn held until the top camera's zoom changes; the zoom before and after.
bool zoom_with(harness_t& h, SDL_Scancode code, const char* name, float& before, float& after) {
    edit_ctrl_u* editor = edit_ctrl_current();
    before = editor ? editor->current_zoom() : 0.0f;
    h.key(code, true);
    const bool changed = h.wait_until(
        [&] { return edit_ctrl_current() && edit_ctrl_current()->current_zoom() != before; },
        STEP_LIMIT_S);
    h.key(code, false);
    h.tick(2);
    after = edit_ctrl_current() ? edit_ctrl_current()->current_zoom() : before;
    h.report("%s zoom %.4f -> %.4f", name, before, after);
    return h.check(changed, (std::string(name) + " changes the top camera's zoom").c_str());
}

// The mouse over the top right quarter of the 3D view: the editor's cursor is the ground there,
// east of the camera by a quarter of the view's width and north (-z) by a quarter of its
// height, and the HUD shows it.
void pointer_reads_the_ground(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    game_proc_t* game = h.game();
    if (!editor || !editor->top() || !game)
        return;
    const viewport_t& view = game->main_viewport;
    const float width = view.right - view.left, height = view.top - view.bottom;
    h.mouse_move(int32_t(width * 0.75f), int32_t(height * 0.25f));
    h.tick(3);
    const vec3_t eye = editor->top()->position;
    const float half_width = eye.y * std::tan(view.fov_deg * 0.5f * 3.14159265f / 180.0f);
    const float east = editor->cursor.x - eye.x, north = eye.z - editor->cursor.z;
    h.report("pointer ground %.2f %.2f: %.2f east and %.2f north of the camera (expected %.2f "
             "and %.2f)",
             editor->cursor.x, editor->cursor.z, east, north, half_width * 0.5f,
             half_width * 0.5f * height / width);
    h.check(std::fabs(east - half_width * 0.5f) < 0.05f * half_width &&
                std::fabs(north - half_width * 0.5f * height / width) < 0.05f * half_width,
            "the pointer finds the ground under it");
    // The readout's text as the HUD set it (its value when the control is a template text).
    ui::view_u* readout = hud_control(EDITOR_HUD_POSITION);
    std::string shown;
    if (auto* common = ui::unit_as<ui::text_common_u>(readout))
        shown = common->value.c_str();
    else if (auto* plain = ui::unit_as<ui::text_u>(readout))
        shown = plain->text.c_str();
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0.2f, %0.2f", editor->cursor.x, editor->cursor.z);
    h.report("position readout \"%s\"", shown.c_str());
    h.check(shown.find(expected) != std::string::npos,
            "the HUD shows the pointer's ground position");
}

// The mode drop list opened by its button and the mode's entry clicked, all with the mouse; the
// UI sees the pointer where the mouse was moved.
void choose_mode(harness_t& h) {
    auto* modes = ui::unit_as<ui::droplist_u>(hud_control(EDITOR_HUD_MODE_LIST));
    if (!h.check(modes != nullptr, "the HUD has its mode drop list"))
        return;
    ui::button_u* opener = modes->button();
    if (!h.check(opener != nullptr, "the mode drop list has its button"))
        return;
    ui::process_t* manager = ui::manager();
    ui::window_u* window = hud_window();
    const kmt_rect_t rect = opener->has_area ? opener->area() : opener->coords();
    const float ui_x =
        ((rect.left + rect.right) * 0.5f + window->space.x_offset) / window->space.x_scale;
    const float ui_y = (rect.top + rect.bottom) * 0.5f;
    if (!open_drop_list(h, modes, "mode"))
        return;
    h.report("ui pointer at %.1f %.1f, button middle %.1f %.1f", manager->last_mouse_x,
             manager->last_mouse_y, ui_x, ui_y);
    h.check(std::fabs(manager->last_mouse_x - ui_x) <= 2.0f &&
                std::fabs(manager->last_mouse_y - ui_y) <= 2.0f,
            "the UI's pointer stands where the mouse was moved");
    if (!click_drop_entry(h, modes, CHOSEN_MODE, "mode"))
        return;
    h.check(h.wait_until(
                [] {
                    edit_ctrl_u* editor = edit_ctrl_current();
                    return editor && editor->edit_mode() == CHOSEN_MODE_VALUE;
                },
                STEP_LIMIT_S),
            "a click on the entry sets the editor's mode");
    h.report("mode list shows \"%s\"", modes->current.text.c_str());
}

// The name the roads are saved under, typed into the save dialog.
constexpr const char* ROADS_NAME = "roads";

uint32_t item_count() {
    edit_ctrl_u* editor = edit_ctrl_current();
    return editor ? editor->items.count() : 0;
}

// The file dialog the HUD's button opens answered with name typed into its name box.
bool answer_file_dialog(harness_t& h, uint32_t button, const char* name, const char* what) {
    h.click_view(hud_control(button));
    if (!h.check(h.wait_until([] { return top_dialog() != nullptr; }, STEP_LIMIT_S),
                 (std::string("the HUD's button opens the ") + what + " dialog").c_str()))
        return false;
    return type_into_file_dialog(h, name, what);
}

// Two roads drawn with three clicks, undone and redone, a node dragged, the map saved under a
// typed name, emptied and opened again.
void draw_roads(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    if (!editor)
        return;
    // The console still takes the keys after "g_info": its key closes it.
    if (console_shown(h)) {
        h.press(SDL_SCANCODE_GRAVE);
        h.check(h.wait_until([&] { return !console_shown(h); }, STEP_LIMIT_S),
                "the console key closes the console");
    }
    if (!choose_road_tool(h))
        return;
    h.check(editor->item_type() == KDOP_ITEM_ROAD, "roads are the item type");
    int32_t width = 0, height = 0;
    window_size(width, height);
    const int32_t clicks[3][2] = {{width * 30 / 100, height * 60 / 100},
                                  {width * 50 / 100, height * 50 / 100},
                                  {width * 70 / 100, height * 65 / 100}};
    for (const auto& at : clicks) {
        h.click(at[0], at[1]);
        h.tick(2);
    }
    h.report("after three clicks: %u items %u nodes", editor->items.count(),
             editor->nodes.count());
    if (!h.check(editor->items.count() == 2 && editor->nodes.count() == 3,
                 "three clicks with the road tool draw two roads"))
        return;
    // Escape ends the chain.
    h.press(SDL_SCANCODE_ESCAPE);
    h.tick(3);
    h.check(h.capture("editor_roads"), "the two roads are captured");

    h.check(hold_with_ctrl(h, SDL_SCANCODE_Z, [] { return item_count() == 1; }),
            "Ctrl+Z takes the second road away");
    h.tick(3);
    h.check(h.capture("editor_undo"), "the undone road is captured");
    h.check(hold_with_ctrl(h, SDL_SCANCODE_Y, [] { return item_count() == 2; }),
            "Ctrl+Y brings it back");
    h.report("after undo and redo: %u items %u nodes", editor->items.count(),
             editor->nodes.count());

    // The middle node, where the first road ends and the second begins, dragged in mode 2.
    h.press(SDL_SCANCODE_M);
    h.check(h.wait_until([] { return edit_ctrl_current()->edit_mode() == EDIT_MODE_MOVE_ITEM; },
                         STEP_LIMIT_S),
            "M chooses the move tool");
    node_item_u* middle = nullptr;
    for (owner_ptr_t<node_item_u>& node : editor->nodes)
        if (node.get() && node->forward_item.get() && node->backward_item.get())
            middle = node.get();
    int32_t x = 0, y = 0;
    if (!h.check(middle && ground_pixel(middle->position, x, y), "the middle node is in view"))
        return;
    const vec3_t before = middle->position;
    h.mouse_move(x, y);
    h.tick(2);
    h.mouse_button(SDL_BUTTON_LEFT, true);
    h.tick(2);
    for (int32_t step = 1; step <= 5; ++step) {
        h.mouse_move(x, y + step * height / 50);
        h.tick(2);
    }
    h.mouse_button(SDL_BUTTON_LEFT, false);
    h.tick(3);
    const vec3_t after = middle->position;
    h.report("middle node %.2f %.2f -> %.2f %.2f", before.x, before.z, after.x, after.z);
    h.check(std::fabs(after.z - before.z) > 1.0f && std::fabs(after.x - before.x) < 0.5f,
            "the dragged node follows the mouse");
    h.check(h.capture("editor_drag"), "the dragged node is captured");

    const std::filesystem::path map_folder =
        std::filesystem::current_path() / ".." / ".." / "base" / "map";
    const std::string file = std::string(ROADS_NAME) + ".mbd";
    if (!answer_file_dialog(h, EDITOR_HUD_SAVE, ROADS_NAME, "save"))
        return;
    h.check(h.wait_until([&] { return std::filesystem::exists(map_folder / file); }, STEP_LIMIT_S),
            "the map is saved under the typed name");
    h.click_view(hud_control(EDITOR_HUD_NEW));
    h.check(h.wait_until([] { return item_count() == 0 && edit_ctrl_current()->nodes.count() == 0; },
                         STEP_LIMIT_S),
            "New empties the editor");
    if (!answer_file_dialog(h, EDITOR_HUD_OPEN, file.c_str(), "open"))
        return;
    h.check(h.wait_until([] { return item_count() == 2; }, STEP_LIMIT_S),
            "the opened map has the two roads");
    bool moved_node = false;
    for (owner_ptr_t<node_item_u>& node : editor->nodes)
        moved_node = moved_node || (node.get() && std::fabs(node->position.x - after.x) < 0.01f &&
                                    std::fabs(node->position.z - after.z) < 0.01f);
    h.check(moved_node, "the opened map keeps the dragged node where it was dropped");
    h.tick(3);
    h.check(h.capture("editor_reopened"), "the opened map is captured");
}

} // namespace

void play_editor(harness_t& h) {
    if (!h.begin_drive(LOAD_LIMIT_S))
        return;
    console_line(h, "edit");
    // The editor starts in one step: its HUD and top camera come with it or not at all.
    h.wait_until([] { return edit_ctrl_current() != nullptr; }, LOAD_LIMIT_S);
    if (!h.check(h.wait_until(editor_ready, STEP_LIMIT_S),
                 "the editor runs with its HUD over the map seen from above")) {
        h.report("editor %s hud %s camera %u game mode %d", edit_ctrl_current() ? "yes" : "no",
                 hud_window() ? "shown" : "missing", camera_kind(),
                 h.game() ? h.game()->game_mode : -1);
        return;
    }
    game_proc_t* game = h.game();
    h.check(game->game_mode == GAME_MODE_EDITOR, "the game is in the editor's mode");
    // "edit" hid the console; it slides away before the editor is seen.
    h.check(h.wait_until([&] { return !console_shown(h); }, STEP_LIMIT_S),
            "the console has gone from over the editor");
    // "edit" ran after the tick's frame was drawn, and a capture takes the frame drawn before
    // it is served: one tick draws the editor's first frame.
    h.tick();
    const std::string temp_folder = game->temp_folder;
    h.report("editor temporary folder %s", temp_folder.c_str());
    h.check(!temp_folder.empty() && std::filesystem::is_directory(temp_folder),
            "the editor's temporary folder is mounted");
    h.check(edit_ctrl_current()->items.count() == 0, "the map is empty");
    report_editor(h, "started");
    h.check(h.capture("editor_top"), "the editor is captured");

    float before = 0.0f, in = 0.0f, out = 0.0f;
    if (zoom_with(h, SDL_SCANCODE_PAGEUP, "PgUp", before, in))
        h.check(h.capture("editor_pgup"), "the PgUp zoom is captured");
    if (zoom_with(h, SDL_SCANCODE_PAGEDOWN, "PgDn", in, out))
        h.check(h.capture("editor_pgdn"), "the PgDn zoom is captured");
    h.check((in - before) * (out - in) < 0.0f, "PgUp and PgDn zoom opposite ways");

    h.press(SDL_SCANCODE_C);
    if (h.check(h.wait_until([] { return camera_kind() == EDIT_CAMERA_FREE; }, STEP_LIMIT_S),
                "C switches to the free camera")) {
        ui::view_u* top_view = hud_control(EDITOR_HUD_TOP_VIEW);
        h.check(top_view && !top_view->is_visible(), "the free camera hides the HUD's top view");
        report_editor(h, "free camera");
        h.check(h.capture("editor_free"), "the free camera is captured");
    }
    h.press(SDL_SCANCODE_C);
    if (h.check(h.wait_until([] { return camera_kind() == EDIT_CAMERA_TOP; }, STEP_LIMIT_S),
                "C switches back to the top camera")) {
        ui::view_u* top_view = hud_control(EDITOR_HUD_TOP_VIEW);
        h.check(top_view && top_view->is_visible(), "the top camera shows the HUD's top view");
    }

    choose_mode(h);
    report_editor(h, "mode chosen");
    pointer_reads_the_ground(h);

    // The log answers "Item count : 0" (the end-to-end test reads it).
    console_line(h, "g_info");
    report_editor(h, "after g_info");

    draw_roads(h);
    play_editor_tools(h);
    play_editor_dialogs(h);

    console_line(h, "exit");
    menu_ctrl_u* menus = nullptr;
    if (!h.check(h.wait_until([&] { return (menus = menu_ctrl_current()) && menus->ready; },
                              LOAD_LIMIT_S),
                 "exit leaves the editor for the menus"))
        return;
    h.check(h.wait_until([] { return menu_window("main", true) != nullptr; }, LOAD_LIMIT_S),
            "the main menu shows");
    h.check(edit_ctrl_current() == nullptr && hud_window() == nullptr,
            "the editor and its HUD are gone");
    h.check(h.game()->game_mode == GAME_MODE_MENUS, "the game is in the menus' mode");

    bool none_known = true;
    for (const char* name : EDITOR_COMMANDS)
        if (cmd_find(name)) {
            h.report("command %s still known", name);
            none_known = false;
        }
    h.check(none_known, "none of the editor's commands is known any more");
    // As the console sends them: each is answered as an unknown command.
    for (const char* name : EDITOR_COMMANDS)
        cmd_post(name, GAME_QUEUE_ID);
    h.wait_until([&] { return h.game()->command_queue.lines.count() == 0; }, STEP_LIMIT_S);
    h.tick(2);

    h.check(!temp_folder.empty() && !std::filesystem::exists(temp_folder) &&
                h.game()->temp_folder[0] == 0,
            "the editor's temporary folder is gone");
}

} // namespace kelvo::harness
