/*
 * Runs the UI as one process: it keeps the window lists, turns input into events and updates and
 * draws the windows. input() fills the event ring from the cursor and the key queue, then empties
 * it through dispatch_events() and deliver(), which choose windows by the modal lock, the focus
 * and the window flags. The visible list is ordered front to back, so events walk it from the
 * start while update() and render() walk it from the end. Windows and views reach the process
 * through the free manager_ functions, which do nothing or return a neutral value while there is
 * none.
 */
#include "ui/core/ui_manager.h"

#include "input/input.h"
#include "kernel/assert.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_space.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "units/unit_names.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::ui {
namespace {

// Set by the constructor and cleared by the destructor, so the free functions test it before each
// use.
process_t* the_manager = nullptr;
// The real screen size. Pointer positions are scaled to 1024 by 768 virtual units whatever it is.
uint32_t screen_w = 1024, screen_h = 768;
float screen_ratio = 4.0f / 3.0f;

using window_list_t = std::vector<link_ptr_t<window_u>>;

bool list_has(const window_list_t& list, const window_u* window) {
    for (const link_ptr_t<window_u>& l : list)
        if (l.get() == window)
            return true;
    return false;
}

// Besides the given window this sweeps out links that have gone empty, so the lists shrink as
// windows die.
void list_remove(window_list_t& list, const window_u* window) {
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [&](const link_ptr_t<window_u>& l) { return l.stored() == window || !l.get(); }),
               list.end());
}

bool window_matches(window_u* w, const char* window_class, const char* name) {
    if (!w)
        return false;
    // A null or empty class or name matches any window.
    if (window_class && *window_class && std::strcmp(window_class, w->window_class.c_str()) != 0)
        return false;
    if (name && *name && std::strcmp(name, w->window_name.c_str()) != 0)
        return false;
    return true;
}

} // namespace

process_t* manager() {
    return the_manager;
}

float screen_aspect() {
    return screen_ratio;
}
uint32_t screen_width() {
    return screen_w;
}
uint32_t screen_height() {
    return screen_h;
}

void set_screen_size(uint32_t width, uint32_t height) {
    screen_w = width;
    screen_h = height;
    // A height of zero gives a ratio of 1 instead of a division by zero; 1280 by 720 gives about
    // 1.78.
    screen_ratio = height ? float(width) / float(height) : 1.0f;
    if (the_manager)
        the_manager->screen_rect = {0.0f, float(width), float(height), 0.0f};
    ui_space().screen_width = float(width);
    ui_space().screen_height = float(height);
}

process_t::process_t() : vprocess_t(-1000) {
    set_name("__ui::process");
    the_manager = this;
}

process_t::~process_t() {
    visible_windows.clear();
    hidden_windows.clear();
    self_managed_windows.clear();
    script_windows.clear();
    for (owner_ptr_t<unit_base_t>& p : pointers)
        p.reset();
    unregister_ui_command();
    // Cleared only if it still names this process.
    if (the_manager == this)
        the_manager = nullptr;
}

void process_t::system() {
    // Stopping takes two steps: the windows go when the stop is requested, the pointer windows in
    // the state after it.
    if (stop_state == VPROCESS_STOP_REQUESTED) {
        visible_windows.clear();
        hidden_windows.clear();
        self_managed_windows.clear();
        focus_window.reset();
        modal_lock.reset();
        // The owners are moved into a local list before they are released, so code that runs while
        // a window is torn down finds script_windows empty and not half cleared.
        std::vector<owner_ptr_t<unit_base_t>> windows = std::move(script_windows);
        script_windows.clear();
        windows.clear();
        pointer_count = 0;
    } else if (stop_state == VPROCESS_STOPPING) {
        for (owner_ptr_t<unit_base_t>& p : pointers)
            p.reset();
        current_pointer = -1;
    }
}

