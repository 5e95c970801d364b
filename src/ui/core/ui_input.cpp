// Input routing: how a window chooses which of its views see an event (modal views, the view
// that holds the mouse, layers top down), how a view turns events into notifications and
// tracks the mouse, hover selection, the focus and hover links, the tab order and the modal
// stack.
#include "kernel/sys/sys.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"

#include <cmath>

namespace kelvo::ui {
namespace {

// Measured on the sys_game_time() clock from the press that starts a click series; later events of
// the series do not restart it.
constexpr double DOUBLE_CLICK_TIME = 0.33;

enum : uint16_t {
    KEY_ESCAPE = 1,
    KEY_TAB = 15,
    KEY_ENTER = 28,
    KEY_PAD_ENTER = 156,
    KEY_UP = 200,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_DOWN = 208,
};

bool is_group(const view_u* view) {
    return unit_as<group_u>(view) != nullptr;
}

// Consuming an event only clears its type, so this test is how each routing step learns that an
// earlier one used the event up.
bool alive(const event_t& event) {
    return event.type != EVENT_CONSUMED;
}

// Hands the event to the view with the forced byte given for this delivery.
void deliver(view_u* view, event_t& event, bool forced) {
    // The byte is put back after the call, so a delivery forced on one view does not make the next
    // view take the event as its own.
    const uint8_t saved = event.forced;
    event.forced = forced ? 1 : 0;
    view->handle_event(event);
    event.forced = saved;
}

// The hit rectangle: the area when set, else the drawing rectangle.
kmt_rect_t hit_rect(const view_u* view) {
    return view->has_area ? view->area() : view->coords();
}

} // namespace

// Stays null until create_manager() installs the default; nav_bits() answers 0 meanwhile.
nav_map_t ui_nav_map = nullptr;

// Enter acts on both edges, Tab on the press, the arrows and Escape on the release. Shift+Tab
// gives NAV_PREVIOUS when pressed and 0 when released.
uint32_t nav_map_default(const event_t& event) {
    if (event.type == EVENT_KEY) {
        const uint16_t code = event.key.code;
        const uint8_t modifiers = event.key.modifiers;
        // Has to come before the modifier test below, which turns every other modified key into 0.
        if (event.key.pressed && code == KEY_TAB && (modifiers & MOD_SHIFT))
            return NAV_PREVIOUS;
        if (modifiers)
            return 0;
        if (event.key.pressed) {
            if (code == KEY_TAB)
                return NAV_NEXT;
            return code == KEY_ENTER || code == KEY_PAD_ENTER ? uint32_t(NAV_ACTIVATE_DOWN) : 0u;
        }
        switch (code) {
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            return NAV_ACTIVATE_UP;
        case KEY_ESCAPE:
            return NAV_CANCEL;
        case KEY_UP:
            return NAV_UP;
        case KEY_LEFT:
            return NAV_LEFT;
        case KEY_RIGHT:
            return NAV_RIGHT;
        case KEY_DOWN:
            return NAV_DOWN;
        default:
            return 0;
        }
    }
    if (event.type == EVENT_MOUSE) {
        // Of the buttons only bit 0 activates. An event that carries another button and no wheel
        // step gives 0.
        if (event.mouse.buttons & 1)
            return event.mouse.pressed ? NAV_ACTIVATE_DOWN : NAV_ACTIVATE_UP;
        if (event.mouse.wheel)
            return event.mouse.pressed ? NAV_DOWN : NAV_UP;
    }
    return 0;
}

uint32_t nav_bits(const event_t& event) {
    return ui_nav_map ? ui_nav_map(event) : 0;
}

// ---- selection -------------------------------------------------------------------------------

void view_u::set_selected(bool on) {
    if ((selected != 0) == on)
        return;
    const uint8_t old = selected;
    selected = on ? 1 : 0;
    selection_changed(old);
}

// Runs with the new state already in place: it brings the window's focus and hover links into line
// with it, then tells the listeners.
void view_u::selection_changed(uint8_t old) {
    if (selected == old)
        return;
    window_u* w = root_window();
    // The two links name views inside a window, so a window's own selection must not touch them.
    if (w == this)
        w = nullptr;
    if (w && (view_flags & VIEW_FOCUSABLE)) {
        if (selected) {
            // A view that already holds the focus is left alone, so it is not dropped and taken
            // again.
            if (w->focus_view.get() != this) {
                w->drop_focus_view();
                w->focus_view = this;
            }
        } else if (w->focus_view.get() == this) {
            // Reached only while the link still names this view. A view deselected after another
            // one took the focus leaves the new holder in place.
            w->focus_view.reset();
            invalidate(INVALIDATE_FOCUS);
        }
    }
    // Unlike the focus, the hover link can outlive the selection: with VIEW_KEEP_HOVER the
    // deselected view stays in it and goes on receiving the window's keys, which prefer the hover
    // view.
    if (w && (view_flags & VIEW_HOVER)) {
        if (selected) {
            if (w->hover_view.get() != this) {
                w->drop_hover_view();
                w->hover_view = this;
            }
        } else if (w->hover_view.get() == this && !(view_flags & VIEW_KEEP_HOVER)) {
            w->hover_view.reset();
            invalidate(INVALIDATE_HOVER);
        }
    }
    // Sent last, so a listener that looks at the window's links finds them already updated.
    notify(this, selected ? NOTIFY_SELECTED : NOTIFY_DESELECTED, nullptr);
}

void select_view(view_u* view) {
    if (!view)
        return;
    // The window gets the manager's focus first, because key and joystick events reach a window
    // through that focus unless it is an event filter.
    if (window_u* w = view->root_window())
        manager_set_focus_window(w);
    view->set_selected(true);
}

// ---- view events -----------------------------------------------------------------------------

void view_u::navigate(event_t& event) {
    const uint32_t bits = nav_bits(event);
    if (!(bits & (NAV_NEXT | NAV_PREVIOUS)))
        return;
    // When a mapping sets both bits, next wins.
    view_u* next = (bits & NAV_NEXT) ? next_view(this) : prev_view(this);
    if (next)
        select_view(next);
    // The event is used up even when there is nowhere to go, so a Tab with no other usable view is
    // not passed on as a plain key.
    event.type = EVENT_CONSUMED;
}

// Updates the mouse state of the view and sends the notifications that follow from it. The result
// is true only while a click series is under way but not yet complete, which tells
// view_u::handle_event() to leave the selection as it is. The answers of the listeners are
// gathered in handled.
bool view_u::track_mouse(event_t& event, const kmt_rect_t& rect, int32_t double_at, bool& handled) {
    window_u* w = root_window();
    const bool self = w == this;
    const float x = event.mouse.x, y = event.mouse.y;
    const bool inside = event.forced || rect_contains(rect, x, y);
    if (!inside) {
        // A window is not put into its own capture link, so it restores the pointer and reports
        // the leave right here. A view inside a window gives up the capture instead.
        if (self) {
            if (mouse_inside) {
                // A saved pointer of -1 means that there is nothing to restore.
                if (saved_pointer >= 0) {
                    manager_set_pointer(saved_pointer);
                    saved_pointer = -1;
                }
                mouse_inside = 0;
                handled = notify(this, NOTIFY_MOUSE_LEAVE, nullptr) || handled;
            }
        } else if (mouse_inside && w && w->capture_view.get() == this) {
            w->drop_capture_view();
        }
        return false;
    }
    // Compared before the stored position is overwritten. A click without movement therefore sends
    // no move notification.
    const bool moved = x != last_mouse_x || y != last_mouse_y;
    last_mouse_x = x;
    last_mouse_y = y;
    if (!mouse_inside) {
        if (w && !self && w->capture_view.get() != this) {
            // The link is switched before the old holder is invalidated, so whatever that sets off
            // already finds this view as the holder.
            view_u* old = w->capture_view.get();
            w->capture_view = this;
            if (old)
                old->invalidate(INVALIDATE_CAPTURE);
        }
        if (pointer >= 0) {
            saved_pointer = manager_current_pointer();
            manager_set_pointer(pointer);
        }
        // The call stands left of the or, here and below, so that it is made even when an earlier
        // notification was already handled.
        handled = notify(this, NOTIFY_MOUSE_ENTER, nullptr) || handled;
        mouse_inside = 1;
    }
    if (moved)
        handled = notify(this, NOTIFY_MOUSE_MOVE, &event.mouse) || handled;
    bool partial = false;
    if (event.mouse.buttons) {
        const bool pressed = event.mouse.pressed != 0;
        handled =
            notify(this, pressed ? NOTIFY_MOUSE_DOWN : NOTIFY_MOUSE_UP, &event.mouse) || handled;
        // A press starts the series with count 1, and each further press or release with a common
        // button inside the time limit adds one. Views pass 4 for double_at and report on the
        // second release: down 1, up 2, down 3, up 4. Windows pass 3 and so report on the second
        // press.
        const double now = sys_game_time();
        const uint32_t shared = press_buttons & event.mouse.buttons;
        if (now < double(last_press_time) + DOUBLE_CLICK_TIME && shared) {
            ++press_count;
            // Narrowed to the buttons common to the whole series: a start with bits 3 followed by
            // bits 1 leaves 1.
            press_buttons = shared;
            if (press_count >= double_at) {
                last_press_time = UNSET;
                handled = notify(this, NOTIFY_DOUBLE_CLICK, &shared) || handled;
            } else {
                partial = true;
            }
        } else {
            press_count = 1;
            press_buttons = event.mouse.buttons;
            // Only a press stamps the time; a release that continues no series leaves none behind.
            last_press_time = pressed ? float(now) : UNSET;
        }
    } else if (event.mouse.wheel) {
        handled =
            notify(this, event.mouse.pressed ? NOTIFY_WHEEL_DOWN : NOTIFY_WHEEL_UP, nullptr) ||
            handled;
    }
    return partial;
}

void view_u::handle_event(event_t& event) {
    if (!alive(event) || !is_enabled())
        return;
    // A selected view tries navigation before anything else, so Tab moves the focus and is not
    // reported as a key press.
    if (selected) {
        navigate(event);
        if (!alive(event))
            return;
    }
    switch (event.type) {
    case EVENT_KEY:
        if (notify(this, event.key.pressed ? NOTIFY_KEY_DOWN : NOTIFY_KEY_UP, &event.key))
            event.type = EVENT_CONSUMED;
        return;
    case EVENT_JOYSTICK: {
        bool handled;
        // Buttons and hat are told apart by the button bits: with any of them set, the hat is not
        // reported.
        if (event.joystick.buttons)
            handled = notify(this, event.joystick.pressed ? NOTIFY_JOY_DOWN : NOTIFY_JOY_UP,
                             &event.joystick.buttons);
        else
            handled = notify(this, NOTIFY_JOY_HAT, event.joystick.hat);
        if (handled)
            event.type = EVENT_CONSUMED;
        return;
    }
    case EVENT_MOUSE: {
        bool handled = false;
        // Worked out before track_mouse() runs any listener, so the selection below goes by the
        // rectangle as it was when the event arrived.
        const bool inside =
            event.forced || rect_contains(hit_rect(this), event.mouse.x, event.mouse.y);
        if (track_mouse(event, hit_rect(this), 4, handled))
            return;
        // The selection follows the mouse without a click. A VIEW_STICKY view keeps it when the
        // pointer leaves.
        if (inside && !selected)
            set_selected(true);
        else if (!inside && selected && !(view_flags & VIEW_STICKY))
            set_selected(false);
        return;
    }
    default:
        return;
    }
}

// ---- window routing --------------------------------------------------------------------------

view_u* window_u::modal_top() {
    // The newest modal view is at the front. Links that have gone empty are passed over here and
    // removed elsewhere.
    for (const link_ptr_t<view_u>& l : modal_stack)
        if (view_u* v = l.get())
            return v;
    return nullptr;
}

// Reports the event to the window itself. handle_event() calls this before the views when no modal
// view is open and after them when one is.
bool window_u::track_window(event_t& event) {
    bool handled = false;
    switch (event.type) {
    case EVENT_KEY:
        handled = notify(this, event.key.pressed ? NOTIFY_KEY_DOWN : NOTIFY_KEY_UP, &event.key);
        break;
    case EVENT_JOYSTICK:
        if (event.joystick.buttons)
            handled = notify(this, event.joystick.pressed ? NOTIFY_JOY_DOWN : NOTIFY_JOY_UP,
                             &event.joystick.buttons);
        else
            handled = notify(this, NOTIFY_JOY_HAT, event.joystick.hat);
        break;
    case EVENT_MOUSE:
        track_mouse(event, hit_rect(this), 3, handled);
        break;
    default:
        break;
    }
    if (handled)
        event.type = EVENT_CONSUMED;
    return handled;
}

void window_u::offer_mouse(event_t& event, view_u* modal, const view_u* left) {
    // The walk uses a copy because listeners may change the layer list, and reads each link only
    // when its turn comes. It runs from the back of the list, where the top layer is.
    const std::vector<link_ptr_t<view_u>> views = layer_list;
    for (size_t i = views.size(); i > 0; --i) {
        view_u* v = views[i - 1].get();
        // The view the pointer has just left and the views on layers above it were asked earlier
        // for this same event, so they are not asked twice.
        if (!v || !v->is_enabled() || (left && (v == left || v->layer > left->layer)))
            continue;
        bool forced = false;
        // With a modal view open only that view takes part, forced, and, if it is a group, the
        // views inside it, unforced.
        if (modal) {
            if (v == modal)
                forced = true;
            else if (!is_group(modal) || !v->is_inside(modal))
                continue;
        }
        deliver(v, event, forced);
        // Once a view has taken the mouse, the views further down must not see the event.
        if (!alive(event) || capture_view.get())
            return;
    }
}

void window_u::handle_event(event_t& event) {
    if (!alive(event))
        return;
    const bool mouse = event.type == EVENT_MOUSE;
    const float raw_x = mouse ? event.mouse.x : 0.0f;
    // Routing works with x in the window's own space. With a scale of 1.25 and an offset of 128, x
    // 0 becomes -128 and 512 stays 512. The manager hands the same event to further windows, so
    // the raw value is put back at the end; nothing in between may return early.
    if (mouse)
        event.mouse.x = std::floor(raw_x * space.x_scale - space.x_offset);
    view_u* modal = modal_top();
    // True while an event nobody used may still go on to the navigation at the end, preceded by
    // the window's own notifications when a modal view is open.
    bool tail = true;
    if (!modal)
        track_window(event);
    if (!alive(event)) {
        tail = false;
    } else if (mouse) {
        view_u* c = capture_view.get();
        if (modal && modal_exclusive) {
            deliver(modal, event, true);
            event.type = EVENT_CONSUMED;
            tail = false;
        } else if (!c) {
            offer_mouse(event, modal);
        } else if (!modal) {
            const std::vector<link_ptr_t<view_u>> views = layer_list;
            for (size_t i = views.size(); i > 0 && alive(event); --i) {
                view_u* v = views[i - 1].get();
                // Only views on layers above the holder are asked before it.
                if (!v || v->layer <= c->layer)
                    continue;
                if (v->is_enabled()) {
                    deliver(v, event, false);
                    // A listener changed the holder, so the old one does not get this event.
                    if (capture_view.get() != c)
                        break;
                } else if (event.mouse.wheel && !event.mouse.buttons &&
                           rect_contains(hit_rect(v), event.mouse.x, event.mouse.y)) {
                    // A disabled view under the pointer still scrolls.
                    v->notify(v, event.mouse.pressed ? NOTIFY_WHEEL_DOWN : NOTIFY_WHEEL_UP,
                              nullptr);
                    break;
                }
            }
            // The holder gets the event even with the pointer outside it, which is how it finds
            // out that it was left.
            if (alive(event) && capture_view.get() == c) {
                c->handle_event(event);
                // A move that took the pointer out of C reaches the view it went to in the
                // same event: when frames are slow, one event may cross several views.
                if (alive(event) && !capture_view.get())
                    offer_mouse(event, nullptr, c);
                event.type = EVENT_CONSUMED;
                tail = false;
            } else if (!alive(event)) {
                tail = false;
            }
        } else if (is_group(modal)) {
            const std::vector<link_ptr_t<view_u>> views = layer_list;
            for (size_t i = views.size(); i > 0 && alive(event); --i) {
                view_u* v = views[i - 1].get();
                if (!v || v->layer <= c->layer || !v->is_enabled())
                    continue;
                if (v == modal || v->is_inside(modal))
                    deliver(v, event, v == modal);
            }
            if (alive(event) && capture_view.get() == c) {
                deliver(c, event, c == modal);
                if (alive(event) && !capture_view.get())
                    offer_mouse(event, modal, c);
                event.type = EVENT_CONSUMED;
            }
            // Still alive only if the capture moved away from the holder during the loop above.
            // The modal view then gets the event, and it ends there either way.
            if (alive(event)) {
                deliver(modal, event, true);
                event.type = EVENT_CONSUMED;
            }
            tail = false;
        } else {
            // With a modal view that is not a group, the holder gets the event as forced and no
            // other view is asked.
            deliver(c, event, true);
            event.type = EVENT_CONSUMED;
            tail = false;
        }
    } else if (event.type == EVENT_KEY) {
        if (modal) {
            deliver(modal, event, true);
            if (modal_exclusive)
                event.type = EVENT_CONSUMED;
        }
        if (alive(event)) {
            // The hover view comes before the focus view, so keys follow the mouse when both are
            // set.
            view_u* target = hover_view.get() ? hover_view.get() : focus_view.get();
            if (target)
                deliver(target, event, target == modal);
        }
        if (modal && alive(event)) {
            deliver(modal, event, true);
            event.type = EVENT_CONSUMED;
        }
    } else if (event.type == EVENT_JOYSTICK) {
        if (modal && modal_exclusive) {
            deliver(modal, event, true);
            event.type = EVENT_CONSUMED;
        } else {
            // Joystick events go by the focus alone; the hover view plays no part.
            if (view_u* target = focus_view.get())
                deliver(target, event, target == modal);
            if (modal && alive(event)) {
                deliver(modal, event, true);
                event.type = EVENT_CONSUMED;
            }
        }
    }
    if (tail && alive(event)) {
        if (modal)
            track_window(event);
        if (alive(event))
            navigate(event);
    }
    if (mouse)
        event.mouse.x = raw_x;
}

// ---- tab order -------------------------------------------------------------------------------

static bool can_take_focus(view_u* view) {
    // Takes a null view too, so the loops below can pass on empty links unchecked.
    return view && view->is_visible() && view->is_enabled();
}

// The place of the view in the tab list, or the list's size where it is not in it.
static size_t tab_position(const std::vector<link_ptr_t<view_u>>& list, const view_u* view) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == view)
            return i;
    return list.size();
}

