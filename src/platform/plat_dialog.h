// Dialog boxes without a host toolkit. A template names a dialog's number, caption, size and
// controls (id, kind, label); a live dialog (`plat_dialog_t`) holds every control's state: its
// text, its entries with their 32-bit item values, the selection, the check mark and whether it
// is enabled, read-only and visible. Code reads and writes that state without notifications;
// the player's actions, which a host turns into the `user_*` calls, change it and then notify the
// dialog's sink with the control and a notification code. A host (`plat_dialog_host_t`) shows
// dialogs and the stock boxes: a scripted host in tests, the editor's UI host in the game window.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

enum plat_control_kind_t : uint8_t {
    PLAT_CTL_PUSH = 0,   // push button
    PLAT_CTL_EDIT = 1,   // one-line edit box
    PLAT_CTL_COMBO = 2,  // drop-down list of entries
    PLAT_CTL_LIST = 3,   // list box of entries
    PLAT_CTL_CHECK = 4,  // check box
    PLAT_CTL_RADIO = 5,  // radio button of a group
    PLAT_CTL_STATIC = 6, // text
    PLAT_CTL_GROUP = 7,  // group box: a frame with a caption
};

// Control flags of a template.
enum : uint32_t {
    PLAT_CTL_DIGITS = 0x1,    // edit box: only the digits 0-9 can be typed
    PLAT_CTL_READ_ONLY = 0x2, // edit box: shown, not typed into
    PLAT_CTL_DISABLED = 0x4,  // starts disabled
    PLAT_CTL_HIDDEN = 0x8,    // starts hidden
};

// Notification codes the sink receives.
enum : uint32_t {
    PLAT_NOTIFY_CLICKED = 0,         // a button was pressed
    PLAT_NOTIFY_SELECT_CHANGE = 1,   // a combo or list box selection changed
    PLAT_NOTIFY_SELECT_END = 9,      // a combo box choice was made
    PLAT_NOTIFY_EDIT_CHANGE = 0x300, // an edit box's text changed
};

// The control that ends a dialog as Cancel (the close box sends it too).
inline constexpr uint32_t PLAT_ID_CANCEL = 2;

struct plat_control_def_t {
    uint32_t id = 0;
    plat_control_kind_t kind = PLAT_CTL_STATIC;
    const char* label = ""; // caption of a button, check, radio, text or group box
    uint32_t flags = 0;
    uint32_t group = 0; // radio buttons of one option group share it
};

struct plat_dialog_template_t {
    uint32_t number = 0;
    const char* caption = ""; // empty: no title bar
    uint32_t width = 0, height = 0;
    const plat_control_def_t* controls = nullptr;
    uint32_t control_count = 0;
};

struct plat_entry_t {
    std::string text;
    uint32_t value = 0;
};

struct plat_control_t {
    const plat_control_def_t* def = nullptr;
    std::string text;
    std::vector<plat_entry_t> entries;
    int32_t selected = -1;
    bool checked = false;
    bool enabled = true;
    bool read_only = false;
    bool visible = true;
};

// What a live dialog tells its owner.
class plat_dialog_sink_t {
  public:
    virtual ~plat_dialog_sink_t() = default;
    virtual void on_command(uint32_t control, uint32_t code) = 0;
    virtual void on_scroll(bool horizontal, uint32_t request, uint32_t position) {}
};

class plat_dialog_t {
  public:
    plat_dialog_t(const plat_dialog_template_t& dialog_template, plat_dialog_sink_t* sink);

    const plat_dialog_template_t& dialog_template() const { return *layout; }
    const std::string& caption() const { return title; }
    void set_caption(const char* text);
    // Null for an id the template does not have.
    plat_control_t* control(uint32_t id);
    const plat_control_t* control(uint32_t id) const;
    const std::vector<plat_control_t>& controls() const { return items; }

