/*
 * Lets the player rebind keys in a table of two columns. A click or Enter on a cell starts a
 * capture, during which on_event hands each trigger to take_trigger and lets no event through to
 * the page base. The capture ends on an accepted trigger or on Escape, and end_capture then
 * redraws the rows from the bindings.
 */
#include "screens/options_keyboard.h"

#include "input/input.h"
#include "screens/options_controls.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_view.h"

namespace kelvo {

const unit_attribute_t mcontrols_kbdhdl_u::attributes[] = {
    {&mcontrols_kbdhdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mcontrols_kbdhdl_u::descriptor =
    unit_describe("mcontrols_kbdhdl", "mcontrols_kbdhdl_u", &unit_create<mcontrols_kbdhdl_u>,
                  &optionsbase_u::descriptor, mcontrols_kbdhdl_u::attributes);

void mcontrols_kbdhdl_u::write_hint() {
    const char* hint = capturing                         ? "@@ui_press_key@@"
                       : key_row_locked(focused_control) ? " "
                                                         : "@@ui_enter_to_assign@@";
    set_text_value(KEY_PAGE_HINT, hint);
}

void mcontrols_kbdhdl_u::start_capture(uint32_t id) {
    uint32_t row = 0;
    // Besides the row, this call fills the member first_column, which take_trigger later uses to
    // choose the binding slot.
    if (!key_row_of(id, row, first_column))
        return;
    captured_row = int32_t(row);
    capturing = true;
    write_hint();
}

void mcontrols_kbdhdl_u::take_trigger(int32_t trigger) {
    // Escape is tested first, so it skips the assignment and leaves the binding as it was. A
    // refused trigger only changes the hint: capturing stays set and the next trigger is tried.
    if (trigger != MENU_KEY_ESCAPE && captured_row >= 0 &&
        !assign_key_binding(uint32_t(captured_row), first_column ? KEY_ID_FIRST : KEY_ID_SECOND,
                            inp_get_trigger(uint32_t(trigger)))) {
        set_text_value(KEY_PAGE_HINT, "@@ui_key_reserved@@");
        return;
    }
    end_capture();
}

void mcontrols_kbdhdl_u::end_capture() {
    capturing = false;
    captured_row = -1;
    write_hint();
    fill_key_binding_rows(window());
}

bool mcontrols_kbdhdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (capturing) {
        // A negative result means the event carries no trigger, and it is swallowed all the same.
        if (const int32_t trigger = capture_trigger_of(code, data); trigger >= 0)
            take_trigger(trigger);
        return true;
    }
    if (optionsbase_u::on_event(source, code, data))
        return true;
    uint32_t row = 0;
    bool first = false;
    if (!source || !key_row_of(source->id, row, first))
        return false;
    if (code == ui::NOTIFY_CHANGED) {
        start_capture(source->id);
        return true;
    }
    if (code == ui::NOTIFY_SELECTED) {
        focus_control(source->id);
        write_hint();
        return true;
    }
    return false;
}

void mcontrols_kbdhdl_u::on_show() {
    optionsbase_u::on_show();
    fill_key_binding_rows(window());
    write_hint();
}

void mcontrols_kbdhdl_u::on_hide() {
    save_control_settings();
}

void mcontrols_kbdhdl_u::on_page_opened() {
    focus_control(KEY_ROW_FIRST);
    write_hint();
}

void mcontrols_kbdhdl_u::on_left_right(bool right) {
    uint32_t row = 0;
    bool first = false;
    // Right acts only in the first column and Left only in the second, so the highlight never
    // wraps and keeps its row.
    if (key_row_of(focused_control, row, first) && first == right)
        focus_control((right ? KEY_ROW_SECOND : KEY_ROW_FIRST) + row);
}

void mcontrols_kbdhdl_u::on_up_down(bool up) {
    uint32_t row = 0;
    bool first = true;
    if (key_row_of(focused_control, row, first)) {
        // Both ends hold: Up on row 0 and Down on row KEY_ROW_COUNT - 1 leave the row as it is.
        // The column is kept.
        if (up && row > 0)
            --row;
        else if (!up && row + 1 < KEY_ROW_COUNT)
            ++row;
    }
    focus_control((first ? KEY_ROW_FIRST : KEY_ROW_SECOND) + row);
    write_hint();
}

void mcontrols_kbdhdl_u::on_enter() {
    uint32_t row = 0;
    bool first = false;
    if (!key_row_of(focused_control, row, first) || key_row_locked(focused_control))
        return;
    start_capture(focused_control);
    // Blanks the cell while it waits; end_capture's refill puts a text back, even after Escape.
    set_caption(focused_control, " ");
}

} // namespace kelvo
