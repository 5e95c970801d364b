// The editor's dialog host in the game window. Each dialog is the window of its UI script
// ("/ui/editor/dialog/<number>.sii"), shown centred over the editor as a modal window (the
// windows behind it see no mouse event) with the focus; the script's views carry the template's
// control ids. The host writes the dialog's
// state into the views whenever it changed and turns the player's actions on the views into the
// dialog's `user_*` calls. A modal dialog runs a nested loop of frames (game_modal_frame) until
// it ends: the last scene is drawn under it, the editor's update and command queue 1 wait.
// The stock boxes (message box, file dialog, colour chooser) are small dialogs of their own
// scripts run the same way.
#pragma once

#include "platform/plat_dialog.h"
#include "ui/core/ui_handler.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

namespace ui {
class view_u;
class window_u;
} // namespace ui

// The scripts of the stock boxes.
inline constexpr const char* EDITOR_MSGBOX_SCRIPT = "/ui/editor/dialog/msgbox.sii";
inline constexpr const char* EDITOR_FILEDLG_SCRIPT = "/ui/editor/dialog/filedlg.sii";
inline constexpr const char* EDITOR_COLOR_SCRIPT = "/ui/editor/dialog/color.sii";

// The view that shows a dialog's caption.
inline constexpr uint32_t EDITOR_CAPTION_VIEW = 9999;
// The pointer slot of the arrow shown while a modal dialog is up.
inline constexpr int32_t EDITOR_ARROW_POINTER = 0;

// Control ids of the stock boxes.
enum : uint32_t {
    EDITOR_BOX_TEXT = 900,   // message box: the question or warning
    EDITOR_BOX_YES = 6,
    EDITOR_BOX_NO = 7,
    EDITOR_FILE_LIST = 1070, // file dialog: the folder's files
    EDITOR_FILE_NAME = 1000, //   the name box
    EDITOR_FILE_TYPE = 1020, //   the filter drop list
    EDITOR_COLOR_RED = 1000, // colour chooser: the three channels
    EDITOR_COLOR_GREEN = 1001,
    EDITOR_COLOR_BLUE = 1002,
};

// The templates of the stock boxes (kept beside their scripts, not among the tool dialogs).
const plat_dialog_template_t& editor_msgbox_template();
const plat_dialog_template_t& editor_filedlg_template();
const plat_dialog_template_t& editor_color_template();

// True when the file name matches one of the ';'-separated patterns ('*' any run, '?' any one
// character; letters compared without case; "*.*" matches every name).
bool editor_file_matches(const char* name, const char* patterns);

// The window handler of every dialog script: "editor_dialog_hdl". It hands the events of the
// window's views to the host that shows the window.
class editor_dialog_hdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit editor_dialog_hdl_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
};

class editor_ui_host_t : public plat_dialog_host_t {
  public:
    editor_ui_host_t();
    ~editor_ui_host_t() override;

    int32_t run_modal(plat_dialog_t& dialog) override;
    bool show_modeless(plat_dialog_t& dialog) override;
    void close_modeless(plat_dialog_t& dialog) override;
    void activate(plat_dialog_t& dialog) override;
    void pump() override;
    bool message_box(const char* caption, const char* text, plat_box_kind_t kind) override;
    bool file_dialog(const plat_file_request_t& request, std::string& chosen) override;
    bool choose_color(uint32_t& color) override;
    void show_pointer(bool on) override;

    // The window showing the dialog; null when it is not shown.
    ui::window_u* window_of(const plat_dialog_t& dialog) const;
    // The view bound to a control of a shown dialog; null when there is none.
    ui::view_u* view_of(const plat_dialog_t& dialog, uint32_t id) const;
    // The dialog shown in the window (the topmost shown first); null for none.
    plat_dialog_t* dialog_in(const ui::window_u* window) const;
    // The modal dialogs running, outermost first.
    const std::vector<plat_dialog_t*>& modal_stack() const { return running; }
    uint32_t pointer_requests() const { return pointer_depth; }

    // Takes every dialog window off the screen (the dialogs stay as they are).
    void close_all();

    // The window's events (from its handler); true when the host used the event.
    bool on_window_event(ui::window_u* window, ui::view_u* source, uint32_t code,
                         const void* data);

    struct binding_t;
    struct shown_t;

  private:
    // Loads and shows the dialog's window bound to its controls; null (with an error naming
    // the script and the control) when it cannot be shown.
    shown_t* open(plat_dialog_t& dialog, const char* script, bool modal);
    void close(shown_t* shown);
    // Writes the dialog's state into the views when it changed (or when forced).
    void sync(shown_t& shown, bool force);
    // The focus for the innermost modal dialog; a modal lock of another window is dropped.
    void take_input(shown_t& shown);
    int32_t run(plat_dialog_t& dialog, const char* script);
    bool quit_requested() const;
    shown_t* find(const plat_dialog_t& dialog) const;
    shown_t* find(const ui::window_u* window) const;

    std::vector<std::unique_ptr<shown_t>> shown_list;
    std::vector<plat_dialog_t*> running;
    uint32_t pointer_depth = 0;
    int32_t saved_pointer = -1;
    // The window-close count when the outermost modal loop began.
    uint32_t quit_base = 0;
    // Set while the host writes into views: their notifications are not the player's.
    bool syncing = false;
};

// The host while it is installed, else null.
editor_ui_host_t* editor_ui_host();
// Makes the interactive host the dialogs' host (once); uninstall takes it away again when it
// is still the dialogs' host.
void editor_ui_host_install();
void editor_ui_host_uninstall();

} // namespace kelvo