    // Code's access: no notification. Each does nothing (false, empty) for a missing control.
    void set_text(uint32_t id, const char* text);
    std::string text(uint32_t id) const;
    void clear_entries(uint32_t id);
    // The new entry's position; -1 when the control holds no entries.
    int32_t add_entry(uint32_t id, const char* text, uint32_t value);
    // -1 clears the selection; false for a position outside the entries.
    bool select(uint32_t id, int32_t index);
    int32_t selection(uint32_t id) const;
    bool entry_value(uint32_t id, int32_t index, uint32_t& value) const;
    void set_checked(uint32_t id, bool on);
    bool checked(uint32_t id) const;
    void set_enabled(uint32_t id, bool on);
    void set_read_only(uint32_t id, bool on);
    void set_visible(uint32_t id, bool on);

    // The player's actions, refused (false) for a missing, disabled or hidden control or one of
    // another kind. Each changes the state, then notifies.
    // An edit box that is not read-only takes the text (a digits-only box refuses any other
    // character); code 0x300.
    bool user_type(uint32_t id, const char* text);
    // A combo box notifies code 1 then 9, a list box code 1.
    bool user_choose(uint32_t id, int32_t index);
    // A check box toggles, a radio button checks itself and clears its group; then code 0.
    bool user_press(uint32_t id);
    // The close box: control 2, code 0.
    void user_close();
    void user_scroll(bool horizontal, uint32_t request, uint32_t position);

    // Ending: a modal dialog's loop stops once ended.
    void end(int32_t value);
    bool ended() const { return finished; }
    int32_t result() const { return end_value; }

    // Counts every change of the state, so that a host knows when to redraw.
    uint32_t revision() const { return changes; }
    // The dialog's keyboard focus: the id of the control the host gives it, 0 for none.
    uint32_t focus = 0;

  private:
    const plat_dialog_template_t* layout;
    plat_dialog_sink_t* sink;
    std::string title;
    std::vector<plat_control_t> items;
    bool finished = false;
    int32_t end_value = 0;
    uint32_t changes = 0;
};

// True for a file name a dialog may hand back: not empty, no folder separator, no "..", no
// control character.
bool plat_file_name_plain(const char* name);

enum plat_box_kind_t : uint8_t {
    PLAT_BOX_YES_NO = 0, // question, Yes and No
    PLAT_BOX_WARNING = 1, // warning, OK
};

struct plat_file_request_t {
    bool open = true;
    std::string folder; // a virtual folder, "/map/"
    // (description, pattern) pairs; the index is 1-based.
    std::vector<std::pair<std::string, std::string>> filters;
    uint32_t filter_index = 1;
    std::string default_extension; // without the dot
    std::string initial_name;
};

// Shows dialogs. Every call happens on the program's one thread.
class plat_dialog_host_t {
  public:
    virtual ~plat_dialog_host_t() = default;
    // Runs the dialog until it ends and answers its result; -1 when it cannot be shown.
    virtual int32_t run_modal(plat_dialog_t& dialog) = 0;
    // Shows a dialog that stays while the caller works; false when it cannot be shown.
    virtual bool show_modeless(plat_dialog_t& dialog) = 0;
    virtual void close_modeless(plat_dialog_t& dialog) = 0;
    // Gives the dialog the activation and the keyboard focus again.
    virtual void activate(plat_dialog_t& dialog) = 0;
    // One step for the modeless dialogs while the caller works: they are drawn and the pending
    // input is taken.
    virtual void pump() = 0;
    // True for Yes (or OK of a warning).
    virtual bool message_box(const char* caption, const char* text, plat_box_kind_t kind) = 0;
    // The chosen file's name without its folder; false when cancelled.
    virtual bool file_dialog(const plat_file_request_t& request, std::string& chosen) = 0;
    // A colour 0x00BBGGRR, changed only on OK.
    virtual bool choose_color(uint32_t& color) = 0;
    // The arrow pointer is shown around every modal dialog and box.
    virtual void show_pointer(bool on) = 0;
};

// The host dialogs use; null (the default) shows nothing: modal dialogs answer -1, boxes and
// choosers answer false.
void plat_dialog_set_host(plat_dialog_host_t* host);
plat_dialog_host_t* plat_dialog_host();

} // namespace kelvo
