// Window slots, creation and destruction, showing, cursor capture and centring, focus.
#include "kernel/assert.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow_local.h"

#include <cstdlib>

namespace kelvo {

oswindow_manager_t oswindow_man;

namespace {

// Only ever counts up here, so a waiting loop compares it with the value it read at its own start
// rather than with zero.
uint32_t quit_requests = 0;

plat_window_host_t& host() {
    return *plat_window_host();
}

// Null is resolved afresh on every call. A capture and its release that both pass null reach the
// same window only if the focus window has not changed in between.
oswindow_t* resolve(oswindow_t* window) {
    return window ? window : oswindow_man.focus_window;
}

// The bit follows from the slot's position in the array, so the pointer must point into
// oswindow_man.slots: the third slot gives 1 << 2 = 4.
uint32_t slot_bit(const oswindow_t* window) {
    return 1u << (window - oswindow_man.slots);
}

// Clearing the bit makes the slot available again at once. A pointer kept beyond this names
// whatever window takes the slot next.
void free_slot(oswindow_t* window) {
    window->title.assign("");
    window->handle = nullptr;
    oswindow_man.used_mask &= ~slot_bit(window);
}

void hide_window(oswindow_t* window) {
    if (window->type == OSWINDOW_PLACEHOLDER)
        host().show(window->handle, PLAT_SHOW_MINIMISED);
    host().hide(window->handle);
}

bool create_host_window(oswindow_t* window, const char* title, uint32_t width, uint32_t height,
                        bool fullscreen) {
    window->client_width = width;
    window->client_height = height;
    window->fullscreen = fullscreen;

    plat_window_desc_t desc;
    desc.title = title;
    desc.width = width;
    desc.height = height;
    desc.user = window;
    if (fullscreen) {
        // This hide is paired with one show, either in the failure branch below or in
        // oswindow_destroy, which tells from the fullscreen field that it is due.
        host().cursor_show(false);
        desc.popup = true;
    } else {
        uint32_t screen_width = 0;
        uint32_t screen_height = 0;
        if (host().screen_size(&screen_width, &screen_height)) {
            // The signed casts let a window larger than the screen get a negative origin: 800 -
            // 1000 gives -100, where unsigned arithmetic would wrap. If the screen size is
            // unknown, the descriptor's default position stays.
            desc.x = (int32_t(screen_width) - int32_t(width)) / 2;
            desc.y = (int32_t(screen_height) - int32_t(height)) / 2;
        }
    }
    // The slot's handle stays null until create returns, although the host already holds the slot
    // pointer through desc.user.
    window->handle = host().create(desc);
    if (!window->handle) {
        // The cursor hidden for the full-screen window would otherwise stay hidden.
        if (fullscreen)
            host().cursor_show(true);
        msg_error("[sys] Window creation failed.");
        return false;
    }
    window->title.assign(title);

    // oswindow_man.main_window is still null while these messages are handled, because
    // oswindow_create_main assigns it only after the whole creation has returned.
    if (window->type == OSWINDOW_MAIN) {
        for (int i = 0; i < 2; ++i) {
            host().show(window->handle, PLAT_SHOW_MINIMISED);
            host().hide(window->handle);
            oswindow_pump_messages();
        }
    }
    return true;
}

} // namespace

// The slot counts as used from here on, before any host window exists, so a caller whose creation
// fails must free it again. Every field is reset because a slot keeps values from its previous
// window.
oswindow_t* construct_oswindow(oswindow_type_t type) {
    for (uint32_t i = 0; i < OSWINDOW_SLOTS; ++i) {
        if (oswindow_man.used_mask & (1u << i))
            continue;
        oswindow_man.used_mask |= 1u << i;
        oswindow_t* window = &oswindow_man.slots[i];
        window->title.assign("");
        window->handle = nullptr;
        window->saved_cursor_x = window->saved_cursor_y = 0;
        window->capture_count = 0;
        window->client_width = window->client_height = 0;
        window->fullscreen = 0;
        window->type = type;
        return window;
    }
    K_FATAL("[sys] Can not create more windows - already 8 windows exist.");
}

oswindow_t* oswindow_create(oswindow_type_t type, const char* title, uint32_t width,
                            uint32_t height, bool fullscreen) {
    oswindow_t* window = construct_oswindow(type);
    // The main window cannot borrow a title this way, as main_window is not yet set while it is
    // being created; oswindow_create_main therefore passes its own default.
    const char* text = title && *title            ? title
                       : oswindow_man.main_window ? oswindow_man.main_window->title.c_str()
                                                  : "";
    if (!create_host_window(window, text, width, height, fullscreen)) {
        free_slot(window);
        return nullptr;
    }
    // The newest render window takes the focus role from an earlier one, and only after its host
    // window exists, so a failed creation leaves the previous focus window in place.
    if (oswindow_is_render(window))
        oswindow_man.focus_window = window;
    return window;
}

bool oswindow_create_main(const char* title, const char* module_name, uint32_t icon_id) {
    // A failed registration is only logged. Creation is still tried, and its outcome alone decides
    // the answer.
    if (!host().class_register(module_name ? module_name : "", icon_id))
        msg_error("[sys] Window class registration failed.");
    oswindow_man.main_window =
        oswindow_create(OSWINDOW_MAIN, title && *title ? title : "Kelvo3d", 1, 1, false);
    return oswindow_man.main_window != nullptr;
}

void oswindow_destroy(oswindow_t* window) {
    window = resolve(window);
    // The used bit makes a second destroy of the same slot do nothing, as long as no new window
    // has taken it.
    if (!window || !(oswindow_man.used_mask & slot_bit(window)))
        return;
    // The focus role does not pass to another render window. Until one is created, calls with a
    // null window find nothing.
    if (window == oswindow_man.focus_window)
        oswindow_man.focus_window = nullptr;
    if (window == oswindow_man.main_window)
        oswindow_man.main_window = nullptr;
    // Captures are released while the handle still exists, because the last release passes it to
    // the host. With three captures open, two rounds only count down and the third restores the
    // cursor.
    while (window->capture_count)
        oswindow_release_cursor(window);
    if (window->fullscreen)
        host().cursor_show(true);
    host().destroy(window->handle);
    // The slot is freed last, so it cannot be handed out again while the host is still destroying
    // its window.
    free_slot(window);
}

void oswindow_shutdown() {
    // Destroying inside the loop is fine because the slots are a fixed array and nothing moves.
    // The class is unregistered only after the last window is gone.
    for (oswindow_t& window : oswindow_man.slots)
        if (oswindow_man.used_mask & slot_bit(&window) && &window != oswindow_man.main_window)
            oswindow_destroy(&window);
    if (oswindow_man.main_window)
        oswindow_destroy(oswindow_man.main_window);
    host().class_unregister();
}

oswindow_t* oswindow_find_by_type(oswindow_type_t type) {
    for (oswindow_t& window : oswindow_man.slots) {
        if (!(oswindow_man.used_mask & slot_bit(&window)))
            continue;
        // A render type matches either render type, so a search for type 3 returns a type 2 window
        // if that sits in the lower slot.
        if (window.type == type ||
            (oswindow_is_render(&window) &&
             (type == OSWINDOW_RENDER_FRONT || type == OSWINDOW_RENDER_ACTIVE)))
            return &window;
    }
    return nullptr;
}

plat_window_t* oswindow_get_handle(oswindow_t* window) {
    window = resolve(window);
    return window ? window->handle : nullptr;
}

void oswindow_show(oswindow_t* window) {
    window = resolve(window);
    if (!window)
        return;
    host().show(window->handle, window->type == OSWINDOW_PLACEHOLDER
                                    ? PLAT_SHOW_MINIMISED_NO_ACTIVATE
                                    : PLAT_SHOW_NORMAL);
}

void oswindow_hide(oswindow_t* window) {
    window = resolve(window);
    if (window)
        hide_window(window);
}

void oswindow_get_client_size(oswindow_t* window, uint32_t* width, uint32_t* height) {
    // Both outputs are written in every case, so neither pointer may be null.
    window = resolve(window);
    *width = window ? window->client_width : 0;
    *height = window ? window->client_height : 0;
}

void oswindow_capture_cursor(oswindow_t* window) {
    window = resolve(window);
    // The count rises even when the call returns here, so each nested capture needs its own
    // release.
    if (!window || window->capture_count++ != 0)
        return;
    host().mouse_capture(window->handle, true);
    host().cursor_get(&window->saved_cursor_x, &window->saved_cursor_y);
    host().cursor_show(false);
    int32_t left = 0;
    int32_t top = 0;
    host().client_origin(window->handle, &left, &top);
    // The host reports screen coordinates while the shared cursor is relative to the client area:
    // a cursor at x = 700 over a client origin of 100 is stored as 600.
    oswindow_man.cursor_x = window->saved_cursor_x - left;
    oswindow_man.cursor_y = window->saved_cursor_y - top;
}

void oswindow_release_cursor(oswindow_t* window) {
    window = resolve(window);
    // The zero test comes before the decrement, which would otherwise wrap the unsigned count to a
    // huge value.
    if (!window || window->capture_count == 0 || --window->capture_count != 0)
        return;
    // The position is restored before this call's show request, so the cursor does not appear at
    // the captured position first.
    host().cursor_set(window->saved_cursor_x, window->saved_cursor_y);
    host().mouse_capture(window->handle, false);
    host().cursor_show(true);
}

void oswindow_center_cursor(oswindow_t* window) {
    window = resolve(window);
    if (!window)
        return;
    // The shared position is kept in client coordinates, and the origin is added only for the
    // host. A 1280 x 720 client at (100, 50) stores (640, 360) and sets the cursor to (740, 410).
    oswindow_man.cursor_x = int32_t(window->client_width / 2);
    oswindow_man.cursor_y = int32_t(window->client_height / 2);
    int32_t left = 0;
    int32_t top = 0;
    host().client_origin(window->handle, &left, &top);
    host().cursor_set(left + oswindow_man.cursor_x, top + oswindow_man.cursor_y);
}

void oswindow_recenter_if_astray(oswindow_t* window) {
    window = resolve(window);
    if (!window)
        return;
    // Works on the tracked position without asking the host, so it is only as current as the last
    // update of cursor_x and cursor_y. With a width of 1280 the centre is 640 and the limit 320: x
    // = 960 is left alone, 961 is centred.
    const int32_t off_x = std::abs(oswindow_man.cursor_x - int32_t(window->client_width / 2));
    const int32_t off_y = std::abs(oswindow_man.cursor_y - int32_t(window->client_height / 2));
    if (off_x > int32_t(window->client_width / 4) || off_y > int32_t(window->client_height / 4))
        oswindow_center_cursor(window);
}

void oswindow_bring_to_front(oswindow_t* window) {
    window = resolve(window);
    if (!window || !oswindow_is_render(window))
        return;
    if (host().is_minimised(window->handle))
        host().show(window->handle, PLAT_SHOW_MAXIMISED);
    host().show(window->handle, PLAT_SHOW_NORMAL);
    host().raise(window->handle);
}

void oswindow_focus(oswindow_t* window) {
    window = resolve(window);
    if (!window)
        return;
    if (window->type == OSWINDOW_RENDER_FRONT)
        oswindow_bring_to_front(window);
    else if (window->type == OSWINDOW_RENDER_ACTIVE)
        host().raise(window->handle);
    // The main window is hidden whatever the type of the window given, but not when there was no
    // window to resolve.
    if (oswindow_man.main_window)
        hide_window(oswindow_man.main_window);
}

void oswindow_activate_main() {
    // Null stands for the focus window. Without one this call does nothing, yet the main window is
    // still hidden and the messages are still pumped.
    oswindow_bring_to_front(nullptr);
    if (oswindow_man.main_window)
        hide_window(oswindow_man.main_window);
    oswindow_pump_messages();
}

bool oswin_is_app_active() {
    return oswindow_man.app_active != 0;
}

void oswin_set_app_active(bool active) {
    oswindow_man.app_active = active;
}

void oswin_set_display_power(bool on) {
    // Only records the state; no host call is made here.
    oswindow_man.display_power = on;
}

void oswin_set_mode_change(bool changing) {
    oswindow_man.mode_change = changing;
}

bool oswin_is_mode_change() {
    return oswindow_man.mode_change != 0;
}

void oswindow_post_quit() {
    // Counted as well as posted, so that a loop which does not run the command queue can still
    // notice the request.
    ++quit_requests;
    cmd_post("quit", CMD_NOW);
}

uint32_t oswindow_quit_requests() {
    return quit_requests;
}

} // namespace kelvo