view_u* window_u::next_view(view_u* from) {
    // The handler has the first say. If it names the starting view itself, the answer is null,
    // meaning stay here, and the tab list is not consulted.
    if (handler_u* h = handler())
        if (view_u* v = h->next_view(from))
            return v == from ? nullptr : v;
    const std::vector<link_ptr_t<view_u>> list = tab_list;
    const size_t n = list.size();
    const size_t at = tab_position(list, from);
    // A start outside the list, as when the window itself navigates, gives the first view that can
    // take the focus.
    if (at == n) {
        for (const link_ptr_t<view_u>& l : list)
            if (can_take_focus(l.get()))
                return l.get();
        return nullptr;
    }
    for (size_t k = 1; k < n; ++k) {
        // Before the index wraps, a view must have a higher tab number than the start; after it,
        // any usable view will do. With tabs 1, 1, 2 and the first view as start, the second is
        // passed over and the third taken. From the third the search wraps to the first.
        const bool wrapped = at + k >= n;
        view_u* v = list[(at + k) % n].get();
        if (can_take_focus(v) && (wrapped || v->tab > from->tab))
            return v;
    }
    return nullptr;
}

view_u* window_u::prev_view(view_u* from) {
    if (handler_u* h = handler())
        if (view_u* v = h->prev_view(from))
            return v == from ? nullptr : v;
    const std::vector<link_ptr_t<view_u>> list = tab_list;
    const size_t n = list.size();
    const size_t at = tab_position(list, from);
    if (at == n) {
        for (size_t i = n; i > 0; --i)
            if (can_take_focus(list[i - 1].get()))
                return list[i - 1].get();
        return nullptr;
    }
    for (size_t k = 1; k < n; ++k) {
        // The mirror of next_view(): the index has passed the front once k exceeds the start.
        // Adding n first keeps the unsigned sum from dropping below zero: at 0 of 3 with k 1, the
        // index is 2.
        const bool wrapped = k > at;
        view_u* v = list[(at + n - k) % n].get();
        if (can_take_focus(v) && (wrapped || v->tab < from->tab))
            return v;
    }
    return nullptr;
}

