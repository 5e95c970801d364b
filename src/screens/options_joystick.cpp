/*
 * Drives a menu page whose rows mirror cvars: a step button writes its cvar, then the captions are
 * rewritten from the cvars and the player's input configuration is loaded again. Choosing an axis
 * spans several frames: start_axis_capture stores the axis positions and the waiting row,
 * on_update compares later positions with them, and end_axis_capture writes the chosen axis and
 * clears the target. Two tables tie caption ids to cvars and serve both the drawing and the button
 * handling, so a row of either kind is described in one place.
 */
#include "screens/options_joystick.h"

#include "k3core/strings/strings_dyn.h"
#include "screens/options_controls.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "vehicle/actor/game_actor.h"
#include "world/base_ctrl.h"

#include <cmath>
#include <string>

namespace kelvo {
namespace {

// A row of a fraction 0 ... 1 stepped by its less (caption - 20) and more (caption - 10) button.
struct fraction_row_t {
    uint32_t caption;
    const char* cvar;
};
constexpr fraction_row_t FRACTION_ROWS[] = {
    {230, "g_joy_ff_gain"},          {430, "g_steering_func_param"}, {630, "g_joy_axis_steer_dz"},
    {830, "g_joy_axis_throttle_dz"}, {1030, "g_joy_axis_brake_dz"},
};

// A row whose axis is chosen by moving it.
struct axis_row_t {
    uint32_t caption;
    const char* cvar;
    const char* prompt;
};
constexpr axis_row_t AXIS_ROWS[] = {
    {JOY_PAGE_STEER_AXIS, "g_joy_axis_steer", "@@mm_movejoydesired_steer@@"},
    {JOY_PAGE_THROTTLE_AXIS, "g_joy_axis_throttle", "@@mm_movejoydesired_acc@@"},
    {JOY_PAGE_BRAKE_AXIS, "g_joy_axis_brake", "@@mm_movejoydesired_brake@@"},
};

// Up and Down walk this list, so a row left out of it cannot be reached with those keys. It holds
// the captions of both tables above plus the joystick and force feedback rows.
constexpr uint32_t FOCUS_ORDER[] = {
    JOY_PAGE_DEVICE, JOY_PAGE_FF, 230, 430, 530, 630, 730, 830, 930, 1030};
constexpr uint32_t ROW_LESS_OFFSET = 20;
constexpr uint32_t ROW_MORE_OFFSET = 10;

constexpr char NO_AXIS_CAPTION[] = "<color value=FF0000FF>@@ui_no_axis@@";

// The 64-bit parameter takes both unsigned control ids and the signed capture_target without
// wrapping, so the idle value -1 simply matches no row and gives null.
const axis_row_t* axis_row(int64_t caption) {
    for (const axis_row_t& row : AXIS_ROWS)
        if (row.caption == caption)
            return &row;
    return nullptr;
}

// The selected joystick's record, or null.
const inp_trigger_t* selected_joystick_record() {
    const uint32_t trigger = selected_joystick_trigger();
    return trigger ? inp_get_trigger(trigger) : nullptr;
}

// Besides a missing joystick or a failed name lookup, an index outside the axis range gives the
// no-axis text. JOY_NO_AXIS (7) takes that path, since the valid indices are 0 to 6.
std::string axis_caption(int32_t axis) {
    const uint32_t joystick = selected_joystick_trigger();
    string_heap_t name;
    if (!joystick || axis < 0 || axis >= int32_t(INP_JOY_AXES) ||
        !inp_get_joystick_axis_name(name, joystick, axis))
        return NO_AXIS_CAPTION;
    return ui::verbatim_value(name.c_str());
}

} // namespace

const unit_attribute_t mcontrols_joyhdl_u::attributes[] = {
    {&mcontrols_joyhdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mcontrols_joyhdl_u::descriptor =
    unit_describe("mcontrols_joyhdl", "mcontrols_joyhdl_u", &unit_create<mcontrols_joyhdl_u>,
                  &optionsbase_u::descriptor, mcontrols_joyhdl_u::attributes);

// Does nothing without a world or without a live player of the actor type, so the page also works
// when no game is running.
void reload_player_input() {
    base_ctrl_u* world = base_ctrl_current();
    if (auto* actor = world ? live_as<game_actor_u>(world->get_player()) : nullptr)
        actor->load_input_config();
}

void mcontrols_joyhdl_u::write_joystick_label() {
    const uint32_t joystick = selected_joystick_trigger();
    ui::window_u* own = window();
    // The visibility is set before the keyboard-only return below, otherwise the rows would stay
    // on screen after the joystick is deselected.
    if (ui::view_u* rows = own ? own->find_view(JOY_PAGE_ROWS, true) : nullptr)
        rows->set_visible(joystick != 0);
    if (!joystick) {
        set_caption(JOY_PAGE_DEVICE, "@@ui_keyboard_only@@");
        return;
    }
    string_heap_t name;
    inp_get_joystick_name(name, joystick);
    set_caption(JOY_PAGE_DEVICE, ("@@ui_keyboard@@ + " + ui::verbatim_value(name.c_str())).c_str());
}

void mcontrols_joyhdl_u::write_captions() {
    set_on_off_caption(JOY_PAGE_FF, options_cvar_int("g_joy_axis_ff") != 0);
    for (const fraction_row_t& row : FRACTION_ROWS)
        set_percent_caption(row.caption, options_cvar_float(row.cvar));
    for (const axis_row_t& row : AXIS_ROWS)
        set_caption(row.caption, axis_caption(options_cvar_int(row.cvar, JOY_NO_AXIS)).c_str());
}

void mcontrols_joyhdl_u::write_hint() {
    const char* hint = " ";
    // A running capture wins over the highlight: its prompt stays even if the focus is elsewhere.
    // The single space is the text for rows that need no hint.
    if (const axis_row_t* row = axis_row(capture_target))
        hint = row->prompt;
    else if (axis_row(focused_control))
        hint = "@@ui_select_axis@@";
    set_text_value(JOY_PAGE_HINT, hint);
}

void mcontrols_joyhdl_u::start_axis_capture(uint32_t id) {
    const inp_trigger_t* joystick = selected_joystick_record();
    // Positions are remembered because an axis may rest away from zero, and its rest position must
    // not count as a move. Without a joystick record the snapshot is all zeros.
    for (uint32_t a = 0; a < INP_JOY_AXES; ++a)
        axis_snapshot[a] = joystick ? joystick->axes[a] : 0.0f;
    // The caption stays blank until write_captions fills it again at the end of the capture.
    set_caption(id, " ");
    capture_target = int32_t(id);
    write_hint();
    if (ui::process_t* manager = ui::manager())
        manager->set_focus_window(window());
}

void mcontrols_joyhdl_u::end_axis_capture(int32_t axis) {
    // With no capture running the target is -1, no row is found and no cvar is touched.
    const axis_row_t* row = axis_row(capture_target);
    if (!row)
        return;
    options_set_cvar_int(row->cvar, axis);
    // Steering has no part in the pedal sharing. After a pedal change, throttle 2 and brake 2 set
    // the combine cvar to 1, 2 and 3 set it to 0, and so do 7 and 7, because two unassigned pedals
    // share nothing.
    if (row->caption != JOY_PAGE_STEER_AXIS) {
        // One axis for both pedals when throttle and brake name the same one.
        const int32_t throttle = options_cvar_int("g_joy_axis_throttle", JOY_NO_AXIS);
        const int32_t brake = options_cvar_int("g_joy_axis_brake", JOY_NO_AXIS);
        options_set_cvar_int("g_joy_axis_combine", throttle == brake && brake != JOY_NO_AXIS);
    }
    // Cleared before write_hint, which would otherwise show the move prompt again.
    capture_target = -1;
    write_captions();
    reload_player_input();
    write_hint();
}

void mcontrols_joyhdl_u::on_update() {
    optionsbase_u::on_update();
    const inp_trigger_t* joystick = capture_target >= 0 ? selected_joystick_record() : nullptr;
    if (!joystick)
        return;
    // The lowest index wins when several axes move in one frame. With a snapshot of 0.2 an axis is
    // taken above 0.7 or below -0.3. The return matters: the capture is over once one axis is
    // stored.
    for (uint32_t a = 0; a < INP_JOY_AXES; ++a)
        if (std::fabs(joystick->axes[a] - axis_snapshot[a]) > JOY_CAPTURE_MOVE) {
            end_axis_capture(int32_t(a));
            return;
        }
}

bool mcontrols_joyhdl_u::act(uint32_t id) {
    if (id == JOY_PAGE_PREVIOUS || id == JOY_PAGE_NEXT) {
        // The selection runs from -1 to count - 1 without wrapping. With two joysticks, Next goes
        // -1, 0, 1 and then stays at 1, while Previous stops at -1. The axis names belong to the
        // joystick, so the captions are rewritten too.
        const int32_t current = selected_joystick();
        if (id == JOY_PAGE_NEXT && current + 1 < int32_t(inp_get_joystick_count()))
            options_set_cvar_int("i_joystick1", current + 1);
        else if (id == JOY_PAGE_PREVIOUS && current > -1)
            options_set_cvar_int("i_joystick1", current - 1);
        write_captions();
        reload_player_input();
        write_joystick_label();
        focus_control(JOY_PAGE_DEVICE);
        return true;
    }
    if (id == JOY_PAGE_FF_OFF || id == JOY_PAGE_FF_ON) {
        options_set_cvar_int("g_joy_axis_ff", id == JOY_PAGE_FF_ON);
        write_captions();
        reload_player_input();
        focus_control(JOY_PAGE_FF);
        return true;
    }
    // Button ids are derived from the caption: for 230, id 210 lowers the value by 0.01 and 220
    // raises it by 0.01. The smallest caption is 230, so the unsigned subtraction cannot wrap.
    for (const fraction_row_t& row : FRACTION_ROWS)
        if (id == row.caption - ROW_LESS_OFFSET || id == row.caption - ROW_MORE_OFFSET) {
            options_step_fraction(row.cvar, id == row.caption - ROW_MORE_OFFSET
                                                ? JOY_FRACTION_STEP
                                                : -JOY_FRACTION_STEP);
            write_captions();
            reload_player_input();
            focus_control(row.caption);
            return true;
        }
    if (axis_row(id)) {
        start_axis_capture(id);
        return true;
    }
    return false;
}

bool mcontrols_joyhdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    // Tested before the page base sees the key, so that Escape ends the capture instead of
    // reaching the base's own handling.
    if (capture_target >= 0 && code == ui::NOTIFY_KEY_DOWN && data &&
        ui::key_code_of(data) == MENU_KEY_ESCAPE) {
        end_axis_capture(JOY_NO_AXIS);
        return true;
    }
    if (optionsbase_u::on_event(source, code, data))
        return true;
    if (!source)
        return false;
    if (code == ui::NOTIFY_CHANGED)
        return act(source->id);
    if (code == ui::NOTIFY_SELECTED && axis_row(source->id)) {
        focus_control(source->id);
        write_hint();
        return true;
    }
    return false;
}

void mcontrols_joyhdl_u::on_show() {
    optionsbase_u::on_show();
    write_joystick_label();
    write_captions();
    write_hint();
}

void mcontrols_joyhdl_u::on_hide() {
    save_control_settings();
}

void mcontrols_joyhdl_u::on_page_opened() {
    focus_control(JOY_PAGE_DEVICE);
    write_hint();
}

void mcontrols_joyhdl_u::on_left_right(bool right) {
    if (!axis_row(focused_control))
        press_row_button(right);
}

void mcontrols_joyhdl_u::on_up_down(bool up) {
    // The rows below the joystick's are hidden in this state, so the highlight must not move onto
    // them.
    if (selected_joystick() < 0)
        return;
    constexpr uint32_t count = sizeof FOCUS_ORDER / sizeof FOCUS_ORDER[0];
    uint32_t at = 0;
    while (at < count && FOCUS_ORDER[at] != focused_control)
        ++at;
    // A focus outside the list restarts at the first entry. Otherwise the step stops at both ends:
    // Down from 530 gives 630, and Down from 1030 stays there.
    if (at == count)
        at = 0;
    else if (up && at > 0)
        --at;
    else if (!up && at + 1 < count)
        ++at;
    focus_control(FOCUS_ORDER[at]);
    write_hint();
}

void mcontrols_joyhdl_u::on_enter() {
    if (axis_row(focused_control))
        start_axis_capture(focused_control);
}

} // namespace kelvo
