// The editor's dialogs in the game window, as a player meets them: from the editor (reached from
// a drive by "edit"), a console command of the harness runs a dialog on the game's queue the way
// the editor's tools run theirs. The Editor Settings dialog shows centred over the editor's view
// with the arrow pointer (captured); while it is up frames are presented but the game's frame
// step (the editor's update, command queue 1) waits; a drop-list entry chosen with the mouse
// reaches the dialog's owner as a selection change and end with the entry's value; the check box
// toggles once; "Close" ends it. The Find dialog's digits-only box refuses letters and Escape
// closes it. The save dialog refuses "../x.mbd" and stays, then answers "city" as "city.mbd".
// The progress window shows while a long operation pumps it, and drops the player's keys.
// Last, the game window's close button during a dialog ends it as Cancel, after which "quit"
// ends the program.
#include "harness/editor_steps.h"
#include "harness/harness.h"

#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_ui_host.h"
#include "editor/edit_ctrl.h"
#include "kernel/cmd/cmd.h"
#include "kernel/sys/frame_parts.h"
#include "management/game_proc.h"
#include "platform/plat_dialog.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_manager.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>
#include <string>
#include <vector>

namespace kelvo::harness {
namespace {

// What the dialog's owner was told: the control, the code and, for a selection, the chosen
// entry's value (-1 without one).
struct told_t {
    uint32_t id, code;
    int64_t value;
};

std::vector<told_t> told;
harness_t* player = nullptr;
bool dialog_done = false;
int32_t dialog_result = -2;
std::string chosen_file;
// The progress window while it is up, and the scenario's word that the long operation ends.
plat_dialog_t* progress = nullptr;
bool progress_release = false;
constexpr uint32_t PROGRESS_PUMPS_MAX = 5000;

// Records what the dialog tells; OK (1) ends it with 1, Cancel and the close box (2) with 0.
class recording_sink_t : public plat_dialog_sink_t {
  public:
    plat_dialog_t* dialog = nullptr;
    void on_command(uint32_t control, uint32_t code) override {
        int64_t value = -1;
        uint32_t entry = 0;
        if ((code == PLAT_NOTIFY_SELECT_CHANGE || code == PLAT_NOTIFY_SELECT_END) &&
            dialog->entry_value(control, dialog->selection(control), entry))
            value = entry;
        told.push_back({control, code, value});
        if (code == PLAT_NOTIFY_CLICKED && control == EDITOR_ID_OK)
            dialog->end(1);
        else if (code == PLAT_NOTIFY_CLICKED && control == EDITOR_ID_CANCEL)
            dialog->end(0);
    }
};

// "harness_dialog settings|find|file": runs the dialog on the game's queue and reports its end.
int32_t dialog_command(cmd_call_t* call) {
    const std::string what = call->args.count() > 1 ? call->args[1].c_str() : "";
    plat_dialog_host_t* host = plat_dialog_host();
    told.clear();
    chosen_file.clear();
    dialog_done = false;
    int32_t result = -1;
    if (host && (what == "settings" || what == "find")) {
        recording_sink_t sink;
        plat_dialog_t dialog(
            *editor_dialog_template(what == "settings" ? EDITOR_DLG_SETTINGS : EDITOR_DLG_FIND),
            &sink);
        sink.dialog = &dialog;
        if (what == "settings") {
            for (const auto& [name, value] :
                 {std::pair{"Noon", 12u}, std::pair{"Dusk", 19u}, std::pair{"Night", 23u}})
                dialog.add_entry(1020, name, value);
            dialog.select(1020, 0);
            dialog.add_entry(1022, "Clear", 1);
            dialog.select(1022, 0);
            dialog.set_text(1000, "0.25");
        }
        result = host->run_modal(dialog);
    } else if (host && what == "progress") {
        // A long operation: the progress window pumped until the scenario lets it end.
        plat_dialog_t window(*editor_dialog_template(EDITOR_DLG_PROGRESS), nullptr);
        window.set_text(EDITOR_ID_TEXT, "Working");
        progress_release = false;
        if (host->show_modeless(window)) {
            progress = &window;
            for (uint32_t i = 0; i < PROGRESS_PUMPS_MAX && !progress_release; ++i)
                host->pump();
            progress = nullptr;
            host->close_modeless(window);
            result = 1;
        }
    } else if (host && what == "file") {
        plat_file_request_t request;
        request.open = false;
        request.folder = "/map/";
        request.filters = {{"Map Binary Data Files (*.mbd)", "*.mbd"}, {"All Files (*.*)", "*.*"}};
        request.default_extension = "mbd";
        std::string chosen;
        result = host->file_dialog(request, chosen) ? 1 : 0;
        chosen_file = chosen;
    }
    dialog_result = result;
    dialog_done = true;
    if (player)
        player->report("dialog %s ended %d", what.c_str(), result);
    return CMD_DONE;
}

console_command_t dialog_console_command = {"harness_dialog", &dialog_command};

editor_ui_host_t* host() {
    return editor_ui_host();
}

// The dialog's view of a control; null without one.
template <typename T>
T* dialog_view(uint32_t id) {
    plat_dialog_t* dialog = top_dialog();
    return dialog ? ui::unit_as<T>(host()->view_of(*dialog, id)) : nullptr;
}

// Posts the command and waits until its dialog is up.
bool open_dialog(harness_t& h, const char* what) {
    cmd_post((std::string("harness_dialog ") + what).c_str(), GAME_QUEUE_ID);
    return h.check(h.wait_until([] { return top_dialog() && !dialog_done; }, EDITOR_STEP_LIMIT_S),
                   (std::string("the ") + what + " dialog opens").c_str());
}

bool wait_closed(harness_t& h) {
    return h.wait_until([] { return dialog_done; }, EDITOR_STEP_LIMIT_S);
}

bool told_in_order(const std::vector<told_t>& wanted) {
    size_t at = 0;
    for (const told_t& t : told)
        if (at < wanted.size() && t.id == wanted[at].id && t.code == wanted[at].code &&
            t.value == wanted[at].value)
            ++at;
    return at == wanted.size();
}

void settings_dialog(harness_t& h) {
    if (!open_dialog(h, "settings"))
        return;
    plat_dialog_t* dialog = top_dialog();
    ui::window_u* window = host()->window_of(*dialog);
    if (!h.check(window != nullptr, "the settings dialog has its window"))
        return;
    h.report("settings window %.0f %.0f %.0f %.0f", window->coords_l, window->coords_r,
             window->coords_t, window->coords_b);
    h.check(window->coords_r - window->coords_l == 462.0f &&
                window->coords_t - window->coords_b == 484.0f && window->coords_l == 281.0f &&
                window->coords_b == 142.0f,
            "the dialog is twice its template's size, centred");
    ui::process_t* manager = ui::manager();
    h.check((window->window_flags & ui::WINDOW_MODAL) && manager->focus_window.get() == window &&
                !manager->visible_windows.empty() &&
                manager->visible_windows.front().get() == window,
            "the dialog is a modal window in front, with the focus");
    h.check(manager->current_pointer == EDITOR_ARROW_POINTER, "the arrow pointer shows");

    // Frames go on, the game's own step does not.
    const uint64_t frames = frame_parts_totals().frames;
    const double game_steps = h.game()->total_s;
    h.tick(10);
    h.report("frames during the dialog %llu", (unsigned long long)(frame_parts_totals().frames - frames));
    h.check(frame_parts_totals().frames >= frames + 10, "frames are presented under the dialog");
    h.check(h.game()->total_s == game_steps, "the game's frame step waits while the dialog is up");
    h.check(h.capture("dialog_settings"), "the settings dialog is captured");

    // The sun list: opened by its button, an entry chosen with the mouse.
    auto* sun = dialog_view<ui::droplist_u>(1020);
    if (h.check(sun && sun->button(), "the sun drop list is bound") &&
        h.click_view(sun->button()) &&
        h.check(h.wait_until([&] { return sun->open != 0; }, EDITOR_STEP_LIMIT_S),
                "a click opens the sun list")) {
        ui::button_u* dusk = nullptr;
        for (const link_ptr_t<ui::button_u>& button : sun->list_view()->item_buttons)
            if (button.get() && button->id == 1 && button->is_visible())
                dusk = button.get();
        if (h.check(dusk != nullptr, "the second entry shows in the open list")) {
            h.click_view(dusk);
            h.wait_until([] { return !told.empty(); }, EDITOR_STEP_LIMIT_S);
            h.check(told_in_order({{1020, PLAT_NOTIFY_SELECT_CHANGE, 19},
                                   {1020, PLAT_NOTIFY_SELECT_END, 19}}),
                    "the choice reaches the owner as a change, then an end, with its value");
            h.check(dialog->selection(1020) == 1, "the dialog holds the choice");
        }
    }
    // The check box toggles once per click, the dialog's mark and the button's alike.
    auto* show_map = dialog_view<ui::button_u>(1130);
    if (h.check(show_map != nullptr, "the map check box is bound")) {
        for (const bool wanted : {true, false}) {
            h.click_view(show_map);
            h.wait_until([&] { return dialog->checked(1130) == wanted; }, EDITOR_STEP_LIMIT_S);
            h.tick(2);
            h.check(dialog->checked(1130) == wanted && (show_map->checked != 0) == wanted,
                    wanted ? "a click checks the box" : "a second click clears it");
        }
    }
    auto* close = dialog_view<ui::button_u>(EDITOR_ID_OK);
    if (h.check(close != nullptr, "the Close button is bound")) {
        h.click_view(close);
        h.check(wait_closed(h) && dialog_result == 1, "Close ends the dialog with 1");
    }
    h.tick(2);
    h.check(host()->modal_stack().empty() && !host()->window_of(*dialog) &&
                manager->focus_window.get() != window,
            "the dialog and its window are gone");
    h.check(manager->current_pointer != EDITOR_ARROW_POINTER, "the editor's pointer is back");
}

void find_dialog(harness_t& h) {
    if (!open_dialog(h, "find"))
        return;
    plat_dialog_t* dialog = top_dialog();
    auto* edge = dialog_view<ui::inputline_u>(1000);
    if (h.check(edge != nullptr, "the edge box is bound")) {
        h.click_view(edge);
        h.type_text("12ab3");
        h.tick(2);
        h.report("edge box \"%s\", dialog \"%s\"", edge->get_text(), dialog->text(1000).c_str());
        h.check(dialog->text(1000) == "123" && std::string(edge->get_text()) == "123",
                "the digits-only box refuses letters");
    }
    h.press(SDL_SCANCODE_ESCAPE);
    h.check(wait_closed(h) && dialog_result == 0, "Escape closes the dialog with 0");
}

// Clicks the box, goes to the end of its text and takes the text back character by character.
void clear_box(harness_t& h, ui::view_u* box, size_t length) {
    h.click_view(box);
    h.press(SDL_SCANCODE_END);
    for (size_t i = length; i > 0; --i)
        h.press(SDL_SCANCODE_BACKSPACE);
}

void file_dialog(harness_t& h) {
    if (!open_dialog(h, "file"))
        return;
    plat_dialog_t* dialog = top_dialog();
    auto* name = dialog_view<ui::inputline_u>(EDITOR_FILE_NAME);
    auto* ok = dialog_view<ui::button_u>(EDITOR_ID_OK);
    auto* files = dialog_view<ui::list_u>(EDITOR_FILE_LIST);
    if (!h.check(name && ok && files, "the file dialog's controls are bound"))
        return;
    h.report("file dialog lists %u files", files->item_count());
    // A listed file chosen with the mouse goes into the name box.
    ui::button_u* first = nullptr;
    for (const link_ptr_t<ui::button_u>& button : files->item_buttons)
        if (button.get() && button->id == 0 && button->is_visible())
            first = button.get();
    if (first) {
        h.click_view(first);
        h.tick(2);
        h.check(!dialog->text(EDITOR_FILE_NAME).empty() &&
                    dialog->text(EDITOR_FILE_NAME) == name->get_text(),
                "a listed file chosen goes into the name box");
        clear_box(h, name, dialog->text(EDITOR_FILE_NAME).size());
    } else {
        h.click_view(name);
    }
    h.type_text("../x.mbd");
    h.tick(2);
    h.report("name box \"%s\"", name->get_text());
    h.click_view(ok);
    h.tick(5);
    h.check(!dialog_done && top_dialog() == dialog, "the dialog refuses \"../x.mbd\" and stays");
    clear_box(h, name, dialog->text(EDITOR_FILE_NAME).size());
    h.type_text("city");
    h.click_view(ok);
    h.check(wait_closed(h) && dialog_result == 1 && chosen_file == "city.mbd",
            "the save dialog answers \"city\" as \"city.mbd\"");
    h.report("chosen \"%s\"", chosen_file.c_str());
}

// The progress window: centred, drawn while the operation pumps it; a key pressed meanwhile
// (C, the editor's camera switch) is dropped.
void progress_window(harness_t& h) {
    cmd_post("harness_dialog progress", GAME_QUEUE_ID);
    if (!h.check(h.wait_until([] { return progress != nullptr; }, EDITOR_STEP_LIMIT_S),
                 "the progress window shows"))
        return;
    ui::window_u* window = host()->window_of(*progress);
    h.check(window && window->coords_l == 240.0f && window->coords_b == 321.0f,
            "the progress window is centred");
    const uint64_t frames = frame_parts_totals().frames;
    h.press(SDL_SCANCODE_C);
    h.tick(5);
    h.check(frame_parts_totals().frames >= frames + 5, "the operation's pumps present frames");
    progress_release = true;
    h.check(wait_closed(h) && dialog_result == 1, "the progress window closes");
    h.tick(5);
    h.check(camera_kind() == EDIT_CAMERA_TOP, "a key pressed under the progress window is dropped");
}

} // namespace

void play_dialogs(harness_t& h) {
    player = &h;
    if (!h.begin_drive(EDITOR_LOAD_LIMIT_S))
        return;
    console_line(h, "edit");
    if (!h.check(h.wait_until(editor_ready, EDITOR_LOAD_LIMIT_S), "the editor runs"))
        return;
    h.check(h.wait_until([&] { return !console_shown(h); }, EDITOR_STEP_LIMIT_S),
            "the console has gone from over the editor");
    h.tick();
    if (!h.check(host() != nullptr && plat_dialog_host() == host(),
                 "the editor's dialogs are shown in the game window"))
        return;
    cmd_register(&dialog_console_command, GAME_QUEUE_ID);

    settings_dialog(h);
    find_dialog(h);
    file_dialog(h);
    progress_window(h);

    // The window's close button while a dialog is up: the dialog ends as Cancel, then the
    // program quits.
    if (!open_dialog(h, "settings"))
        return;
    h.quit_expected = true;
    h.close_window();
    h.wait_until([] { return false; }, EDITOR_STEP_LIMIT_S);
    h.check(false, "the program quits after the dialog");
}

} // namespace kelvo::harness
