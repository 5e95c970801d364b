// The base of the editor's dialogs. A dialog object binds itself to one template by number
// (`resource_id`), is shown once, modally (`do_modal`) or modelessly (`create`/`destroy`), and
// turns the live dialog's notifications into calls of its handlers: a subclass names its template
// and overrides the handlers it needs. Controls follow one numbering in every editor template:
// 1 OK (applies, ends with 1), 2 Cancel and the close box (ends with 0), 890 "Use as defaults"
// (applies, 2), 891 "Edit Signs" (applies, 3), 1050-1069 action buttons, 1090-1109 options,
// 1130-1139 flags; radio buttons 1110-1112 and check box 1140 are only read when applying.
//
// A table of two slots holds the dialogs shown: level 0, and level 1 for one opened while the
// first is still up. When a nested dialog closes, the one that opened it is activated again.
//
// Combo and list entries carry a 32-bit value beside their text, as a rule the index in the
// list they were filled from, or -1 for "none" or "any"; dialogs select and read entries by it.
#pragma once

#include "kernel/math/math_types.h"
#include "platform/plat_dialog.h"

#include <cstdint>
#include <memory>

namespace kelvo {

// The levels of the open-dialog table.
inline constexpr uint32_t EDITOR_DIALOG_LEVELS = 2;

// The results of do_modal.
enum : int32_t {
    EDITOR_RESULT_FAILED = -1,
    EDITOR_RESULT_CANCEL = 0,
    EDITOR_RESULT_OK = 1,
    EDITOR_RESULT_DEFAULTS = 2,
    EDITOR_RESULT_EDIT_SIGNS = 3,
};

class editor_dialog_t : private plat_dialog_sink_t {
  public:
    editor_dialog_t() = default;
    ~editor_dialog_t() override;
    editor_dialog_t(const editor_dialog_t&) = delete;
    editor_dialog_t& operator=(const editor_dialog_t&) = delete;

    // Shows the dialog modally: its controls are filled (on_init), the host runs it, and its
    // result is answered. -1 when it cannot be shown: no host, no template, both levels taken,
    // or the dialog already shown.
    virtual int32_t do_modal();
    // Shows the dialog modelessly; 0, or -1 as do_modal.
    virtual int32_t create();
    // Closes a modeless dialog; 0.
    virtual int32_t destroy();
    // Fills the controls from the edited data.
    virtual void on_init() {}
    // Writes the controls back into the edited data.
    virtual void on_apply() {}
    virtual uint32_t resource_id() const = 0;
    // A combo box's choice (code 9, after on_select_change).
    virtual void on_select_end(uint32_t control) {}
    // A combo or list box's changed selection (code 1).
    virtual void on_select_change(uint32_t control) {}
    // An edit box's changed text (code 0x300).
    virtual void on_edit_change(uint32_t control) {}
    virtual void on_button(uint32_t control) {}
    virtual void on_option(uint32_t control) {}
    virtual void on_check(uint32_t control) {}
    virtual void on_hscroll(uint32_t request, uint32_t position) {}
    virtual void on_vscroll(uint32_t request, uint32_t position) {}

    // The live dialog while shown, null otherwise.
    plat_dialog_t* window() const { return handle; }
    // The level taken when shown.
    uint32_t level() const { return nesting; }

    // A word for the subclass's own use, zero at construction.
    uint32_t own_word = 0;

  protected:
    // The layout shown: the editor template that resource_id names.
    virtual const plat_dialog_template_t* dialog_template() const;

  private:
    void on_command(uint32_t control, uint32_t code) override;
    void on_scroll(bool horizontal, uint32_t request, uint32_t position) override;
    // Takes the free level's slot and makes the live dialog; false when it cannot.
    bool open(plat_dialog_host_t*& host);
    void close_slot();
    void apply_and_end(int32_t result);

    std::unique_ptr<plat_dialog_t> live;
    plat_dialog_t* handle = nullptr;
    uint32_t nesting = 0;
    bool registered = false;
};

// The dialog shown at level (0 or 1), or null.
editor_dialog_t* editor_dialog_at(uint32_t level);

// The fill and read helpers. Each does nothing (false) while the dialog is not shown.
// The selected entry's value; false when nothing is selected.
bool editor_list_selected_value(editor_dialog_t& dialog, uint32_t id, uint32_t& value);
// Selects the first entry carrying value; false, the selection left as it was, when none does.
bool editor_list_select_value(editor_dialog_t& dialog, uint32_t id, uint32_t value);
void editor_combo_clear(editor_dialog_t& dialog, uint32_t id);
void editor_combo_add(editor_dialog_t& dialog, uint32_t id, const char* text, uint32_t value);
bool editor_combo_selected_value(editor_dialog_t& dialog, uint32_t id, uint32_t& value);
// The selected value of combo 1020 into a 16-bit field.
bool editor_combo_1020_value(editor_dialog_t& dialog, uint16_t& value);
bool editor_combo_select_value(editor_dialog_t& dialog, uint32_t id, uint32_t value);
// The edit box's text (at most EDITOR_EDIT_TEXT_MAX characters) as a decimal number: the
// leading number, the rest ignored, 0 when there is none. False, value unchanged, for an empty
// box or a number that is not finite.
bool editor_edit_to_float(editor_dialog_t& dialog, uint32_t id, float& value);
// Shows value as "%#.5f".
void editor_set_float(editor_dialog_t& dialog, uint32_t id, float value);
// A position typed into the three boxes first, first + 1, first + 2 (an empty box keeps its
// coordinate), each held within DATA_POSITION_LIMIT, the most a map keeps.
void editor_read_position(editor_dialog_t& dialog, uint32_t first, vec3_t& position);
// The edit box's text as a signed decimal integer: optional sign and digits, blanks around.
// False, value unchanged, for anything else or a number outside 32 bits.
bool editor_get_int(editor_dialog_t& dialog, uint32_t id, int32_t& value);
void editor_set_int(editor_dialog_t& dialog, uint32_t id, int32_t value);
// Fills the combo box with "Default" (0), "Close" (1), "Middle" (2), "Far" (3).
void editor_distance_type_list(editor_dialog_t& dialog, uint32_t id);

inline constexpr uint32_t EDITOR_EDIT_TEXT_MAX = 127;

} // namespace kelvo
