// The editor on the demo map, as a player uses it: "edit demo" typed in a drive opens the demo
// city seen from the top camera (captured). The HUD's Settings button opens Editor Settings, whose
// Sun and Sky lists are switched to "dusk" with the mouse; "Close" ends it, and the editor's view
// has changed with the light (captured). The HUD's Save button writes the named map into the base
// folder's "map" folder, with a backup of the map as it was, without asking for a name. Then
// "map demo mission.demo" drives on the saved map, which the game reads from the base folder.
#include "harness/editor_steps.h"
#include "harness/harness.h"

#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_tool_dialogs.h"
#include "editor/dialog/editor_ui_host.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "k3core/strings/strings_dyn.h"
#include "management/ctrl/game_ctrl.h"
#include "management/game_proc.h"
#include "platform/plat_dialog.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace kelvo::harness {
namespace {

namespace fs = std::filesystem;

constexpr const char* SAVED_MAP = "demo.mbd";

// Finds a control of the dialog on top at the moment of the call, as the widget type T; null when
// no dialog is up or the control is not a T. A dialog that is up needs editor_ui_host() to be
// there, as its result is used directly.
template <typename T>
T* dialog_view(uint32_t id) {
    plat_dialog_t* dialog = top_dialog();
    return dialog ? ui::unit_as<T>(editor_ui_host()->view_of(*dialog, id)) : nullptr;
}

std::string lower(std::string text) {
    // std::tolower is only defined for unsigned char values and EOF, so the lambda takes unsigned
    // char: a plain char above 127 could arrive as a negative number.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Opens the drop list with a click on its button and clicks the entry whose text holds word.
bool choose_entry(harness_t& h, uint32_t id, const char* word, const char* what) {
    // The word must be given in lower case, since only the entries' texts are lowered before the
    // search.
    auto* drop = dialog_view<ui::droplist_u>(id);
    if (!h.check(drop && drop->button() && drop->list_view(),
                 (std::string("the ") + what + " list is bound").c_str()))
        return false;
    h.click_view(drop->button());
    if (!h.check(h.wait_until([&] { return drop->open != 0; }, EDITOR_STEP_LIMIT_S),
                 (std::string("a click opens the ") + what + " list").c_str()))
        return false;
    ui::list_u* list = drop->list_view();
    int32_t index = -1;
    // The first match wins, as index < 0 ends the loop: with "dusk" in rows 2 and 5, index stays
    // 2.
    for (uint32_t i = 0; i < list->item_count() && index < 0; ++i)
        if (lower(list->items[i].text).find(word) != std::string::npos)
            index = int32_t(i);
    if (!h.check(index >= 0, (std::string("the ") + what + " list holds " + word).c_str()))
        return false;
    // A row far down the list may have no visible button yet. Scrolling to it and ticking twice
    // comes before the search, which matches a button's id with the row's index and passes over
    // hidden buttons.
    list->scroll_to(uint32_t(index));
    h.tick(2);
    ui::button_u* entry = nullptr;
    for (const link_ptr_t<ui::button_u>& button : list->item_buttons)
        if (button.get() && button->id == uint32_t(index) && button->is_visible())
            entry = button.get();
    if (!h.check(entry != nullptr, (std::string("the ") + word + " entry shows").c_str()))
        return false;
    h.click_view(entry);
    // The choice is read from the dialog's own selection, not from the drop list. top_dialog() is
    // asked again at each poll, so a dialog that goes away makes the wait fail instead of being
    // dereferenced.
    return h.check(h.wait_until([&] { return top_dialog() &&
                                             top_dialog()->selection(id) == index; },
                                EDITOR_STEP_LIMIT_S),
                   (std::string("a click chooses ") + word + " in the " + what + " list").c_str());
}

void settings_to_dusk(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    // Both rows are noted before the dialog opens; the later check needs each to differ, so the
    // map must not start with the dusk rows.
    const uint32_t sun_before = editor->sun_row, sky_before = editor->sky_row;
    h.click_view(hud_control(EDITOR_HUD_SETTINGS));
    if (!h.check(h.wait_until(
                     [] {
                         // The template's number is compared too, so another dialog on top does
                         // not pass for Editor Settings.
                         return top_dialog() &&
                                top_dialog()->dialog_template().number == EDITOR_DLG_SETTINGS;
                     },
                     EDITOR_STEP_LIMIT_S),
                 "the HUD's Settings button opens Editor Settings"))
        return;
    h.tick(2);
    h.check(h.capture("editor_settings"), "Editor Settings is captured");
    // The two results are not acted on: after a failed choice the dialog must still be closed, or
    // it would be up during the save that follows.
    choose_entry(h, SETTINGS_ID_SUN, "dusk", "sun");
    choose_entry(h, SETTINGS_ID_SKY, "dusk", "sky");
    h.report("sun row %u -> %u, sky row %u -> %u", sun_before, editor->sun_row, sky_before,
             editor->sky_row);
    // Compared while the dialog is still open, so the editor has to take the rows as they are
    // chosen, not on closing.
    h.check(editor->sun_row != sun_before && editor->sky_row != sky_before,
            "the editor takes the dusk sun and sky rows");
    h.click_view(dialog_view<ui::button_u>(EDITOR_ID_OK));
    h.check(h.wait_until([] { return top_dialog() == nullptr; }, EDITOR_STEP_LIMIT_S),
            "Close ends Editor Settings");
    h.tick(3);
    h.check(h.capture("editor_dusk"), "the editor's view at dusk is captured");
}

// The status control may be either of two text widgets, which keep their string in different
// fields. For anything else the result is empty, and the search for "Saved ." fails.
std::string status_text() {
    ui::view_u* view = hud_control(EDITOR_HUD_STATUS);
    if (auto* common = ui::unit_as<ui::text_common_u>(view))
        return common->value.c_str();
    if (auto* plain = ui::unit_as<ui::text_u>(view))
        return plain->text.c_str();
    return "";
}

void save_named_map(harness_t& h, const fs::path& map_folder) {
    edit_ctrl_u* editor = edit_ctrl_current();
    h.report("map name %s", editor->map_name.c_str());
    h.click_view(hud_control(EDITOR_HUD_SAVE));
    h.check(h.wait_until([&] { return fs::exists(map_folder / SAVED_MAP); }, EDITOR_STEP_LIMIT_S),
            "the HUD's Save button writes the map into the base folder");
    // Two more frames give a dialog asking for a name the time to appear before its absence is
    // checked.
    h.tick(2);
    h.check(top_dialog() == nullptr, "a named map is saved without asking for a name");
    h.check(fs::exists(map_folder / "demo.bak"), "the map as it was is kept as demo.bak");
    h.report("status \"%s\"", status_text().c_str());
    h.check(status_text().find("Saved .") != std::string::npos, "the status line says the map is saved");
    h.check(!editor->map_modified && std::string(editor->map_name.c_str()) == "/map/demo.mbd",
            "the saved map keeps its name and is not modified");
}

} // namespace

// The order matters: the item and node counts are taken in the editor, the map is saved, and only
// then does the console command start the drive whose counts are compared with them.
void play_editor_maps(harness_t& h) {
    if (!h.begin_drive(EDITOR_LOAD_LIMIT_S))
        return;
    // Relative to the working directory, which must lie two levels below the folder that holds
    // "base".
    const fs::path map_folder = fs::current_path() / ".." / ".." / "base" / "map";
    if (!open_demo_city(h))
        return;
    h.tick(2);
    const uint32_t items = edit_ctrl_current()->items.count();
    const uint32_t nodes = edit_ctrl_current()->nodes.count();
    h.report("editor map %u items %u nodes", items, nodes);
    h.check(h.capture("editor_demo"), "the demo city from the top camera is captured");

    settings_to_dusk(h);
    save_named_map(h, map_folder);

    console_line(h, "map demo mission.demo");
    if (!h.begin_drive(EDITOR_LOAD_LIMIT_S))
        return;
    // The file is opened only to learn which native path the game's file system resolves the name
    // to; the handle is deleted here. If the open fails, native stays empty.
    file_t* file = fs_open(string("/map/demo.mbd"));
    string_dyn_t<> native;
    if (file) {
        file->native_path(native);
        delete file;
    }
    h.report("the drive's map file %s", native.c_str());
    // With an error code, fs::equivalent returns false for a missing path instead of throwing. It
    // compares the files themselves, so the ".." parts in map_folder make no difference.
    std::error_code error;
    h.check(file && fs::equivalent(fs::path(native.c_str()), map_folder / SAVED_MAP, error),
            "the game reads the saved map from the base folder");
    h.report("drive map %u items", h.drive() ? h.drive()->items.count() : 0);
    h.check(h.drive() && h.drive()->items.count() == items && h.drive()->nodes.count() == nodes,
            "the drive runs on the saved map's items and nodes");
    h.check(h.capture("drive_saved_map"), "the drive on the saved map is captured");
}

} // namespace kelvo::harness