window_u* process_t::pointer_window(int32_t index) const {
    // Any index out of range gives null, including the -1 that stands for no pointer, so callers
    // can pass current_pointer as it is.
    if (index < 0 || index >= int32_t(POINTER_SLOTS))
        return nullptr;
    unit_base_t* u = pointers[index].get();
    return unit_as<window_u>(u);
}

window_u* process_t::load_script(const char* path, const char* name, const char* window_class,
                                 uint32_t flags) {
    window_u* w = load_unit_tree(path);
    if (!w) {
        msg_error("Failed to load ui script '%s'", path);
        return nullptr;
    }
    // A window with an empty class is exempt from the one visible window per class rule in
    // show_window().
    w->window_class = window_class ? window_class : "";
    w->window_name = name ? name : "";
    w->window_flags = flags;
    // The path is listed only while init_layout() runs, so is_loading() answers true to a load
    // started from within that layout.
    loading_paths.emplace_back(path);
    w->init_layout();
    loading_paths.pop_back();
    // A self-managed window is visible at once but enters neither the visible nor the hidden list,
    // so update() and render() pass it by. Any other window waits, disabled, in the hidden list
    // until show_window() is called.
    if (flags & WINDOW_SELF_MANAGED) {
        w->set_visible(true);
        self_managed_windows.emplace_back(w);
    } else {
        w->set_enabled(false);
        hidden_windows.emplace_back(w);
    }
    return w;
}

bool process_t::is_loading(const char* path) const {
    return std::find(loading_paths.begin(), loading_paths.end(), path) != loading_paths.end();
}

void process_t::show_window(window_u* window, uint32_t show_flags) {
    if (!window || window->is_visible())
        return;
    // At most one window of a class is visible. A window that never takes the focus by itself
    // (flag 0x20, such as the bar under every menu page) accompanies the others of its class:
    // it neither hides them nor is hidden by them.
    if (window->window_class.c_str()[0] && !(window->window_flags & WINDOW_NO_FOCUS)) {
        // hide_window() edits the visible list, so the walk needs a copy.
        const window_list_t copy = visible_windows;
        for (const link_ptr_t<window_u>& l : copy)
            if (window_u* other = l.get();
                other && other != window && !(other->window_flags & WINDOW_NO_FOCUS) &&
                std::strcmp(other->window_class.c_str(), window->window_class.c_str()) == 0)
                hide_window(other);
    }
    // Taken out of both lists first, so the window cannot end up listed twice.
    list_remove(hidden_windows, window);
    list_remove(visible_windows, window);
    const uint32_t flags = window->window_flags;
    if ((flags & WINDOW_BOTTOMMOST) || (show_flags & SHOW_BOTTOM)) {
        // In front of the run of bottommost windows at the back.
        size_t at = visible_windows.size();
        // Walks forward from the back past the bottommost windows. With A, B and a bottommost X in
        // the list, the position goes from 3 to 2 and the new window lands between B and X. This
        // branch does not move the focus.
        while (at > 0) {
            window_u* w = visible_windows[at - 1].get();
            if (!w || !(w->window_flags & WINDOW_BOTTOMMOST))
                break;
            --at;
        }
        visible_windows.insert(visible_windows.begin() + ptrdiff_t(at),
                               link_ptr_t<window_u>(window));
    } else {
        // The new window goes behind the run of topmost windows at the front, even if it is
        // topmost itself. It gets the focus only when no window of that run could take it, which
        // is also the case when the run is empty.
        size_t at = 0;
        bool all_unfocusable = true;
        while (at < visible_windows.size()) {
            window_u* w = visible_windows[at].get();
            if (!w || !(w->window_flags & WINDOW_TOPMOST))
                break;
            all_unfocusable = all_unfocusable && (w->window_flags & WINDOW_NO_FOCUS);
            ++at;
        }
        visible_windows.insert(visible_windows.begin() + ptrdiff_t(at),
                               link_ptr_t<window_u>(window));
        if (all_unfocusable && !(flags & WINDOW_NO_FOCUS))
            set_focus_window(window);
    }
    // hide_window() makes the opposite call under the same flag, so WINDOW_NO_LOCK must not change
    // while the window is visible.
    if (!(flags & WINDOW_NO_LOCK))
        inp_bindings_enable(false);
    window->set_enabled(true);
    if (show_flags & SHOW_CENTERED) {
        // Centred in the virtual space, not on the real screen: a window of 400 by 300 moves to
        // 312, 234.
        const float width = window->coords_r - window->coords_l;
        const float height = window->coords_t - window->coords_b;
        window->move_to(std::floor((1024.0f - width) / 2.0f), std::floor((768.0f - height) / 2.0f));
    }
    window->set_visible(true);
    // Lies outside the range input() maps the cursor into, so its next run sees a change and
    // queues a mouse event even for a mouse at rest. The new window can then notice a pointer that
    // is already over it.
    last_mouse_x = -1.0f;
    last_mouse_y = -1.0f;
}

