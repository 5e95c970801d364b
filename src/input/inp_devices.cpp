// The input device: its choice at the game's start, the joysticks it reports and the
// operations forwarded to it.
#include "input/input_local.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace kelvo {
namespace {

// Chooses the input device, selects up to two of its joysticks and forwards joystick calls to it.
// Callers name a joystick by its trigger number; inp_joystick_of turns that into the device's own
// index, or -1 when there is no device or no such joystick. A result of 0 or more therefore also
// proves that inp.device is set, which the forwarding functions rely on. inp.joystick holds device
// indices, not trigger numbers.
constexpr float UNSELECTED_DEAD_ZONE = 0.9f;

// All names are cleared first, so an impulse absent from the list cannot be found by name. The
// list ends at a null name, a null list leaves every impulse nameless, and numbers out of range
// are skipped.
void name_impulses(const inp_impulse_name_t* names) {
    for (inp_impulse_t& impulse : inp_impulses)
        impulse.name[0] = 0;
    for (const inp_impulse_name_t* n = names; n && n->name; ++n)
        if (n->number < INP_IMPULSE_COUNT)
            snprintf(inp_impulses[n->number].name, INP_NAME_SIZE, "%s", n->name);
}

// The first registered input device of the name that initialises.
inp_device_t* choose_device(const char* name) {
    for (uint32_t i = 0; i < hw_device_count(); ++i) {
        hw_device_t* device = hw_device_get(i);
        // The order of the tests matters: init runs only on an input device of the right name, and
        // a failed init moves the search on to the next one.
        if (device->kind == HW_DEVICE_KIND_INPUT && device->name &&
            !strcasecmp(device->name, name) && device->init())
            return static_cast<inp_device_t*>(device);
    }
    return nullptr;
}

// A joystick cvar that names no reported joystick is set back to "-1".
void check_joystick_cvar(cvar_t& cvar) {
    // The count is cast to signed so that "-1", meaning none, passes. With two joysticks 0 and 1
    // are kept and 2 is set back.
    if (cvar.get_int() >= int32_t(inp.joystick_count))
        cvar.set("-1");
}

// Events of an unselected joystick no longer reach the hat triggers, so a direction held during a
// change of selection would stay down.
void reset_hat_triggers() {
    for (uint32_t i = 0; i < 4; ++i) {
        inp_trigger_release(inp_triggers[INP_TRIGGER_JOY1_HAT + i]);
        inp_trigger_release(inp_triggers[INP_TRIGGER_JOY2_HAT + i]);
    }
}

// The selected joystick's device number when the device has it.
int32_t existing(int32_t joystick) {
    return inp.device && joystick >= 0 && uint32_t(joystick) < inp.device->joystick_count()
               ? joystick
               : -1;
}

} // namespace

// Turns "1" into INP_TRIGGER_JOYSTICK + 1; a number outside the joystick range gives -1.
int32_t inp_joystick_trigger_of(const char* text) {
    const long n = strtol(text, nullptr, 0);
    return n >= 0 && n < long(INP_JOYSTICKS) ? int32_t(INP_TRIGGER_JOYSTICK + n) : -1;
}

int32_t inp_joystick_of(uint32_t joystick) {
    // The lower bound is tested before the subtraction, which is unsigned and would wrap.
    if (!inp.device || joystick < INP_TRIGGER_JOYSTICK)
        return -1;
    const uint32_t n = joystick - INP_TRIGGER_JOYSTICK;
    return n < inp.joystick_count ? int32_t(n) : -1;
}

