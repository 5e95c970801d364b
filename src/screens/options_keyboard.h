// `mcontrols_kbdhdl_u` (unit type "mcontrols_kbdhdl"): the keyboard option page (window
// "keyboard" of class "options", "/ui/options/controls_kbd_menu.sii"). It rebinds the thirteen
// driving actions of the key table (screens/options_controls.h) in two binding columns: Enter
// on a binding button, or a click on it, captures the next key, mouse button, joystick button
// or hat direction for that action and column; Escape ends a capture without change. Control
// 200 holds the hint. Hiding the page saves the bindings and the cvars.
#pragma once

#include "screens/options_base.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t KEY_PAGE_HINT = 200;

class mcontrols_kbdhdl_u : public optionsbase_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mcontrols_kbdhdl_u(unit_system_t* system) : optionsbase_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // While capturing every event is taken (the page base is not asked): a trigger ends the
    // capture, Escape without change; a reserved trigger (key_trigger_reserved) is refused with
    // "@@ui_key_reserved@@" in the hint and the capture goes on. Otherwise the page base first; a clicked binding button
    // starts a capture (not blanked, locked rows are not refused), one under the pointer is
    // highlighted.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The rows and the hint, then the slide-in.
    void on_show() override;
    // The bindings and the cvars are saved.
    void on_hide() override;
    // 3000 is highlighted.
    void on_page_opened() override;
    // Right moves from the first column to the second, Left back; the row stays.
    void on_left_right(bool right) override;
    // Up and Down move within the column, rows 0 ... 12.
    void on_up_down(bool up) override;
    // On a binding button that is not locked: a capture, the button blanked.
    void on_enter() override;

    // "@@ui_press_key@@" while capturing, " " on a locked row, else "@@ui_enter_to_assign@@".
    void write_hint();
    // Starts a capture for the binding button id (no check of the lock).
    void start_capture(uint32_t id);
    // The trigger captured: Escape ends the capture without change; a trigger the row takes
    // ends it; a reserved one is refused and the capture goes on.
    void take_trigger(int32_t trigger);
    // Ends the capture: the hint and the rows anew.
    void end_capture();

    bool first_column = true;
    bool capturing = false;
    int32_t captured_row = -1;
};

} // namespace kelvo
