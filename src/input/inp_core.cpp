// The input core's state, start-up, activation and mouse capture, and its readers.
#include "input/input_local.h"
#include "kernel/process/process.h"
#include "kernel/startup/startup_input.h"
#include "kernel/window/oswindow.h"

#include <cstdlib>
#include <strings.h>

namespace kelvo {

// Holds the state shared by the whole input core and takes it through start-up, activation,
// suspension and shutdown. Posted events wait in a queue until the input process runs inp_tick,
// which turns them into trigger and impulse values that the readers at the end return. Activation
// and mouse capture are separate flags: the system cursor is captured only while both are set, and
// a capture change made while inactive is held back until the next activation call. inp_init has
// to run before the rest, since it resets the state and the triggers.
inp_state_t inp;

namespace {

// "m_sensitivity" takes effect only once it is assigned: until then the factor stays at
// INP_DEFAULT_SENSITIVITY.
bool on_sensitivity(cvar_t*, const char* text) {
    inp.sensitivity = strtof(text, nullptr);
    return true;
}

// With a count of 0 the next motion is averaged with nothing, (dx + old * 0) / 1 = dx, so motion
// from before the change does not leak into the filter.
bool on_filter(cvar_t*, const char*) {
    inp.filter_count = 0;
    return true;
}

// Both joystick cvars: the new text of the one being set, the current text of the other.
bool on_joystick(cvar_t* cvar, const char* text) {
    const char* first = cvar == &i_joystick1 ? text : i_joystick1.get_string();
    const char* second = cvar == &i_joystick2 ? text : i_joystick2.get_string();
    inp_select_joysticks(inp_joystick_trigger_of(first), inp_joystick_trigger_of(second));
    return true;
}

} // namespace

cvar_t m_sensitivity("m_sensitivity", "0.33", CVAR_FLOAT, CVAR_ARCHIVE, on_sensitivity);
cvar_t m_invert("m_invert", "0", CVAR_INT, CVAR_ARCHIVE);
cvar_t m_filter("m_filter", "0", CVAR_INT, CVAR_ARCHIVE, on_filter);
cvar_t i_device("i_device", "di8", CVAR_STRING, CVAR_ARCHIVE);
cvar_t i_joystick1("i_joystick1", "-1", CVAR_INT, CVAR_ARCHIVE, on_joystick);
cvar_t i_joystick2("i_joystick2", "-1", CVAR_INT, CVAR_ARCHIVE, on_joystick);

namespace {

// Kept for the option pages and the configuration file; nothing in the core reads them.
cvar_t i_feedback("i_feedback", "1", CVAR_INT, CVAR_ARCHIVE);
cvar_t i_deadzone("i_deadzone", "0.0", CVAR_FLOAT, CVAR_ARCHIVE);
cvar_t i_force_gain("i_force_gain", "1.0", CVAR_FLOAT, CVAR_ARCHIVE);

cvar_t* const input_cvars[] = {&m_sensitivity, &m_invert,   &m_filter,   &i_device,
                               &i_joystick1,   &i_joystick2, &i_feedback, &i_deadzone,
                               &i_force_gain};

struct inp_proc_t;
inp_proc_t* input_process = nullptr;

// "__inp_proc": the tick while running; after a stop request it shuts the device down and
// lets the process finish.
struct inp_proc_t : vprocess_t {
    inp_proc_t() : vprocess_t(-1500) { set_name("__inp_proc"); }
    ~inp_proc_t() override {
        // Clearing the pointer lets inp_start_process create a new process later.
        if (input_process == this)
            input_process = nullptr;
    }
    void handler() override { inp_tick(); }
    void system() override {
        // The released flag makes the shutdown and the drop of the hold happen once, however often
        // this is called after the stop request.
        if (stop_state == VPROCESS_RUNNING || released)
            return;
        if (inp.device)
            inp.device->shutdown();
        // Activation, suspension and the tick test this pointer, so they skip the device from here
        // on.
        inp.device = nullptr;
        released = true;
        drop_hold();
    }
    bool released = false;
};

// Needed when the event queue is thrown away: a release lost with it would leave its trigger down
// until the next press and release.
void lift_held_triggers() {
    for (inp_trigger_t& t : inp_triggers) {
        t.down = 0;
        t.active = 0;
        t.suppressed = 0;
    }
}

void capture_cursor(bool captured) {
    if (captured) {
        oswindow_capture_cursor(nullptr);
        oswindow_center_cursor(nullptr);
        // Motion moves the cursor from where the system pointer is: after a new window (another
        // video mode) the old position would stand elsewhere in it.
        inp_center_cursor();
    } else {
        oswindow_release_cursor(nullptr);
    }
}

} // namespace

// Sets both forms of the position: pixels, such as 640, 360 in a 1280 by 720 window, and the
// normalised position, whose middle is 0, 0.
void inp_center_cursor() {
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    inp.cursor_x = float(width) / 2;
    inp.cursor_y = float(height) / 2;
    inp_set_cursor(0.0f, 0.0f);
}

void inp_register_cvars(int32_t phase) {
    for (cvar_t* cvar : input_cvars) {
        if (phase == 0)
            cvar_register(cvar, false);
        else if (phase == 1)
            cvar_unregister(cvar);
    }
}

void inp_init() {
    inp = inp_state_t{};
    inp_reset_triggers();
    inp_register_cvars(0);
    inp_register_commands(0);
    inp_install_window_services();
}

// The engine's start-up step for input, before graphics and sound.
void inp_start() {
    inp_init();
}

// Undoes inp_init, resetting the state last. The device pointer is only cleared here; shutting the
// device down is the work of the input process.
void inp_shutdown() {
    inp_remove_window_services();
    inp_register_commands(1);
    inp_register_cvars(1);
    inp_reset_triggers();
    inp = inp_state_t{};
}

void inp_start_process() {
    if (input_process)
        return;
    input_process = new inp_proc_t;
    vprocess_register(input_process, nullptr);
    // Until the device is shut down the process may not finish stopping.
    input_process->add_hold();
}

void inp_set_active(bool active) {
    // Worked out before the flag is overwritten. A pending capture counts as a change even when
    // the activity stays the same.
    const bool changed = inp.active != active || inp.capture_pending;
    inp.active = active;
    // Passed on even when nothing changed, unlike the cursor work below.
    if (inp.device)
        inp.device->acquire(active);
    if (changed) {
        if (inp.capture)
            capture_cursor(active);
        inp.capture_pending = false;
    }
    inp.events.clear();
    lift_held_triggers();
}

bool inp_is_active() {
    return inp.active;
}

// Returns the previous setting, so a caller can put it back later. While inactive only the wish is
// recorded, and inp_set_active applies it.
bool inp_set_mouse_capture(bool captured) {
    const bool previous = inp.capture;
    if (captured == previous)
        return previous;
    inp.capture = captured;
    if (inp.active)
        capture_cursor(captured);
    else
        inp.capture_pending = true;
    return previous;
}

bool inp_get_mouse_capture() {
    return inp.capture;
}

// Both flags are saved first because the calls below overwrite them. Capture is dropped while
// input may still be active, so that the cursor is released at once.
void inp_suspend() {
    inp.saved_active = inp.active;
    inp.saved_capture = inp.capture;
    if (inp.device)
        inp.device->suspend();
    if (inp.capture)
        inp_set_mouse_capture(false);
    inp_set_active(false);
}

// Capture is restored before activity: with input still inactive it is only marked pending, and
// inp_set_active then captures the cursor once.
bool inp_resume() {
    inp_set_mouse_capture(inp.saved_capture);
    inp_set_active(inp.saved_active);
    if (inp.device)
        inp.device->resume();
    return true;
}

// Returns false and drops the event when the queue is full. Inserting at the index equal to the
// count appends, which keeps events in order of arrival.
bool inp_post_event(const ievent_t& event) {
    if (inp.events.count() >= INP_EVENTS_PER_TICK)
        return false;
    return inp.events.prepend_copy(inp.events.count(), event) != nullptr;
}

inp_trigger_t* inp_get_trigger(uint32_t number) {
    return number < INP_TRIGGER_COUNT ? &inp_triggers[number] : nullptr;
}

inp_impulse_t* inp_get_impulse(uint32_t number) {
    return number < INP_IMPULSE_COUNT ? &inp_impulses[number] : nullptr;
}

// An empty name is refused because nameless impulses hold an empty string and the first of them
// would match. Case is ignored and the first match wins.
inp_impulse_t* inp_find_impulse(const char* name) {
    if (!name || !name[0])
        return nullptr;
    for (inp_impulse_t& impulse : inp_impulses)
        if (!strcasecmp(impulse.name, name))
            return &impulse;
    return nullptr;
}

inp_trigger_t* inp_find_trigger(const char* name) {
    if (!name || !name[0])
        return nullptr;
    for (inp_trigger_t& trigger : inp_triggers)
        if (!strcasecmp(trigger.name, name))
            return &trigger;
    return nullptr;
}

float inp_get_impulse_value(uint32_t number) {
    const inp_impulse_t* impulse = inp_get_impulse(number);
    return impulse ? impulse->value : 0.0f;
}

// Reading consumes the mark, so a second call in the same tick returns false. A mark nobody reads
// is cleared at the start of the next tick.
bool inp_impulse_fired(uint32_t number) {
    inp_impulse_t* impulse = inp_get_impulse(number);
    if (!impulse || !impulse->fired)
        return false;
    impulse->fired = 0;
    return true;
}

void inp_clear_impulses() {
    for (inp_impulse_t& impulse : inp_impulses) {
        impulse.value = 0;
        impulse.fired = 0;
    }
}

// A count rather than a switch, so nested calls balance: two disables need two enables. Bindings
// work while the count is above 0.
void inp_bindings_enable(bool enable) {
    inp.enable_count += enable ? 1 : -1;
}

void inp_get_cursor(float* x, float* y) {
    *x = inp_triggers[INP_TRIGGER_CURSOR_X].value;
    *y = inp_triggers[INP_TRIGGER_CURSOR_Y].value;
}

void inp_set_cursor(float x, float y) {
    inp_triggers[INP_TRIGGER_CURSOR_X].value = x;
    inp_triggers[INP_TRIGGER_CURSOR_Y].value = y;
}

// Hands out the events in order, then null. The pointer refers to the list itself, which the next
// inp_tick clears.
const keycode_t* inp_next_key_event() {
    if (inp.key_read >= inp.key_events.count())
        return nullptr;
    return &inp.key_events[inp.key_read++];
}

// The read position must go back with the list, or the first new events would be skipped.
void inp_clear_key_events() {
    inp.key_events.clear();
    inp.key_read = 0;
}

} // namespace kelvo
