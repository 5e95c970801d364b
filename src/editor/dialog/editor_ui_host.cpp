// The editor's dialog host: dialogs as UI windows, their state written into the views and the
// player's actions on the views turned into the dialog's own calls.
#include "editor/dialog/editor_ui_host.h"

#include "editor/dialog/editor_templates.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow.h"
#include "management/game_proc.h"
#include "screens/base_menu.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_looks.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {

// One template control and the view that shows it.
struct editor_ui_host_t::binding_t {
    // The template's entry for the control. Its id finds the control's live state in the dialog,
    // its kind picks how the view is written and which events count.
    const plat_control_def_t* def = nullptr;
    // Tested for null before each write, as the window's views may go before the record does.
    link_ptr_t<ui::view_u> view;
    // What was last written into the view, so that unchanged state is not written again.
    bool written = false;
    // The last label written. Edit boxes do not use it: they are compared with the text in the
    // view itself.
    std::string text;
    std::vector<plat_entry_t> entries;
    // Starts at -2, which equals neither a row nor the -1 used for no selection.
    int32_t selected = -2;
    bool checked = false, enabled = true, visible = true;
};

// A dialog on the screen.
struct editor_ui_host_t::shown_t {
    // Not owned. The dialog belongs to the caller and must be closed here before it is destroyed.
    plat_dialog_t* dialog = nullptr;
    // Owns the window, so erasing the record lets go of it.
    owner_ptr_t<unit_base_t> window;
    std::string script;
    // Holds only the controls with a nonzero id.
    std::vector<binding_t> bindings;
    // Stays null when the script has no caption view; the dialog is then shown without one.
    link_ptr_t<ui::view_u> caption;
    std::string caption_text;
    bool modal = false;
    // The dialog's revision at the last sync; an equal number lets sync skip the dialog.
    uint32_t revision = 0;
    // The focus last carried over. It is compared with the dialog's wish, not with the view
    // selected now, so the player may move on without being pulled back.
    uint32_t focus = 0;
    // Set after the player's action: the views are written again even when the dialog's state
    // did not change (a refused action leaves the view as the player made it).
    bool dirty = true;

    ui::window_u* view_window() const { return ui::unit_as<ui::window_u>(window.get()); }
    // Null for a view that belongs to no control, such as a fixed label; its events are then left
    // alone.
    binding_t* bound(const ui::view_u* view) {
        for (binding_t& b : bindings)
            if (b.view.get() == view)
                return &b;
        return nullptr;
    }
};