void process_t::hide_window(window_u* window) {
    if (!window || !window->is_visible())
        return;
    list_remove(visible_windows, window);
    // Self-managed windows stay in their own list and are not filed as hidden.
    if (!list_has(hidden_windows, window) && !(window->window_flags & WINDOW_SELF_MANAGED))
        hidden_windows.emplace_back(window);
    if (!(window->window_flags & WINDOW_NO_LOCK))
        inp_bindings_enable(true);
    window->set_visible(false);
    if (focus_window.get() == window) {
        // The focus passes to the frontmost window that accepts it, or to none. The hidden window
        // has already left the list, so it cannot be chosen again.
        window_u* next = nullptr;
        for (const link_ptr_t<window_u>& l : visible_windows)
            if (window_u* w = l.get(); w && !(w->window_flags & WINDOW_NO_FOCUS)) {
                next = w;
                break;
            }
        set_focus_window(next);
    }
}

void process_t::remove_window(window_u* window) {
    if (!window)
        return;
    if (list_has(self_managed_windows, window)) {
        list_remove(self_managed_windows, window);
        return;
    }
    // Hiding first gives back the input bindings and passes the focus on. It also files the window
    // as hidden, which is why the hidden list has to be cleaned after it.
    if (list_has(visible_windows, window))
        hide_window(window);
    list_remove(visible_windows, window);
    list_remove(hidden_windows, window);
    if (focus_window.stored() == window)
        focus_window.reset();
    if (modal_lock.stored() == window)
        modal_lock.reset();
}

void process_t::set_focus_window(window_u* window) {
    window_u* old = focus_window.get();
    if (old == window)
        return;
    // The link changes before either window is told, so a listener that asks for the focus or
    // moves it again starts from the new state. The loser hears of it before the winner.
    focus_window = window;
    if (old)
        old->notify(old, NOTIFY_UNFOCUSED, nullptr);
    if (window)
        window->notify(window, NOTIFY_FOCUSED, nullptr);
}

window_u* process_t::find_window(const char* window_class, const char* name,
                                 bool visible_only) const {
    // The hidden list is searched first, so if both lists hold a match, the hidden window is the
    // one returned.
    if (!visible_only)
        for (const link_ptr_t<window_u>& l : hidden_windows)
            if (window_matches(l.get(), window_class, name))
                return l.get();
    for (const link_ptr_t<window_u>& l : visible_windows)
        if (window_matches(l.get(), window_class, name))
            return l.get();
    return nullptr;
}

window_u* ui_find_window(const char* name, const char* window_class) {
    return the_manager
               ? the_manager->find_window(window_class ? window_class : "", name ? name : "", false)
               : nullptr;
}

void process_t::update() {
    if (stop_state != VPROCESS_RUNNING)
        return;
    // The copy keeps the walk steady when an update shows or hides windows, and a window destroyed
    // on the way turns up as an empty link and is skipped.
    const window_list_t copy = visible_windows;
    for (size_t i = copy.size(); i > 0; --i)
        if (window_u* w = copy[i - 1].get())
            w->update();
    if (window_u* p = pointer_window(current_pointer))
        p->update();
}

