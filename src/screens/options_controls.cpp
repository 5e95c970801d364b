/*
 * Looks up, shows and rewrites the triggers of the actions in KEY_ROWS. One lookup,
 * next_row_trigger, hides whether a row is an impulse or a console command, so both the labels and
 * the rebinding walk the triggers the same way. A captured notification becomes a trigger number
 * in capture_trigger_of, while assign_key_binding takes the trigger itself and moves it to a row
 * and column. No state is kept here: the joystick choice is read from its cvar on each call, and
 * bindings live in the input core until save_control_settings writes them out.
 */
#include "screens/options_controls.h"

#include "input/input_bind.h"
#include "kernel/msg.h"
#include "management/game_bindings.h"
#include "screens/options_base.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/unit_ptr.h"

#include <bit>
#include <cstring>
#include <strings.h>

namespace kelvo {

// A row's position is also the offset of its control ids, so moving an entry moves the action to
// other buttons. An impulse of -1 sends the row down the command path, which then needs a non-null
// command.
const key_row_t KEY_ROWS[KEY_ROW_COUNT] = {
    {"@@o_im_left@@", GAME_IMPULSE_LEFT, nullptr},
    {"@@o_im_right@@", GAME_IMPULSE_RIGHT, nullptr},
    {"@@o_im_throttle@@", GAME_IMPULSE_FORWARD, nullptr},
    {"@@o_im_back_reverse@@", GAME_IMPULSE_BACKWARD, nullptr},
    {"@@o_im_door@@", GAME_IMPULSE_DOOR, nullptr},
    {"@@o_im_lblinker@@", GAME_IMPULSE_LBLINKER, nullptr},
    {"@@o_im_rblinker@@", GAME_IMPULSE_RBLINKER, nullptr},
    {"@@o_im_4wflasher@@", GAME_IMPULSE_4WAYFLASHER, nullptr},
    {"@@o_im_lmirror@@", GAME_IMPULSE_MIRROR_LEFT, nullptr},
    {"@@o_im_rmirror@@", GAME_IMPULSE_MIRROR_RIGHT, nullptr},
    {"@@o_im_camera_toggle@@", GAME_IMPULSE_CAMERA_TOGGLE, nullptr},
    {"@@o_im_horn@@", GAME_IMPULSE_HORN, nullptr},
    {"@@o_im_screenshot@@", -1, "screenshot"},
};

namespace {

// What the steering rows show while the joystick steers.
constexpr char STEERING_FROM_JOYSTICK[] = "---";
// Longer binding labels are laid out one word per line.
constexpr size_t KEY_LABEL_ONE_LINE = 7;
// Appended after every word, the last one included.
constexpr char KEY_LABEL_LINE_END[] = "<br offset=-3>";

bool steering_row(uint32_t row) {
    return KEY_ROWS[row].impulse == GAME_IMPULSE_LEFT ||
           KEY_ROWS[row].impulse == GAME_IMPULSE_RIGHT;
}

// The next trigger after `after` bound to the row's action, whatever its binding id.
inp_trigger_t* next_row_trigger(const key_row_t& row, const inp_trigger_t* after) {
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (row.impulse < 0)
        return inp_find_trigger_by_command(row.command, after);
    const inp_impulse_t* impulse = inp_get_impulse(uint32_t(row.impulse));
    return impulse ? inp_find_trigger_by_impulse(impulse, after) : nullptr;
}

// The lowest set bit's index plus base, when it is below base + count; else -1.
int32_t lowest_button(uint32_t mask, uint32_t base, uint32_t count) {
    // An empty mask has no lowest bit; countr_zero would answer 32 for it.
    if (mask == 0)
        return -1;
    const uint32_t index = uint32_t(std::countr_zero(mask));
    // Mask 6 has its lowest bit at index 1 and gives base + 1. Higher bits are not tried when the
    // lowest one is out of range.
    return index < count ? int32_t(base + index) : -1;
}

} // namespace

int32_t selected_joystick() {
    const int32_t index = options_cvar_int("i_joystick1", -1);
    return index >= 0 && index < int32_t(INP_JOYSTICKS) ? index : -1;
}

uint32_t selected_joystick_trigger() {
    const int32_t index = selected_joystick();
    return index < 0 ? 0 : INP_TRIGGER_JOYSTICK + uint32_t(index);
}

bool key_row_of(uint32_t id, uint32_t& row, bool& first) {
    // Half-open ranges: 3012 is row 12 of the first column, 3013 belongs to no row. On false the
    // outputs keep their old values.
    for (const uint32_t column : {KEY_ROW_FIRST, KEY_ROW_SECOND})
        if (id >= column && id < column + KEY_ROW_COUNT) {
            row = id - column;
            first = column == KEY_ROW_FIRST;
            return true;
        }
    return false;
}

bool key_row_locked(uint32_t id) {
    uint32_t row = 0;
    bool first = false;
    // key_row_of has to come first, because steering_row indexes the table with the row it fills
    // in.
    return key_row_of(id, row, first) && steering_row(row) && selected_joystick() >= 0;
}

std::string key_binding_text(uint32_t row, int32_t binding_id) {
    if (row >= KEY_ROW_COUNT)
        return KEY_NOT_BOUND;
    // The keys bound to steering are only hidden behind the placeholder; they stay bound and show
    // again once no joystick is selected.
    if (steering_row(row) && selected_joystick() >= 0)
        return STEERING_FROM_JOYSTICK;
    for (const inp_trigger_t* t = next_row_trigger(KEY_ROWS[row], nullptr); t;
         t = next_row_trigger(KEY_ROWS[row], t))
        if (t->id == binding_id)
            return t->description;
    return KEY_NOT_BOUND;
}

// "Left Shift" has 10 characters and becomes "Left<br offset=-3>Shift<br offset=-3>"; "Page Up"
// has exactly 7 and stays as it is.
std::string key_binding_lines(const std::string& text) {
    if (text.size() <= KEY_LABEL_ONE_LINE)
        return text;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        // After the last word find gives npos, the largest size_t, and min turns that into the end
        // of the text.
        const size_t end = std::min(text.find(' ', start), text.size());
        out.append(text, start, end - start).append(KEY_LABEL_LINE_END);
        at = end;
    }
    return out;
}