namespace {

// Decides whether editor_ui_host() hands out the host; the object itself may exist before
// installing and after uninstalling.
bool host_installed = false;

constexpr uint16_t KEY_ESCAPE = 0x01;

// Built on the first call, so it does not depend on the order in which other statics are
// constructed.
editor_ui_host_t& the_host() {
    static editor_ui_host_t host;
    return host;
}

// Names the expected kind of view in open()'s error message; view_fits makes the actual test.
const char* kind_class(plat_control_kind_t kind) {
    switch (kind) {
    case PLAT_CTL_PUSH:
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO:
        return "button";
    case PLAT_CTL_EDIT:
        return "input line";
    case PLAT_CTL_COMBO:
        return "drop list";
    case PLAT_CTL_LIST:
        return "list";
    case PLAT_CTL_STATIC:
        return "text";
    case PLAT_CTL_GROUP:
        return "frame";
    }
    return "view";
}

// True when the view is of the class the control's kind is drawn with.
bool view_fits(ui::view_u* view, plat_control_kind_t kind) {
    switch (kind) {
    case PLAT_CTL_PUSH:
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO:
        return ui::unit_as<ui::button_u>(view) != nullptr;
    case PLAT_CTL_EDIT:
        return ui::unit_as<ui::inputline_u>(view) != nullptr;
    case PLAT_CTL_COMBO: {
        auto* drop = ui::unit_as<ui::droplist_u>(view);
        // A drop list must also have its inner list, since write_entries and write_selection work
        // on that list.
        return drop && drop->list_view();
    }
    case PLAT_CTL_LIST:
        return ui::unit_as<ui::list_u>(view) != nullptr;
    case PLAT_CTL_STATIC:
        return ui::unit_as<ui::text_u>(view) != nullptr;
    case PLAT_CTL_GROUP:
        return ui::unit_as<ui::frame_u>(view) != nullptr;
    }
    return false;
}

// Empty text passes, so a number box can be cleared. A sign, a space or a decimal point does not.
bool digits_only(const char* text) {
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Writes a label by the kind of view: buttons take it through set_values, a frame has its value
// replaced directly and so must be told of the change, and anything else is treated as text.
void write_label(ui::view_u* view, const std::string& text) {
    const std::string shown = ui::verbatim_value(text.c_str());
    if (auto* button = ui::unit_as<ui::button_common_u>(view)) {
        button->set_values(shown.c_str(), nullptr);
    } else if (auto* frame = ui::unit_as<ui::frame_common_u>(view)) {
        frame->value = shown.c_str();
        frame->on_change(ui::CHANGE_CONTENT);
    } else {
        set_view_text(view, shown.c_str());
    }
}

// False when nobody holds the lock or the given window holds it itself, so take_input never drops
// the dialog's own lock.
bool lock_held_elsewhere(ui::process_t* manager, ui::window_u* window) {
    ui::window_u* holder = manager->modal_lock.get();
    return holder && holder != window;
}

// Lets the writers below treat a list and a drop list alike; null for any other view.
ui::list_u* entry_list(ui::view_u* view) {
    if (auto* drop = ui::unit_as<ui::droplist_u>(view))
        return drop->list_view();
    return ui::unit_as<ui::list_u>(view);
}

void write_entries(ui::view_u* view, const std::vector<plat_entry_t>& entries) {
    ui::list_u* list = entry_list(view);
    if (!list)
        return;
    if (auto* drop = ui::unit_as<ui::droplist_u>(view))
        drop->clear();
    else
        list->clear();
    for (const plat_entry_t& entry : entries) {
        ui::list_item_t item;
        item.text = ui::verbatim_value(entry.text.c_str());
        // The entry's value travels with the row as user data, and the mask names the two fields
        // that are filled in.
        item.user_data = entry.value;
        item.mask = ui::LIST_FIELD_TEXT | ui::LIST_FIELD_USER_DATA;
        list->add_item(item);
    }
}

void write_selection(ui::view_u* view, int32_t index) {
    ui::list_u* list = entry_list(view);
    if (!list)
        return;
    auto* drop = ui::unit_as<ui::droplist_u>(view);
    // A negative index or one past the last row means no selection. A drop list must also lose the
    // text on its button, or the earlier choice would still show.
    if (index < 0 || uint32_t(index) >= list->item_count()) {
        list->select_item(-1);
        if (drop) {
            drop->current_valid = 0;
            if (ui::button_u* button = drop->button())
                drop->set_button_look(button, "");
        }
        return;
    }
    if (drop) {
        // The flag is raised only around the selection and then put back to what it was, so a drop
        // list that was already quiet stays quiet.
        const uint8_t was_quiet = drop->quiet;
        drop->quiet = 1;
        list->select_item(index);
        drop->quiet = was_quiet;
    } else {
        list->select_item(index);
    }
}

} // namespace

// ---- the handler ------------------------------------------------------------------------------

const unit_attribute_t editor_dialog_hdl_u::attributes[] = {
    {&editor_dialog_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
// A dialog script must give its window a handler of this class; open() refuses the window
// otherwise, because no event would reach the host.
const unit_descriptor_t editor_dialog_hdl_u::descriptor =
    unit_describe("editor_dialog_hdl", "editor_dialog_hdl_u", &unit_create<editor_dialog_hdl_u>,
                  &ui::handler_u::descriptor, editor_dialog_hdl_u::attributes);

// Keeps no state: the host finds the dialog by the handler's window. With no host installed the
// event counts as not handled.
bool editor_dialog_hdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    editor_ui_host_t* host = editor_ui_host();
    return host && host->on_window_event(window(), source, code, data);
}

// ---- the host ---------------------------------------------------------------------------------

editor_ui_host_t::editor_ui_host_t() = default;

editor_ui_host_t::~editor_ui_host_t() {
    close_all();
}

// Closes the newest dialog first. The loop ends because close() erases the record it is given.
void editor_ui_host_t::close_all() {
    while (!shown_list.empty())
        close(shown_list.back().get());
}

editor_ui_host_t::shown_t* editor_ui_host_t::find(const plat_dialog_t& dialog) const {
    for (const std::unique_ptr<shown_t>& s : shown_list)
        if (s->dialog == &dialog)
            return s.get();
    return nullptr;
}

// A null window is turned away first, because a record whose window has gone holds null too and
// would match it.
editor_ui_host_t::shown_t* editor_ui_host_t::find(const ui::window_u* window) const {
    if (!window)
        return nullptr;
    for (size_t i = shown_list.size(); i > 0; --i)
        if (shown_list[i - 1]->window.get() == window)
            return shown_list[i - 1].get();
    return nullptr;
}

ui::window_u* editor_ui_host_t::window_of(const plat_dialog_t& dialog) const {
    shown_t* s = find(dialog);
    return s ? s->view_window() : nullptr;
}

// The caption is no control of the template, so it is answered from its own link before the
// bindings are searched.
ui::view_u* editor_ui_host_t::view_of(const plat_dialog_t& dialog, uint32_t id) const {
    shown_t* s = find(dialog);
    if (!s)
        return nullptr;
    if (id == EDITOR_CAPTION_VIEW)
        return s->caption.get();
    for (const binding_t& b : s->bindings)
        if (b.def->id == id)
            return b.view.get();
    return nullptr;
}

plat_dialog_t* editor_ui_host_t::dialog_in(const ui::window_u* window) const {
    shown_t* s = find(window);
    return s ? s->dialog : nullptr;
}

// Loads the script, ties each control to its view, writes the dialog's state and shows the window.
// Null means nothing was left on the screen: the interface is not running, the dialog is already
// shown, or the script does not fit the template.
editor_ui_host_t::shown_t* editor_ui_host_t::open(plat_dialog_t& dialog, const char* script,
                                                  bool modal) {
    ui::process_t* manager = ui::manager();
    if (!manager || manager->stop_state != VPROCESS_RUNNING || find(dialog))
        return nullptr;
    // Template 108 gives "editor_dialog_108"; the longest 32-bit number needs 25 characters with
    // the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "editor_dialog_%u", dialog.dialog_template().number);
    // No class: a class would let the next dialog hide this one.
    ui::window_u* window = manager->load_script(script, name, "", ui::WINDOW_MODAL);
    if (!window)
        return nullptr;
    auto shown = std::make_unique<shown_t>();
    shown->dialog = &dialog;
    // From here the record owns the window, so it must not be dropped before the window is taken
    // out of the manager.
    shown->window = window;
    shown->script = script;
    shown->modal = modal;
    bool fits = ui::unit_as<editor_dialog_hdl_u>(window->handler()) != nullptr;
    if (!fits)
        msg_error("[editor] The dialog script '%s' has no window handler of class "
                  "editor_dialog_hdl.",
                  script);
    for (const plat_control_t& control : dialog.controls()) {
        // After the first misfit the remaining controls are skipped, so a bad script is reported
        // once and not for every control.
        if (!fits || control.def->id == 0)
            continue;
        ui::view_u* view = window->find_view(control.def->id, true);
        // The window itself is ruled out, since its events are handled apart from those of the
        // controls.
        if (!view || view == window || !view_fits(view, control.def->kind)) {
            msg_error("[editor] The dialog script '%s' has no %s view with id %u.", script,
                      kind_class(control.def->kind), control.def->id);
            fits = false;
            continue;
        }
        binding_t binding;
        binding.def = control.def;
        binding.view = view;
        shown->bindings.push_back(std::move(binding));
    }
    // A missing caption view is allowed; one of the wrong class refuses the whole script.
    if (ui::view_u* caption = window->find_view(EDITOR_CAPTION_VIEW, true); fits && caption) {
        if (ui::unit_as<ui::text_u>(caption)) {
            shown->caption = caption;
        } else {
            msg_error("[editor] The dialog script '%s' has no text view with id %u.", script,
                      EDITOR_CAPTION_VIEW);
            fits = false;
        }
    }
    if (!fits) {
        // The window goes with the record that owns it.
        manager->remove_window(window);
        return nullptr;
    }
    // Taken before the move. The record lives on the heap, so the pointer stays good when
    // shown_list grows.
    shown_t* added = shown.get();
    shown_list.push_back(std::move(shown));
    // Forced and done before the window is shown, so it never appears with the script's
    // placeholder contents.
    sync(*added, true);
    manager->show_window(window, ui::SHOW_CENTERED);
    // A modal dialog opened from another is not yet in running at this point and is turned away
    // here; run() asks again once it has been added.
    take_input(*added);
    return added;
}

// Accepts null, so callers can pass the result of find() straight in. The record is destroyed here
// and the pointer must not be used afterwards.
void editor_ui_host_t::close(shown_t* shown) {
    if (!shown)
        return;
    if (ui::window_u* window = shown->view_window())
        if (ui::process_t* manager = ui::manager()) {
            manager->hide_window(window);
            manager->remove_window(window);
        }
    const auto at = std::find_if(shown_list.begin(), shown_list.end(),
                                 [&](const std::unique_ptr<shown_t>& s) { return s.get() == shown; });
    if (at != shown_list.end())
        shown_list.erase(at);
}

// Gives the dialog the mouse and the keyboard focus. run() calls it every frame, so it changes
// something only when another window has taken either.
void editor_ui_host_t::take_input(shown_t& shown) {
    ui::process_t* manager = ui::manager();
    ui::window_u* window = shown.view_window();
    if (!manager || !window)
        return;
    // Only the innermost modal dialog takes the input.
    if (shown.modal && !running.empty() && running.back() != shown.dialog)
        return;
    // The dialog's window is modal (flag 0x01): the windows behind it see no mouse event. A
    // modal view another window holds (the editor's view dragging) is dropped: its lock would
    // take every mouse event away from the dialog.
    if (lock_held_elsewhere(manager, window))
        manager->modal_lock.get()->pop_modal_stack();
    if (manager->focus_window.get() != window)
        manager->set_focus_window(window);
}

// Carries the dialog's state into the views, writing only what differs. Without force it returns
// at once unless the player acted, the revision moved or the focus wish changed.
void editor_ui_host_t::sync(shown_t& shown, bool force) {
    plat_dialog_t& dialog = *shown.dialog;
    if (!force && !shown.dirty && dialog.revision() == shown.revision && dialog.focus == shown.focus)
        return;
    // Writing a view can raise the same notifications as the player's actions. on_window_event
    // ignores them while this is set, so no path below may return before it is cleared.
    syncing = true;
    if (ui::view_u* caption = shown.caption.get();
        caption && (force || dialog.caption() != shown.caption_text)) {
        shown.caption_text = dialog.caption();
        write_label(caption, shown.caption_text);
    }
    for (binding_t& b : shown.bindings) {
        ui::view_u* view = b.view.get();
        const plat_control_t* control = dialog.control(b.def->id);
        if (!view || !control)
            continue;
        const bool all = force || !b.written;
        switch (b.def->kind) {
        case PLAT_CTL_EDIT:
            // Compared with the view's own text, so what the player has just typed is not set
            // again while typing goes on.
            if (auto* line = ui::unit_as<ui::inputline_u>(view); line && line->text != control->text)
                line->set_text(control->text.c_str(), true);
            break;
        case PLAT_CTL_COMBO:
        case PLAT_CTL_LIST: {
            // The sizes are compared first because std::equal reads as many entries from the
            // second list as the first one has.
            const bool refill =
                all || b.entries.size() != control->entries.size() ||
                !std::equal(b.entries.begin(), b.entries.end(), control->entries.begin(),
                            [](const plat_entry_t& a, const plat_entry_t& c) {
                                return a.text == c.text && a.value == c.value;
                            });
            if (refill) {
                write_entries(view, control->entries);
                b.entries = control->entries;
            }
            // The list's own choice follows the player's click: the dialog's is written back.
            if (all || refill || shown.dirty || b.selected != control->selected) {
                write_selection(view, control->selected);
                b.selected = control->selected;
            }
            break;
        }
        case PLAT_CTL_CHECK:
        case PLAT_CTL_RADIO:
            // Compared with the button's own mark, not with a remembered one, because a click
            // changes that mark before the dialog has decided.
            if (auto* button = ui::unit_as<ui::button_u>(view);
                button && (button->checked != 0) != control->checked)
                ui::set_checked(button, control->checked);
            // A check box or radio button also has a label, which the default case writes.
            [[fallthrough]];
        default:
            if (all || b.text != control->text) {
                b.text = control->text;
                write_label(view, b.text);
            }
            break;
        }
        if (all || b.enabled != control->enabled) {
            b.enabled = control->enabled;
            view->set_enabled(control->enabled);
        }
        if (all || b.visible != control->visible) {
            b.visible = control->visible;
            view->set_visible(control->visible);
        }
        b.written = true;
    }
    // Comes after the visibility has been written, so a control shown in this same pass can
    // receive the focus.
    if (dialog.focus != shown.focus) {
        shown.focus = dialog.focus;
        if (ui::view_u* view = view_of(dialog, dialog.focus); view && view->is_visible())
            ui::select_view(view);
    }
    shown.revision = dialog.revision();
    shown.dirty = false;
    syncing = false;
}

// Turns an event of a view into the dialog's matching user_ call; true means it was handled.
// Events of unknown windows, of ended dialogs and of the host's own writing are passed over.
bool editor_ui_host_t::on_window_event(ui::window_u* window, ui::view_u* source, uint32_t code,
                                       const void* data) {
    if (syncing)
        return false;
    shown_t* shown = find(window);
    if (!shown || shown->dialog->ended())
        return false;
    plat_dialog_t& dialog = *shown->dialog;
    // Marks the dialog for rewriting, so the next sync restores any view whose change the dialog
    // did not accept.
    auto touched = [&] {
        // The action may have closed the dialog: look it up again.
        if (shown_t* again = find(window))
            again->dirty = true;
    };
    if (source == window) {
        // Of the window's own events only Escape counts, and it acts like the close box.
        if (code == ui::NOTIFY_KEY_DOWN && data && ui::key_code_of(data) == KEY_ESCAPE) {
            dialog.user_close();
            touched();
            return true;
        }
        return false;
    }
    binding_t* binding = shown->bound(source);
    if (!binding)
        return false;
    const uint32_t id = binding->def->id;
    switch (binding->def->kind) {
    case PLAT_CTL_PUSH:
    case PLAT_CTL_CHECK:
    case PLAT_CTL_RADIO:
        if (code != ui::NOTIFY_CHANGED)
            return false;
        // The button has already changed its own mark; the dialog's state decides it.
        dialog.user_press(id);
        touched();
        return true;
    case PLAT_CTL_COMBO:
    case PLAT_CTL_LIST:
        if (code != ui::NOTIFY_ITEM_CHOSEN || !data)
            return false;
        // The row index is passed on, not the entry's value; the dialog looks the entry up itself.
        dialog.user_choose(id, int32_t(static_cast<const ui::list_notify_t*>(data)->index));
        touched();
        return true;
    case PLAT_CTL_EDIT:
        if (code == ui::NOTIFY_LINE_CHANGING && data) {
            // The event asks for permission: the view reads accept afterwards, which is why the
            // const is cast away. Clearing it keeps the old text.
            auto* change = static_cast<ui::inputline_change_t*>(const_cast<void*>(data));
            const plat_control_t* control = dialog.control(id);
            // A disabled or read-only box takes no typing, and a digits box refuses a text such as
            // "12a" as a whole.
            const bool refused = !control || !control->enabled || control->read_only ||
                                 ((binding->def->flags & PLAT_CTL_DIGITS) && change->text &&
                                  !digits_only(change->text));
            if (refused)
                change->accept = 0;
            return true;
        }
        if (code == ui::NOTIFY_LINE_CHANGED && data) {
            // The dialog may answer with another text, as the colour chooser does with 255 for
            // 300; the next sync then finds the line different and rewrites it.
            dialog.user_type(id, static_cast<const char*>(data));
            touched();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Compares a running count with the one noted when the outermost dialog began, so older requests
// do not close a new dialog.
bool editor_ui_host_t::quit_requested() const {
    return oswindow_quit_requests() != quit_base;
}

// Shows the dialog and runs frames until it has ended, then returns its result, or -1 when it
// could not be opened. Calls nest: a dialog's handler may run another, and the inner loop finishes
// before the outer one goes on.
int32_t editor_ui_host_t::run(plat_dialog_t& dialog, const char* script) {
    // Only the outermost dialog takes the baseline. If an inner one took it anew, a quit posted
    // under the outer dialog would be forgotten.
    if (running.empty())
        quit_base = oswindow_quit_requests();
    else if (quit_requested()) {
        // The program is closing: a dialog asked for on the way out is not shown.
        dialog.end(0);
        return dialog.result();
    }
    shown_t* shown = open(dialog, script, true);
    if (!shown)
        return -1;
    // Must come before take_input, which lets only the last dialog in this list have the input.
    running.push_back(&dialog);
    show_pointer(true);
    take_input(*shown);
    while (!dialog.ended()) {
        if (quit_requested()) {
            // The dialog gets the close as if the player had asked for it; if it does not end by
            // itself, it is ended with 0 so that the loop cannot hold up the quit.
            dialog.user_close();
            if (!dialog.ended())
                dialog.end(0);
            break;
        }
        // Looked up anew each frame, because the frame before may have closed the record or lost
        // its window.
        shown = find(dialog);
        if (!shown || !shown->view_window()) {
            dialog.end(0);
            break;
        }
        sync(*shown, false);
        take_input(*shown);
        // The frame's handlers may already have ended the dialog; its result is then kept and not
        // replaced with 0.
        if (!game_modal_frame(true) && !dialog.ended())
            dialog.end(0);
    }
    show_pointer(false);
    // Removed before the outer dialog is served below, since take_input would otherwise still see
    // the inner one as innermost.
    running.pop_back();
    // The record may be gone already; find() then gives null and close() does nothing.
    close(find(dialog));
    if (!running.empty())
        if (shown_t* outer = find(*running.back()))
            take_input(*outer);
    return dialog.result();
}

int32_t editor_ui_host_t::run_modal(plat_dialog_t& dialog) {
    char script[64];
    editor_dialog_script(dialog.dialog_template().number, script, sizeof script);
    return run(dialog, script);
}

// Returns as soon as the window is up, so the dialog must stay alive until close_modeless. False
// means the script could not be opened.
bool editor_ui_host_t::show_modeless(plat_dialog_t& dialog) {
    char script[64];
    editor_dialog_script(dialog.dialog_template().number, script, sizeof script);
    return open(dialog, script, false) != nullptr;
}

void editor_ui_host_t::close_modeless(plat_dialog_t& dialog) {
    close(find(dialog));
}

void editor_ui_host_t::activate(plat_dialog_t& dialog) {
    shown_t* shown = find(dialog);
    ui::process_t* manager = ui::manager();
    if (!shown || !manager)
        return;
    if (ui::window_u* window = shown->view_window())
        manager->set_focus_window(window);
}

// Modal dialogs are left out because their own run() loops sync them.
void editor_ui_host_t::pump() {
    for (const std::unique_ptr<shown_t>& shown : shown_list)
        if (!shown->modal)
            sync(*shown, false);
    // The long operation holds the game up: the player's input waits, only a window close
    // (the quit it posts runs when the operation is over) gets through.
    game_modal_frame(false);
}

// Counts nested calls: with one dialog inside another the depth goes 1, 2, 1, 0. The pointer is
// saved at the first step and restored at the last, so the inner dialog does not save the arrow as
// the pointer to return to.
void editor_ui_host_t::show_pointer(bool on) {
    if (on) {
        if (pointer_depth++ == 0) {
            saved_pointer = ui::manager_current_pointer();
            ui::manager_set_pointer(EDITOR_ARROW_POINTER);
        }
        return;
    }
    // An extra switch-off is ignored, which keeps the count from falling below zero.
    if (pointer_depth == 0)
        return;
    if (--pointer_depth == 0)
        ui::manager_set_pointer(saved_pointer);
}

editor_ui_host_t* editor_ui_host() {
    return host_installed ? &the_host() : nullptr;
}

void editor_ui_host_install() {
    host_installed = true;
    plat_dialog_set_host(&the_host());
}

void editor_ui_host_uninstall() {
    if (!host_installed)
        return;
    editor_ui_host_t& host = the_host();
    // Another host may have been set since, and it is left in place.
    if (plat_dialog_host() == &host)
        plat_dialog_set_host(nullptr);
    // Done while the flag is still set, so that events raised by the closing windows still find
    // the host.
    host.close_all();
    host_installed = false;
}

} // namespace kelvo