void process_t::render(r_context_t* context) {
    if (stop_state != VPROCESS_RUNNING || !context)
        return;
    // Drawing code fetches this through manager_render_context(); it goes back to null once the
    // frame is drawn.
    render_context = context;
    viewport_t view;
    view.left = screen_rect.left;
    view.right = screen_rect.right;
    view.top = screen_rect.top;
    view.bottom = screen_rect.bottom;
    view.depth_min = -1.0f;
    view.depth_max = 1.0f;
    context->set_viewport(view);
    gfx_view_push(view);
    context->clear(false, true, true);
    gfx_model_push_identity();
    const window_list_t copy = visible_windows;
    // Drawn from the back of the list, so the front window covers the others and the pointer
    // window, drawn after the loop, covers them all.
    for (size_t i = copy.size(); i > 0; --i)
        if (window_u* w = copy[i - 1].get())
            w->render(nullptr);
    if (window_u* p = pointer_window(current_pointer))
        p->render(nullptr);
    gfx_model_pop();
    gfx_view_pop();
    context->vertex_stream(nullptr);
    context->index_stream(nullptr);
    render_context = nullptr;
}

bool process_t::queue_event(const event_t& event) {
    // Both indices only count up: their difference is the number of waiting events and the
    // remainder picks the slot. With 70 written and 68 read, two are waiting. A full ring refuses
    // the new event and keeps the old ones.
    if (write_index - read_index >= EVENT_RING_SIZE)
        return false;
    ring[write_index % EVENT_RING_SIZE] = event;
    ++write_index;
    return true;
}

void process_t::input() {
    if (stop_state != VPROCESS_RUNNING)
        return;
    float cx = 0.0f, cy = 0.0f;
    inp_get_cursor(&cx, &cy);
    // Maps the cursor from the range -1 to 1 into virtual units: -1 gives 0, 0 gives 512 and 384,
    // 1 gives 1024 and 768.
    const float x = (cx + 1.0f) * 0.5f * 1024.0f, y = (cy + 1.0f) * 0.5f * 768.0f;
    if (x != last_mouse_x || y != last_mouse_y) {
        last_mouse_x = x;
        last_mouse_y = y;
        event_t e;
        e.type = EVENT_MOUSE;
        e.mouse.x = x;
        e.mouse.y = y;
        queue_event(e);
    }
    while (const keycode_t* k = inp_next_key_event()) {
        event_t e;
        if (k->kind == 0) {
            e.type = EVENT_KEY;
            e.key.pressed = k->down;
            e.key.code = k->key.trigger;
            e.key.modifiers = k->key.modifiers;
            e.key.character = k->key.character;
        } else if (k->kind == 1) {
            e.type = EVENT_MOUSE;
            // Button and wheel events take the position worked out at the top of this call.
            e.mouse.x = last_mouse_x;
            e.mouse.y = last_mouse_y;
            e.mouse.pressed = k->down;
            e.mouse.wheel = k->mouse.kind == 1;
            e.mouse.buttons = k->mouse.buttons;
            e.mouse.extra = uint8_t(k->mouse.modifiers);
        } else {
            e.type = EVENT_JOYSTICK;
            e.joystick.pressed = k->down;
            e.joystick.buttons = k->joystick.buttons;
            const uint8_t now[4] = {k->joystick.hat_up, k->joystick.hat_right, k->joystick.hat_down,
                                    k->joystick.hat_left};
            for (int i = 0; i < 4; ++i) {
                // Reports only the moment a direction goes down: states 0, 1, 1 in a row give 0,
                // 1, 0.
                e.joystick.hat[i] = now[i] && !previous_hat[i];
                previous_hat[i] = now[i];
            }
        }
        queue_event(e);
    }
    dispatch_events();
}

void process_t::dispatch_events() {
    while (read_index != write_index) {
        // The event is copied and its slot released before delivery, so a listener may queue
        // further events; this same loop serves them.
        event_t event = ring[read_index % EVENT_RING_SIZE];
        ++read_index;
        deliver(event);
    }
}

