// The game's own UI classes: three button variants UI scripts choose by unit type
// ("ui_kbd_button", "ui_no_focus_button", "ui_blinking_button"), the window handler
// "ui_command_hdl", which posts a console line when a view of its window reports a change, and
// the list demo's handler "ui_list_demo_hdl".
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_handler.h"
#include "ui/templates/ui_template.h"

#include <cstdint>
#include <string>

namespace kelvo {

// A common button that stays highlighted when the pointer leaves it.
class ui_kbd_button_u : public ui::button_common_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_kbd_button_u(unit_system_t* system) : ui::button_common_u(system) {
        view_flags |= ui::VIEW_STICKY;
    }
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};

// A common button; the class exists so that scripts can name it.
class ui_no_focus_button_u : public ui::button_common_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_no_focus_button_u(unit_system_t* system) : ui::button_common_u(system) {
        view_flags |= ui::VIEW_FOCUSABLE;
    }
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};

// A sticky common button with a highlight bar after its label: the bar grows in while the
// button becomes active (selected, or checked for the other types), stays while it is active
// and slides away when it stops being active.
class ui_blinking_button_u : public ui::button_common_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_blinking_button_u(unit_system_t* system) : ui::button_common_u(system) {
        view_flags |= ui::VIEW_STICKY;
    }
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void update() override;
    // The value text of a phase at fraction t of its 0.4 s, for a button width units wide.
    static std::string blink_value(const char* label, int32_t phase, float t, float width);

    float blink_time = 0.0f;
    int32_t blink_phase = 3;
    bool blink_on = false;
};

// A window handler that posts its `command` line whenever a view of its window notifies a
// change (code 2), such as a pressed button.
class ui_command_hdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_command_hdl_u(unit_system_t* system) : ui::handler_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;

    string_heap_t command;
};

// A window handler for the list demo: on its window's first frame it gives every list of the
// window that has no items the `items` ("|"-separated texts); when a list or drop list of the
// window reports a chosen item, it logs the item's text and posts its `command` line.
class ui_list_demo_hdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_list_demo_hdl_u(unit_system_t* system) : ui::handler_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void on_update() override;
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;

    string_heap_t items;
    string_heap_t command;
    bool filled = false;
};

// Registers (phase 0) or unregisters (phase 1) the game's UI classes. True.
bool game_ui_classes(int32_t phase);

} // namespace kelvo