void fill_key_binding_rows(ui::window_u* window) {
    if (!window)
        return;
    for (uint32_t row = 0; row < KEY_ROW_COUNT; ++row) {
        auto* label = live_as<ui::text_common_u>(window->find_view(KEY_ROW_LABEL + row, true));
        auto* first = live_as<ui::button_common_u>(window->find_view(KEY_ROW_FIRST + row, true));
        auto* second = live_as<ui::button_common_u>(window->find_view(KEY_ROW_SECOND + row, true));
        // A row is filled completely or not at all, so a window may carry just some of the rows.
        if (!label || !first || !second)
            continue;
        label->value = KEY_ROWS[row].label;
        label->on_change(ui::CHANGE_CONTENT);
        first->set_values(key_binding_lines(key_binding_text(row, KEY_ID_FIRST)).c_str(), "");
        second->set_values(key_binding_lines(key_binding_text(row, KEY_ID_SECOND)).c_str(), "");
    }
}

bool key_trigger_reserved(const inp_trigger_t* trigger) {
    const char* command = trigger ? trigger->command.c_str() : "";
    if (!command[0])
        return false;
    // Impulse rows have a null command, which strcasecmp must not get. Case is ignored, so
    // "Screenshot" still counts as the table's own command.
    for (const key_row_t& row : KEY_ROWS)
        if (row.command && strcasecmp(row.command, command) == 0)
            return false;
    return true;
}

bool assign_key_binding(uint32_t row, int32_t binding_id, inp_trigger_t* trigger) {
    if (row >= KEY_ROW_COUNT || !trigger || key_trigger_reserved(trigger))
        return false;
    const key_row_t& action = KEY_ROWS[row];
    inp_trigger_t* next = nullptr;
    for (inp_trigger_t* t = next_row_trigger(action, nullptr); t; t = next) {
        // The successor is fetched while t is still bound to the action; once unbound, t no longer
        // belongs to the list being walked.
        next = next_row_trigger(action, t);
        if (t->id != binding_id)
            continue;
        if (action.impulse < 0)
            inp_trigger_bind_command(t, nullptr, false, t->id);
        else
            inp_trigger_bind_impulse(t, nullptr, t->id);
    }
    // Old holders were released first, so a trigger that already had this action and id loses it
    // above and gets it back here.
    if (action.impulse < 0) {
        inp_trigger_bind_impulse(trigger, nullptr, binding_id);
        inp_trigger_bind_command(trigger, action.command, false, binding_id);
    } else {
        inp_trigger_bind_command(trigger, nullptr, false, binding_id);
        inp_trigger_bind_impulse(trigger, inp_get_impulse(uint32_t(action.impulse)), binding_id);
    }
    return true;
}

int32_t capture_trigger_of(uint32_t code, const void* data) {
    if (!data)
        return -1;
    switch (code) {
    case ui::NOTIFY_KEY_DOWN:
        return ui::key_code_of(data);
    case ui::NOTIFY_MOUSE_DOWN: {
        // The decltype names the type of the event's mouse member without needing a name for it.
        const auto* mouse = static_cast<const decltype(ui::event_t{}.mouse)*>(data);
        return lowest_button(mouse->buttons, INP_TRIGGER_MOUSE_BUTTON, INP_MOUSE_BUTTONS);
    }
    case ui::NOTIFY_JOY_DOWN:
        return lowest_button(*static_cast<const uint32_t*>(data), INP_TRIGGER_JOY1_BUTTON,
                             INP_JOY_BUTTON_TRIGGERS);
    case ui::NOTIFY_JOY_HAT: {
        // The hat record is up, right, down, left; the directions are tried left, right, up,
        // down, and the last one set wins.
        const auto* hat = static_cast<const uint8_t*>(data);
        // Positions in the hat record, in the order of the hat triggers. With left and up both
        // held, k = 0 sets the first hat trigger and k = 2 replaces it with the third, so up is
        // captured.
        const uint32_t order[4] = {3, 1, 0, 2};
        int32_t trigger = -1;
        for (uint32_t k = 0; k < 4; ++k)
            if (hat[order[k]])
                trigger = int32_t(INP_TRIGGER_JOY1_HAT + k);
        return trigger;
    }
    default:
        return -1;
    }
}

void save_control_settings() {
    def_t* user = game_binding_set(GAME_BINDINGS_USER);
    // The tests stop at the first failure, so the file is not written when the user set could not
    // be filled. The cvars are saved either way.
    if (!user || !inp_write_bindings(user, game_binding_set(GAME_BINDINGS_DRIVE)) ||
        !save_controls_def())
        msg_error("[inp] Cannot save '%s'", INP_BINDINGS_PATH);
    options_save_config();
}

} // namespace kelvo