void process_t::deliver(event_t& event) {
    // A plain move, without button or wheel, carries the pointer window along, centred on the
    // mouse.
    if (event.type == EVENT_MOUSE && event.mouse.buttons == 0 && !event.mouse.wheel)
        if (window_u* p = pointer_window(current_pointer)) {
            const float w = p->coords_r - p->coords_l, h = p->coords_t - p->coords_b;
            p->move_to(event.mouse.x - w / 2.0f, event.mouse.y - h / 2.0f);
        }
    if (event.type == EVENT_MOUSE) {
        // The window holding the modal lock gets the mouse events alone, marked as forced. Key and
        // joystick events do not look at the lock.
        if (window_u* lock = modal_lock.get()) {
            event.forced = 1;
            lock->handle_event(event);
            return;
        }
        const window_list_t copy = visible_windows;
        bool blocked = false;
        for (const link_ptr_t<window_u>& l : copy) {
            window_u* w = l.get();
            if (!w || (w->window_flags & WINDOW_NO_FOCUS))
                continue;
            // Behind a window that is modal or has a modal view open, only event filters are still
            // asked. The walk does not stop at a consumed event, since window_u::handle_event()
            // returns at once for it.
            if (blocked && !(w->window_flags & WINDOW_EVENT_FILTER))
                continue;
            w->handle_event(event);
            if ((!w->modal_stack.empty() && w->modal_stack.front().get()) ||
                (w->window_flags & WINDOW_MODAL))
                blocked = true;
        }
        return;
    }
    const window_list_t copy = visible_windows;
    for (const link_ptr_t<window_u>& l : copy) {
        window_u* w = l.get();
        // Filters are served in list order, so one in front of the focus window can use up a key
        // before that window sees it.
        if (w && (w == focus_window.get() || (w->window_flags & WINDOW_EVENT_FILTER)))
            w->handle_event(event);
    }
}

void process_t::set_pointer(int32_t index) {
    if (index == current_pointer)
        return;
    if (window_u* old = pointer_window(current_pointer))
        old->set_visible(false);
    window_u* next = pointer_window(index);
    // An index without a window, -1 included, leaves no pointer shown.
    if (!next) {
        current_pointer = -1;
        return;
    }
    // Moved under the mouse before it becomes visible, so it does not show up at its last
    // position.
    const float w = next->coords_r - next->coords_l, h = next->coords_t - next->coords_b;
    next->move_to(last_mouse_x - w / 2.0f, last_mouse_y - h / 2.0f);
    next->set_visible(true);
    current_pointer = index;
}

bool process_t::p_insert(const char* path, uint32_t index) {
    if (index >= POINTER_SLOTS) {
        msg_error("Wrong pinter index passed to p_insert ! (%d)", int32_t(index));
        return false;
    }
    // The slot is emptied before the new script is loaded, so a failed load leaves it empty. If it
    // held the current pointer, no pointer is shown afterwards.
    p_remove(index);
    window_u* w = load_unit_tree(path);
    if (!w)
        return false;
    pointers[index] = w;
    w->init_layout();
    event_t e;
    e.type = EVENT_MOUSE;
    w->handle_event(e);
    // One past the highest slot in use; the maximum keeps it when a lower slot is filled.
    pointer_count = std::max(pointer_count, index + 1);
    return true;
}

void process_t::p_remove(uint32_t index) {
    K_ASSERT(index < POINTER_SLOTS, "Index outside array boundaries.");
    if (int32_t(index) == current_pointer) {
        if (window_u* w = pointer_window(current_pointer))
            w->set_visible(false);
        current_pointer = -1;
    }
    pointers[index].reset();
    // Steps back over every empty slot at the end: with slots 0 and 3 filled the count is 4, and
    // removing 3 brings it down to 1.
    while (pointer_count > 0 && !pointers[pointer_count - 1].get())
        --pointer_count;
}