// ---- modal stack -----------------------------------------------------------------------------

void window_u::push_modal(view_u* view, bool exclusive) {
    if (!view)
        return;
    // Only the first modal view of a window asks for the manager's lock. Empty links left in the
    // stack are cleared at the same time.
    if (!modal_top()) {
        modal_stack.clear();
        manager_take_modal_lock(this);
    }
    modal_exclusive = exclusive ? 1 : 0;
    modal_stack.insert(modal_stack.begin(), link_ptr_t<view_u>(view));
    // A mouse or hover holder outside the new modal view is let go, or it would go on getting
    // events from beneath it.
    view_u* c = capture_view.get();
    if (c && c != view && !c->is_inside(view))
        drop_capture_view();
    view_u* h = hover_view.get();
    if (h && h != view && !h->is_inside(view))
        drop_hover_view();
}

void window_u::pop_modal(view_u* view) {
    // Only the top modal view can be popped; a request for one further down is ignored.
    if (!view || modal_top() != view)
        return;
    // The top is the first link that still gives a view, so everything erased here is an empty
    // link.
    while (!modal_stack.empty() && modal_stack.front().get() != view)
        modal_stack.erase(modal_stack.begin());
    modal_stack.erase(modal_stack.begin());
    view->invalidate(INVALIDATE_MODAL);
    if (!modal_top()) {
        modal_stack.clear();
        manager_release_modal_lock(this);
        modal_exclusive = 0;
    }
}

} // namespace kelvo::ui
