// `mcontrols_joyhdl_u` (unit type "mcontrols_joyhdl"): the joystick option page (window
// "joystick" of class "options", "/ui/options/controls_joy_menu.sii"). It chooses the joystick
// ("i_joystick1", -1 keyboard only), assigns the steering, throttle and brake axes by moving them
// and sets force feedback, its gain, the steering response and the dead zones. Every change
// reloads the player's input configuration; hiding the page saves the bindings and the cvars.
//
// Rows (caption x30 between its less button x10 and its more button x20): 90 the joystick (70
// previous, 80 next), 130 force feedback, 230 its gain, 430 steering response, 530 steering
// axis, 630 its dead zone, 730 throttle axis, 830 its dead zone, 930 brake axis, 1030 its dead
// zone. 60 (the rows after the joystick's) shows only while a joystick is selected; 50 holds
// the hint.
#pragma once

#include "input/input.h"
#include "screens/options_base.h"

#include <cstdint>

namespace kelvo {

enum joystick_page_control_t : uint32_t {
    JOY_PAGE_HINT = 50,
    JOY_PAGE_ROWS = 60,
    JOY_PAGE_PREVIOUS = 70,
    JOY_PAGE_NEXT = 80,
    JOY_PAGE_DEVICE = 90,
    JOY_PAGE_FF_OFF = 110,
    JOY_PAGE_FF_ON = 120,
    JOY_PAGE_FF = 130,
    JOY_PAGE_STEER_AXIS = 530,
    JOY_PAGE_THROTTLE_AXIS = 730,
    JOY_PAGE_BRAKE_AXIS = 930,
};
// The axis number of no axis.
inline constexpr int32_t JOY_NO_AXIS = 7;
// How far an axis must move from where it was when the capture began.
inline constexpr float JOY_CAPTURE_MOVE = 0.5f;
// The step of the fractional rows.
inline constexpr float JOY_FRACTION_STEP = 0.01f;

class mcontrols_joyhdl_u : public optionsbase_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mcontrols_joyhdl_u(unit_system_t* system) : optionsbase_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The page base's update, then, while an axis is captured, the first axis 0 ... 6 that moved
    // more than JOY_CAPTURE_MOVE from the snapshot is taken.
    void on_update() override;
    // Escape during an axis capture sets no axis (before the page base). Then the page base;
    // the buttons of the rows act; an axis caption under the pointer is highlighted.
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The slide-in, then the joystick's label, the captions and the hint.
    void on_show() override;
    // The bindings and the cvars are saved.
    void on_hide() override;
    // 90 is highlighted.
    void on_page_opened() override;
    // The focused row's less (Left) or more (Right) button, flashed; not on the axis rows.
    void on_left_right(bool right) override;
    // Along the rows, only while a joystick is selected.
    void on_up_down(bool up) override;
    // On an axis row: its capture.
    void on_enter() override;

    // 90's text and 60's visibility.
    void write_joystick_label();
    void write_captions();
    void write_hint();
    // A button of the page acted: true when it is one of the rows'.
    bool act(uint32_t id);
    // The joystick's seven axes are remembered and the axis row waits for a move.
    void start_axis_capture(uint32_t id);
    // The captured row's axis cvar := axis; the capture ends.
    void end_axis_capture(int32_t axis);

    // 530 steering, 730 throttle, 930 brake, -1 none.
    int32_t capture_target = -1;
    float axis_snapshot[INP_JOY_AXES] = {};
};

// The world's player actor reads the input cvars again, when there is one.
void reload_player_input();

} // namespace kelvo