void process_t::broadcast_recache() {
    // All lists are gathered into one copy before the first call, so a window that changes them in
    // response does not upset the walk.
    window_list_t all = visible_windows;
    all.insert(all.end(), hidden_windows.begin(), hidden_windows.end());
    all.insert(all.end(), self_managed_windows.begin(), self_managed_windows.end());
    for (const link_ptr_t<window_u>& l : all)
        if (window_u* w = l.get())
            w->invalidate(INVALIDATE_RECACHE);
    for (uint32_t i = 0; i < POINTER_SLOTS; ++i)
        if (window_u* w = pointer_window(int32_t(i)))
            w->invalidate(INVALIDATE_RECACHE);
}

void process_t::render_window_to(window_u* window, r_context_t* context, const kmt_rect_t& pixels,
                                 const vec4_t& clear_color) {
    if (!window || !context)
        return;
    // The earlier context is put back at the end, so this can be called while render() is drawing.
    r_context_t* previous = render_context;
    render_context = context;
    viewport_t view;
    view.left = pixels.left;
    view.right = pixels.right;
    view.top = pixels.top;
    view.bottom = pixels.bottom;
    view.depth_min = -1.0f;
    view.depth_max = 1.0f;
    context->set_viewport(view);
    context->clear_color(clear_color);
    context->clear(true, true, true);
    gfx_view_push(view);
    gfx_model_push_identity();
    // True when the window was hidden and is shown only for this drawing; one that was already
    // visible stays visible.
    const bool shown = !window->is_visible();
    if (shown)
        show_window(window, 0);
    window->update();
    window->render(nullptr);
    if (shown)
        hide_window(window);
    gfx_model_pop();
    gfx_view_pop();
    context->vertex_stream(nullptr);
    context->index_stream(nullptr);
    render_context = previous;
}

void manager_remove_window(window_u* window) {
    if (the_manager)
        the_manager->remove_window(window);
}

void manager_release_modal_lock(window_u* window) {
    // Ignored unless the window holds the lock, so one whose request was turned down cannot
    // release another's.
    if (the_manager && the_manager->modal_lock.stored() == window)
        the_manager->modal_lock.reset();
}

void manager_take_modal_lock(window_u* window) {
    // The first window keeps the lock until it lets go or dies; a request made in the meantime
    // changes nothing.
    if (the_manager && !the_manager->modal_lock.get())
        the_manager->modal_lock = window;
}

void manager_set_focus_window(window_u* window) {
    if (the_manager)
        the_manager->set_focus_window(window);
}

int32_t manager_current_pointer() {
    return the_manager ? the_manager->current_pointer : -1;
}

void manager_set_pointer(int32_t index) {
    if (the_manager)
        the_manager->set_pointer(index);
}

r_context_t* manager_render_context() {
    return the_manager ? the_manager->render_context : nullptr;
}

void create_manager() {
    if (the_manager)
        return;
    // Overwrites any mapping set earlier, so a program installs its own after this call.
    ui_nav_map = &nav_map_default;
    // The constructor itself puts the process into the_manager.
    process_t* p = new process_t;
    vprocess_register(p, nullptr);
    register_ui_command();
}

void init() {
    create_manager();
    unit_t* unit = unit_find_by_name("ui.template.manager");
    // The kind is checked before the cast, so a unit of another type under this name counts as not
    // found. The failure is only logged and the start goes on.
    if (unit && unit->is_kind_of(&template_manager_u::descriptor))
        load_templates(static_cast<template_manager_u*>(unit));
    else
        msg_error("Cannot find template manager unit !");
    // Comes after create_manager() because it also sets the screen rectangle of the process.
    set_screen_size(1024, 768);
    ui_space().width = 1024.0f;
    ui_space().height = 768.0f;
}

bool register_widgets(int32_t phase) {
    // Nested loads of the game module register and unregister again: the bank reports those
    // repeats itself and the module goes on.
    reg_phase_t reg(phase);
    register_widget_classes(reg);
    return true;
}

} // namespace kelvo::ui
