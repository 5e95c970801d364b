// The trees every screen is made of: `ui::window_u` at the root, `ui::group_u` nodes owning
// child views, and leaves derived from `ui::view_u`. Layout is in virtual units of a 1024 x 768
// screen, origin bottom left, y up; rectangles are l, r, t, b with t above b.
//
// A view tells its window about itself through `on_change` (flags UI_CHANGE_*); the window
// tells its views about outside changes through `invalidate` (UI_INVALIDATE_*). Notifications
// (`notify`) travel up the parent chain to the window, which hands them to its handler.
// Drawing is batched per layer: every view of one layer appends its items to one batch, which
// is rebuilt only when dirty.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "render/draw/r_proto.h"
#include "ui/core/ui_event.h"
#include "ui/markup/kmt_bin_buffer.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

struct r_context_t;
struct reg_phase_t;

namespace ui {

class group_u;
class window_u;
class handler_u;

// The unit as a T when it is one, else null. A proxy left by an unfinished load counts as a kind
// of every class, so it is never taken for one.
template <typename T>
T* unit_as(const unit_base_t* unit) {
    return unit && !(unit->flags & UNIT_FLAG_PROXY) && unit->is_kind_of(&T::descriptor)
               ? static_cast<T*>(const_cast<unit_base_t*>(unit))
               : nullptr;
}

// The most children a list or a button row generates for itself.
inline constexpr uint32_t MAX_GENERATED_VIEWS = 1024;

inline constexpr float UNSET = -3.37e38f;
inline constexpr float NOT_SET_SIZE = 3.37e38f;

// Notification codes of the views and windows (widgets add their own).
enum notify_code_t : uint32_t {
    NOTIFY_SELECTED = 0,
    NOTIFY_DESELECTED = 1,
    NOTIFY_CHANGED = 2,
    NOTIFY_KEY_DOWN = 7,
    NOTIFY_KEY_UP = 8,
    NOTIFY_JOY_DOWN = 9,
    NOTIFY_JOY_UP = 10,
    NOTIFY_JOY_HAT = 11,
    NOTIFY_MOUSE_DOWN = 12,
    NOTIFY_MOUSE_UP = 13,
    NOTIFY_DOUBLE_CLICK = 14,
    NOTIFY_MOUSE_MOVE = 15,
    NOTIFY_MOUSE_ENTER = 16,
    NOTIFY_MOUSE_LEAVE = 17,
    NOTIFY_WHEEL_UP = 18,
    NOTIFY_WHEEL_DOWN = 19,
    NOTIFY_CONTENT_CHANGED = 25,
    NOTIFY_ATTACHED = 26,
    NOTIFY_DETACHED = 27,
    NOTIFY_SHOWN = 28,
    NOTIFY_HIDDEN = 29,
    NOTIFY_FOCUSED = 30,
    NOTIFY_UNFOCUSED = 31,
};

// on_change flags: what changed in the view itself.
enum : uint32_t {
    CHANGE_RECT = 0x01,
    CHANGE_AREA = 0x02,
    CHANGE_CONTENT = 0x04,
    CHANGE_TAB = 0x08,
    CHANGE_CHILD_COUNT = 0x10,
    CHANGE_BELOW = 0x40,
};

// invalidate flags: what changed around the view.
enum : uint32_t {
    INVALIDATE_FOCUS = 0x1,
    INVALIDATE_HOVER = 0x2,
    INVALIDATE_CAPTURE = 0x4,
    INVALIDATE_MODAL = 0x8,
    INVALIDATE_ENABLED = 0x10000000,
    INVALIDATE_VISIBLE = 0x20000000,
    INVALIDATE_REPARENTED = 0x40000000,
    INVALIDATE_RECACHE = 0x80000000,
    INVALIDATE_INHERITED = 0xF0000000,
};

// Window flags (the letters of the "ui" command).
enum : uint32_t {
    WINDOW_MODAL = 0x01,
    WINDOW_HIDE_POINTER = 0x02,
    WINDOW_NO_LOCK = 0x04,
    WINDOW_TOPMOST = 0x08,
    WINDOW_BOTTOMMOST = 0x10,
    WINDOW_NO_FOCUS = 0x20,
    WINDOW_EVENT_FILTER = 0x40,
    WINDOW_SELF_MANAGED = 0x80,
};

// View flags.
enum : uint16_t {
    VIEW_FOCUSABLE = 0x1,  // selecting the view makes it the window's focus view
    VIEW_STICKY = 0x2,     // stays selected when the mouse leaves
    VIEW_HOVER = 0x4,      // selecting the view makes it the window's hover view
    VIEW_KEEP_HOVER = 0x8, // keeps the hover link when deselected
};

// Draw-mode bits.
enum : uint8_t {
    DRAW_BATCHED = 0x1,     // `draw` appends items to the layer batch
    DRAW_EVERY_FRAME = 0x2, // `render` runs every frame
};

enum keep_aspect_t : int32_t {
    KEEP_ASPECT_NONE = 0,
    KEEP_ASPECT_CENTER = 1,
    KEEP_ASPECT_LEFT = 2,
    KEEP_ASPECT_RIGHT = 3,
};

inline bool rect_is_unset(const kmt_rect_t& r) {
    return r.left == UNSET && r.right == UNSET && r.top == UNSET && r.bottom == UNSET;
}
inline bool rect_contains(const kmt_rect_t& r, float x, float y) {
    return r.left <= x && x <= r.right && r.bottom <= y && y <= r.top;
}

class view_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit view_u(unit_system_t* system) : unit_t(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // The operations every widget may override, in their order.
    virtual bool init_layout();
    virtual void draw() {}
    // target: the context to draw into, or null for the window's render item list.
    virtual void render(r_context_t* target) {}
    // Mouse tracking, key and joystick notifications, hover selection; sets the event's type to
    // EVENT_CONSUMED when the event is used up.
    virtual void handle_event(event_t& event);
    virtual bool notify(view_u* source, uint32_t code, const void* data);
    virtual void update() {}
    virtual void move_by(float dx, float dy, uint32_t flags);
    virtual void clear_items() {}
    virtual bool accepts_attribute(const char* name) const { return true; }
    virtual void invalidate(uint32_t flags);
    virtual bool set_enabled(bool on);
    virtual bool set_visible(bool on);
    // Tab and Shift+Tab: selects the next or previous view of the tab order.
    virtual void navigate(event_t& event);
    virtual view_u* next_view(view_u* from);
    virtual view_u* prev_view(view_u* from);
    virtual void on_change(uint32_t flags);

    group_u* parent() const;
    view_u* get_root();
    // The root when it is a window, else null.
    window_u* root_window();
    bool is_visible();
    bool is_enabled();
    bool is_inside(const view_u* ancestor) const;
    kmt_rect_t coords() const { return {coords_l, coords_r, coords_t, coords_b}; }
    kmt_rect_t area() const { return {area_l, area_r, area_t, area_b}; }
    // The drawing rectangle moved by the root window's x offset.
    kmt_rect_t view_rect();
    kmt_rect_t to_pixel_rect(const kmt_rect_t& rect, float width, float height);
    void move_to(float x, float y);
    // Moves the area (flag 0x1, when set) and the drawing rectangle (flag 0x2) without telling
    // anyone; returns the CHANGE_* bits of what moved.
    uint32_t move_rects(float dx, float dy, uint32_t flags);
    // The root window's batch of this view's layer becomes the one items go to.
    void select_layer_batch(window_u* window);
    // Sets the selected byte; a change runs the selection change (focus and hover links of the
    // root window, then notification 0 or 1).
    void set_selected(bool on);
    // The selection change after the selected byte changed from old.
    void selection_changed(uint8_t old);
    // Mouse enter, move, button and wheel notifications of a mouse event (forced or inside
    // rect); true when the event continued a double-click sequence without completing it.
    // double_at is the press count that completes a double click; handled notifications are
    // counted in handled.
    bool track_mouse(event_t& event, const kmt_rect_t& rect, int32_t double_at, bool& handled);

    // Attributes.
    string_heap_t name;
    float coords_l = 0.0f, coords_r = 128.0f, coords_t = 128.0f, coords_b = 0.0f;
    float area_l = UNSET, area_r = UNSET, area_t = UNSET, area_b = UNSET;
    uint32_t id = 0;
    int32_t layer = 0;
    int32_t tab = -1;
    bool p2p_kmt = false;
    string_heap_t tooltip;
    int32_t pointer = -1;
    link_ptr_t<unit_base_t> my_parent;

    // Run-time state.
    uint16_t view_flags = 1;
    uint8_t mouse_inside = 0;
    float last_mouse_x = 0.0f, last_mouse_y = 0.0f;
    float last_press_time = 0.0f;
    int32_t press_count = 0;
    uint32_t press_buttons = 0;
    uint8_t selected = 0, enabled = 1, visible = 1;
    link_ptr_t<view_u> root;
    int32_t visible_cache = -1, enabled_cache = -1;
    int32_t saved_pointer = -1;
    uint32_t free_size = 3;
    uint8_t has_area = 0;
    uint8_t draw_mode = DRAW_BATCHED | DRAW_EVERY_FRAME;
};

class group_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit group_u(unit_system_t* system) : view_u(system) { draw_mode = 0; }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void update() override;
    void move_by(float dx, float dy, uint32_t flags) override;
    bool accepts_attribute(const char* name) const override;
    void invalidate(uint32_t flags) override;
    bool set_enabled(bool on) override;
    bool set_visible(bool on) override;

