// The window procedure's input services: window messages become input events while no input
// device is in use.
#include "input/input_local.h"
#include "kernel/window/oswindow_services.h"

#include <cstring>

namespace kelvo {
namespace {

ievent_t event_of(const inp_event_t& w) {
    ievent_t e{w.kind, w.modifiers, 0, 0, 0, 0, 0};
    switch (w.kind) {
    case INP_EVENT_KEY_UP:
    case INP_EVENT_KEY_DOWN:
        e.a = w.key;
        e.b = w.repeat;
        memcpy(&e.c, w.text, sizeof e.c);
        break;
    case INP_EVENT_BUTTON_UP:
    case INP_EVENT_BUTTON_DOWN:
        e.a = w.button;
        break;
    case INP_EVENT_MOUSE_ABSOLUTE:
        e = ievent_cursor(w.x, w.y, w.normal_x, w.normal_y);
        break;
    case INP_EVENT_MOUSE_RELATIVE:
        e = ievent_motion(w.x, w.y);
        break;
    case INP_EVENT_WHEEL_UP:
    case INP_EVENT_WHEEL_DOWN:
        break;
    }
    e.modifiers = w.modifiers;
    return e;
}

void post_window_event(const inp_event_t* event) {
    inp_post_event(event_of(*event));
}

bool window_input() {
    return inp.device == nullptr;
}

oswindow_services_t window_services;
const oswindow_services_t* services_before = nullptr;

} // namespace

// The sound core fills its own entries of the same table: the entries of the table in place
// are kept.
void inp_install_window_services() {
    if (services_before)
        return;
    services_before = &oswindow_services();
    window_services = *services_before;
    window_services.inp_is_active = inp_is_active;
    window_services.inp_set_active = inp_set_active;
    window_services.inp_post_event = post_window_event;
    window_services.inp_mouse_captured = inp_get_mouse_capture;
    window_services.inp_legacy_window_input = window_input;
    window_services.inp_reset_triggers = inp_clear_impulses;
    oswindow_set_services(&window_services);
}

void inp_remove_window_services() {
    if (!services_before)
        return;
    if (&oswindow_services() == &window_services)
        oswindow_set_services(services_before);
    services_before = nullptr;
}

} // namespace kelvo
