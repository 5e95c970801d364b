// The property dialogs on the demo city, as the "editor" scenario plays them after the tools: the
// "Item Properties" mode chosen in the HUD's mode list, a click on a road's first node opens
// "Road Edge Properties" in the game window (captured); a railing chosen in its left railing list
// and OK rebuild the road with it (captured before and after). Opened again, "Use as defaults"
// makes the road the road template: the next road drawn has the railing. Ctrl+Z, pressed until
// the drawn road and the dialogs' steps are undone, gives the road back its old railing. A click
// on a bus stop's node opens "Misc Item Properties", whose "Used in:" list names the mission
// definitions that stop at it; Cancel closes it.
#include "harness/editor_steps.h"
#include "harness/harness.h"

#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_ui_host.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "platform/plat_dialog.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"
#include "world/items/bus_stop_item.h"
#include "world/items/road_item.h"

#include <string>

namespace kelvo::harness {
namespace {

constexpr uint32_t ROAD_LEFT_RAILING = 1022;
constexpr uint32_t MISC_USED_IN = 1070;
constexpr float ROAD_ZOOM = 0.03f;

// The first road of the map that starts at a node of its own, has no left railing, and is not a
// terrain edge; -1 for none. Found by index: an undo puts new items in the old ones' places.
int32_t plain_road_index() {
    edit_ctrl_u* editor = edit_ctrl_current();
    for (uint32_t i = 0; i < editor->items.count(); ++i) {
        auto* road = live_as<road_item_u>(editor->items[i].get());
        node_item_u* start = road ? road->start_node.get() : nullptr;
        if (road && start && start->forward_item.get() == road && !road->is_terrain_edge() &&
            road->left.railing < 0)
            return int32_t(i);
    }
    return -1;
}

road_item_u* road_at(int32_t index) {
    edit_ctrl_u* editor = edit_ctrl_current();
    return index >= 0 && uint32_t(index) < editor->items.count()
               ? live_as<road_item_u>(editor->items[uint32_t(index)].get())
               : nullptr;
}

// The HUD's mode list set to mode by its entry's text.
bool choose_mode(harness_t& h, const char* text, uint32_t mode) {
    auto* modes = ui::unit_as<ui::droplist_u>(hud_control(EDITOR_HUD_MODE_LIST));
    if (!h.check(modes != nullptr, "the HUD has its mode drop list") ||
        !open_drop_list(h, modes, "mode") || !click_drop_entry(h, modes, text, "mode"))
        return false;
    return h.check(
        h.wait_until([&] { return edit_ctrl_current()->edit_mode() == mode; }, EDITOR_STEP_LIMIT_S),
        (std::string("the mode list chooses \"") + text + "\"").c_str());
}

// A click on the node in the properties mode opens a dialog of that caption.
plat_dialog_t* open_dialog_at(harness_t& h, node_item_u* node, const char* caption) {
    const std::string what = std::string("a click on the node opens \"") + caption + "\"";
    if (!h.check(click_node(h, node), "the pointer reaches the node"))
        return nullptr;
    if (!h.check(h.wait_until([] { return top_dialog() != nullptr; }, EDITOR_STEP_LIMIT_S),
                 what.c_str()))
        return nullptr;
    plat_dialog_t* dialog = top_dialog();
    h.report("dialog \"%s\" open", dialog->caption().c_str());
    return h.check(dialog->caption() == caption, "it is the item's dialog") ? dialog : nullptr;
}

// A push button of the dialog that is up clicked; true when the dialog closed.
bool click_button(harness_t& h, plat_dialog_t* dialog, uint32_t id, const char* what) {
    editor_ui_host_t* host = editor_ui_host();
    ui::view_u* button = host ? host->view_of(*dialog, id) : nullptr;
    if (!h.check(button != nullptr, "the dialog has the button"))
        return false;
    h.click_view(button);
    return h.check(h.wait_until([] { return top_dialog() == nullptr; }, EDITOR_STEP_LIMIT_S), what);
}

// The drop list of a dialog's control.
ui::droplist_u* dialog_drop(plat_dialog_t* dialog, uint32_t id) {
    editor_ui_host_t* host = editor_ui_host();
    return host ? ui::unit_as<ui::droplist_u>(host->view_of(*dialog, id)) : nullptr;
}

void road_dialog(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    const int32_t index = plain_road_index();
    road_item_u* road = road_at(index);
    if (!h.check(road != nullptr, "the demo city has a road without a left railing"))
        return;
    node_item_u* start = road->start_node.get();
    // The top camera close over the road, so that its railing shows. (PgDn's steps follow the
    // frame time: on a slow frame they could pass below the ground.)
    if (top_camera_u* top = editor->top())
        top->zoom = ROAD_ZOOM;
    vec3_t middle, direction;
    road->get_mid_point(middle, direction);
    editor->move_camera_to(middle);
    h.tick(3);
    h.check(h.capture("editor_road_before"), "the road is captured before the dialog");
    plat_dialog_t* dialog = open_dialog_at(h, start, "Road Edge Properties");
    if (!dialog)
        return;
    h.check(h.capture("editor_road_dialog"), "the road dialog is captured");
    ui::droplist_u* railings = dialog_drop(dialog, ROAD_LEFT_RAILING);
    ui::list_u* list = railings ? railings->list_view() : nullptr;
    if (!h.check(list && list->item_count() > 1, "the left railing list holds the railings"))
        return;
    const std::string railing = list->items[0].text;
    const uint32_t railing_value = list->items[0].user_data;
    if (!open_drop_list(h, railings, "left railing") ||
        !click_drop_entry(h, railings, railing.c_str(), "left railing"))
        return;
    if (!click_button(h, dialog, EDITOR_ID_OK, "OK closes the road dialog"))
        return;
    road = road_at(index);
    h.report("road %d left railing %d (\"%s\")", index, road ? road->left.railing : -2,
             railing.c_str());
    if (!h.check(road && road->left.railing == int16_t(railing_value),
                 "OK stores the chosen railing"))
        return;
    editor->move_camera_to(middle);
    h.tick(3);
    h.check(h.capture("editor_road_railing"), "the rebuilt road is captured");

    // "Use as defaults" makes the road the template of new roads.
    dialog = open_dialog_at(h, road->start_node.get(), "Road Edge Properties");
    if (!dialog || !click_button(h, dialog, EDITOR_ID_DEFAULTS, "\"Use as defaults\" closes it"))
        return;
    auto* model = live_as<road_item_u>(editor->get_template_item(KDOP_ITEM_ROAD));
    h.report("road template left railing %d", model ? model->left.railing : -2);
    h.check(model && model->left.railing == int16_t(railing_value),
            "\"Use as defaults\" copies the railing into the road template");

    // A new road away from the town.
    if (!choose_road_tool(h))
        return;
    const uint32_t items = editor->items.count();
    draw_road(h, 20, 80, 40, 85);
    auto* drawn = editor->items.count() > items
                      ? live_as<road_item_u>(editor->items[editor->items.count() - 1].get())
                      : nullptr;
    h.report("drawn road left railing %d", drawn ? drawn->left.railing : -2);
    h.check(drawn && drawn->left.railing == int16_t(railing_value),
            "the next road drawn has the railing");

    // Undone step by step, the road gets its old railing back.
    uint32_t presses = 0;
    const auto restored = [&] {
        road_item_u* now = road_at(index);
        return now && now->left.railing < 0;
    };
    while (!restored() && presses < 5) {
        ++presses;
        const uint32_t before = editor->items.count();
        const int16_t railing_before = road_at(index) ? road_at(index)->left.railing : -2;
        hold_with_ctrl(h, SDL_SCANCODE_Z, [&] {
            road_item_u* now = road_at(index);
            return editor->items.count() != before || !now || now->left.railing != railing_before;
        });
    }
    h.report("Ctrl+Z pressed %u times: road %d left railing %d", presses, index,
             road_at(index) ? road_at(index)->left.railing : -2);
    h.check(restored(), "Ctrl+Z restores the road");
}

void bus_stop_dialog(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    bus_stop_item_u* stop = nullptr;
    for (owner_ptr_t<kdop_item_u>& item : editor->items)
        if (auto* s = live_as<bus_stop_item_u>(item.get()); s && s->uid == 1)
            stop = s;
    if (!h.check(stop && stop->get_node(0), "the demo city has bus stop 1"))
        return;
    plat_dialog_t* dialog = open_dialog_at(h, stop->get_node(0), "Misc Item Properties");
    if (!dialog)
        return;
    std::string used_in;
    if (const plat_control_t* list = dialog->control(MISC_USED_IN))
        for (const plat_entry_t& entry : list->entries)
            used_in += (used_in.empty() ? "" : ", ") + entry.text;
    h.report("bus stop 1 used in: %s", used_in.c_str());
    h.check(used_in.find("demo.sii") != std::string::npos,
            "the stop's \"Used in:\" list names the demo mission's definition");
    h.check(h.capture("editor_bus_stop_dialog"), "the bus stop dialog is captured");
    click_button(h, dialog, EDITOR_ID_CANCEL, "Cancel closes the bus stop dialog");
}

} // namespace

void play_editor_dialogs(harness_t& h) {
    if (!choose_mode(h, "Item Properties", EDIT_MODE_ITEM_PROPERTIES))
        return;
    road_dialog(h);
    // A step that failed may have left its dialog up.
    if (plat_dialog_t* left = top_dialog())
        click_button(h, left, EDITOR_ID_CANCEL, "Cancel closes the dialog left up");
    if (!choose_mode(h, "Item Properties", EDIT_MODE_ITEM_PROPERTIES))
        return;
    bus_stop_dialog(h);
}

} // namespace kelvo::harness