    virtual void remove_child(view_u* child);
    virtual bool contains(view_u* child) const;
    virtual bool accepts_child(view_u* child);
    virtual void request_fit();
    virtual void fit();

    uint32_t child_count() const { return my_children.count(); }
    view_u* child(uint32_t i) const;
    // Depth first in child order; the group itself matches its own id.
    view_u* find_view(uint32_t wanted, bool check);

    bool fitting = false;
    array_dyn_t<owner_ptr_t<unit_base_t>> my_children;
    uint8_t fit_pending = 0;
    uint32_t accepted_children = 0;

  protected:
    // Hands focus, hover and capture views inside this group back to the window.
    void drop_window_views_inside();
};

// One layer's batch of a window.
struct layer_batch_t {
    std::unique_ptr<kmt_bin_buffer> bin = std::make_unique<kmt_bin_buffer>();
    int32_t layer = 0;
    uint8_t dirty = 1;
    uint32_t first = 0; // position in the layer list of the layer's first view
};

// The size of a window's UI space.
struct layout_space_t {
    uint32_t width = 1024;
    uint32_t height = 768;
    float aspect = 4.0f / 3.0f;
    float x_offset = 0.0f;
    float x_scale = 1.0f;
    uint8_t wide = 0;
};

// The layout space of a keep-aspect mode on a screen of aspect screen_aspect.
layout_space_t compute_layout_space(int32_t keep_aspect, float screen_aspect);

