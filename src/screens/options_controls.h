// What the keyboard and joystick option pages share: the table of the thirteen driving actions
// the keyboard page rebinds, the rows that show their bindings (also shown by the mission
// selection's preview), the joystick the player has chosen, and saving the bindings.
//
// Row i of the key table: label 3500 + i, the binding with id 1 in button 3000 + i, the one with
// id 2 in button 2000 + i (right of the first).
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

struct inp_trigger_t;

namespace ui {
class window_u;
}

inline constexpr uint32_t KEY_ROW_COUNT = 13;
inline constexpr uint32_t KEY_ROW_LABEL = 3500;
inline constexpr uint32_t KEY_ROW_FIRST = 3000;
inline constexpr uint32_t KEY_ROW_SECOND = 2000;
// The binding ids of the two columns.
inline constexpr int32_t KEY_ID_FIRST = 1;
inline constexpr int32_t KEY_ID_SECOND = 2;
// What a column shows for an action that has no trigger of that id.
inline constexpr const char KEY_NOT_BOUND[] = "@@ui_na@@";

// One action: its label text, its impulse number, or -1 and the console command it runs.
struct key_row_t {
    const char* label;
    int32_t impulse;
    const char* command;
};
extern const key_row_t KEY_ROWS[KEY_ROW_COUNT];

// The joystick of "i_joystick1": its index 0 ... INP_JOYSTICKS - 1, or -1 for keyboard only
// (also for an index that names no joystick trigger of the input core).
int32_t selected_joystick();
// Its trigger number (323 + index); 0 when none is selected.
uint32_t selected_joystick_trigger();

// The row and column of a binding button: row 0 ... 12, first = its id is 3000 + row. False for
// any other id.
bool key_row_of(uint32_t id, uint32_t& row, bool& first);
// Steering left and right come from the joystick while one is selected: their binding buttons
// (3000, 3001, 2000, 2001) are locked then.
bool key_row_locked(uint32_t id);

// The label of the first trigger bound to the row's action with that binding id, or
// KEY_NOT_BOUND; "---" for the steering rows while a joystick is selected.
std::string key_binding_text(uint32_t row, int32_t binding_id);
// A text longer than 7 characters is laid out one blank-separated word per line.
std::string key_binding_lines(const std::string& text);
// Every row of the window whose three controls exist: the label and both binding buttons.
void fill_key_binding_rows(ui::window_u* window);

// The trigger carries a console command that no row of the key table holds (the console, the
// bug report, pause): a row that took the trigger would take the command from the player, who
// could not bind it anew on these pages.
bool key_trigger_reserved(const inp_trigger_t* trigger);

// The row's action gets the trigger with that binding id: every trigger bound to the action with
// that id loses it, the trigger's binding of the other kind (command or impulse) is cleared, and
// it is bound to the action. Triggers bound with the other id stay. False, with nothing changed,
// for a row outside the table, a null trigger or a reserved one.
bool assign_key_binding(uint32_t row, int32_t binding_id, inp_trigger_t* trigger);

// The trigger number a UI notification names while a key is captured: a key down's scan code;
// a mouse or joystick button down's lowest button (mouse1 ... mouse8, js_b1 ... js_b13); a hat
// event's direction, the last of left, right, up and down that is set. -1 for anything else, a
// mask without a button included.
int32_t capture_trigger_of(uint32_t code, const void* data);

// The bindings go into the user set and "/home/controls.def" ("[inp] Cannot save '%s'" when
// that fails), then the archived cvars into the configuration file.
void save_control_settings();

} // namespace kelvo