bool inp_init_devices(const inp_impulse_name_t* names) {
    name_impulses(names);

    const char* wanted = i_device.get_string();
    if (!strcasecmp(wanted, "dinput")) {
        msg_error("[inp] Fix your configuration file - 'dinput' is no longer valid value for "
                  "i_device variable. Use 'di8' instead.");
        // Only the local choice changes; the cvar keeps its old text.
        wanted = "di8";
    }
    inp.device = choose_device(wanted);
    // An empty name or "os" ends without a device silently. Input then goes on with a null
    // inp.device.
    if (!inp.device && wanted[0] && strcasecmp(wanted, "os") != 0)
        msg_info("[inp] Input device '%s' not found, falling back to legacy support.", wanted);

    // Centred here as well because the capture below is only marked pending while input is
    // inactive.
    inp_center_cursor();
    inp_set_mouse_capture(true);

    inp.joystick_count = inp.device ? inp.device->joystick_count() : 0;
    // Capped because each joystick has a trigger record and the loop below writes one for each.
    if (inp.joystick_count > INP_JOYSTICKS)
        inp.joystick_count = INP_JOYSTICKS;
    for (uint32_t i = 0; i < inp.joystick_count; ++i) {
        inp_trigger_t& record = inp_triggers[INP_TRIGGER_JOYSTICK + i];
        record.feedback_kinds = inp.device->feedback_kinds(i);
        string_heap_t product;
        if (inp.device->joystick_name(product, i))
            snprintf(record.description, sizeof record.description, "%s", product.c_str());
    }

    // These checks need the joystick count set above.
    check_joystick_cvar(i_joystick1);
    check_joystick_cvar(i_joystick2);
    inp_select_joysticks(inp_joystick_trigger_of(i_joystick1.get_string()),
                         inp_joystick_trigger_of(i_joystick2.get_string()));
    return true;
}

void inp_select_joysticks(int32_t first, int32_t second) {
    // The old selection gets the wide dead zone before the new one gets 0, so a joystick in both
    // ends at 0.
    for (int32_t selected : inp.joystick)
        if (existing(selected) >= 0)
            inp.device->set_dead_zone(uint32_t(selected), UNSELECTED_DEAD_ZONE, -1, false);
    const int32_t wanted[2] = {first, second};
    for (uint32_t i = 0; i < 2; ++i) {
        // Trigger numbers become device indices. A wanted value of -1 turns negative here and is
        // stored as -1, for none.
        const int32_t n = wanted[i] - int32_t(INP_TRIGGER_JOYSTICK);
        inp.joystick[i] = n >= 0 && n < int32_t(INP_JOYSTICKS) ? n : -1;
    }
    reset_hat_triggers();
    for (int32_t selected : inp.joystick)
        if (existing(selected) >= 0)
            inp.device->set_dead_zone(uint32_t(selected), 0.0f, -1, false);
}

uint32_t inp_get_joystick_count() {
    return inp.joystick_count;
}

bool inp_get_joystick_name(mstring_t& text, uint32_t joystick) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 && inp.device->joystick_name(text, uint32_t(n));
}

bool inp_get_joystick_axis_name(mstring_t& text, uint32_t joystick, int32_t axis) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 && inp.device->axis_name(text, uint32_t(n), axis);
}

bool inp_set_joystick_deadzone(uint32_t joystick, float dead_zone, int32_t axis) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 && inp.device->set_dead_zone(uint32_t(n), dead_zone, axis, true);
}

// Returns -1 when the joystick is unknown; otherwise the device's result is passed back unchanged.
int32_t inp_create_force_feedback(uint32_t joystick, uint32_t kind) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 ? inp.device->create_effect(uint32_t(n), kind) : -1;
}

void inp_release_force_feedback(uint32_t joystick, int32_t slot) {
    const int32_t n = inp_joystick_of(joystick);
    if (n >= 0)
        inp.device->release_effect(uint32_t(n), slot);
}

bool inp_set_force_feedback(uint32_t joystick, int32_t slot, const inp_feedback_params_t& params) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 && inp.device->set_effect(uint32_t(n), slot, params);
}

bool inp_start_force_feedback(uint32_t joystick, int32_t slot, uint32_t iterations, bool solo) {
    const int32_t n = inp_joystick_of(joystick);
    return n >= 0 && inp.device->start_effect(uint32_t(n), slot, iterations, solo);
}

} // namespace kelvo