class window_u : public group_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit window_u(unit_system_t* system) : group_u(system) { visible = 0; }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void update() override;
    void render(r_context_t* target) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;
    void invalidate(uint32_t flags) override;
    bool set_enabled(bool on) override;
    bool set_visible(bool on) override;
    void on_change(uint32_t flags) override;

    handler_u* handler() const;
    void add_child(group_u* parent_group, view_u* view);
    // Removes and destroys the view (the parent's remove_child).
    void remove_view(view_u* view);
    void set_host(view_u* host);
    // Input routing: the modal top, the capture view and the layers decide who sees the event.
    void handle_event(event_t& event) override;
    view_u* next_view(view_u* from) override;
    view_u* prev_view(view_u* from) override;
    // The first live view of the modal stack, or null.
    view_u* modal_top();
    // Makes the view modal inside the window; the first push takes the UI manager's modal lock.
    void push_modal(view_u* view, bool exclusive);
    // Pops the view when it is the top of the modal stack.
    void pop_modal(view_u* view);
    void mark_layer_dirty(view_u* view);
    // Gives the view (none of its children) the layer: it leaves the layer list and enters it
    // again in front of the views of that layer; the batches of both layers are redrawn.
    void move_to_layer(view_u* view, int32_t new_layer);
    // The focus, hover and capture views: dropping one sends invalidate 1, 2 or 4 to it.
    void drop_focus_view();
    void drop_hover_view();
    void drop_capture_view();
    void pop_modal_stack();
    void compute_layout_space();

    // Run-time state.
    string_heap_t window_class;
    string_heap_t window_name;
    uint32_t window_flags = 0;
    int32_t saved_pointer_index = -1;
    link_ptr_t<view_u> focus_view, hover_view, capture_view;
    uint8_t modal_exclusive = 0;
    std::vector<link_ptr_t<view_u>> tab_list;
    std::vector<link_ptr_t<view_u>> layer_list;
    std::vector<link_ptr_t<view_u>> modal_stack; // top at the front
    std::vector<layer_batch_t> batches;
    layer_batch_t* current_batch = nullptr;
    link_ptr_t<view_u> host_view;
    r_queue_t render_items;
    layout_space_t space;

    // Attributes.
    bool clip_children = true;
    owner_ptr_t<unit_base_t> window_handler;
    int32_t keep_aspect = KEEP_ASPECT_NONE;

  private:
    // The window as a view of itself: true when the handler used one of its notifications.
    bool track_window(event_t& event);
    // Offers the mouse event to the views under it, top layer first. With left, the capture view
    // that the event took the pointer out of: only the views not offered it before it, those of
    // its layer and below, other than itself.
    void offer_mouse(event_t& event, view_u* modal, const view_u* left = nullptr);
    void collect(view_u* view);
    void rebuild_batches();
    void leave_lists(view_u* view);
    void enter_lists(view_u* view);
};

// Walks a view tree depth first (the view first, then its children in order).
template <typename F>
void walk_tree(view_u* view, F&& visit) {
    if (!view)
        return;
    visit(view);
    if (group_u* g = unit_as<group_u>(view)) {
        for (uint32_t i = 0; i < g->child_count(); ++i)
            walk_tree(g->child(i), visit);
    }
}

// Makes the view's root window the UI manager's focus window and selects the view.
void select_view(view_u* view);

// Registers (phase 0) or unregisters (phase 1) view, group and window.
bool register_view_classes(reg_phase_t& reg);

} // namespace ui
} // namespace kelvo
