/*
 * Implements the tree of views, groups and windows: layout, cached visible and enabled state,
 * moving, drawing and the passing of notifications. A window keeps flat lists of its tree, one
 * sorted by tab and one by layer, with a batch for each layer, and these must follow the tree as
 * views come and go. Changes climb through on_change and notify to the window, which marks layers
 * dirty or tells its handler; invalidate goes down and clears caches. init_layout has to run
 * before update and render, since it repairs the parent links and builds the lists.
 */
#include "ui/core/ui_view.h"

#include "kernel/msg.h"
#include "render/front/r_context.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_space.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::ui {

using namespace widget_util;

namespace {

constexpr unit_ptr_domain_t group_domain = {&group_u::descriptor, false};
constexpr unit_ptr_domain_t view_domain = {&view_u::descriptor, false};
constexpr unit_ptr_domain_t handler_domain = {&handler_u::descriptor, false};

constexpr unit_enum_item_t keep_by_value[] = {
    {0, "none"}, {1, "center"}, {2, "left"}, {3, "right"}};
// The same four items as above, sorted by name instead of by value. A new mode has to go into both
// tables at its sorted place, with the count in keep_domain raised.
constexpr unit_enum_item_t keep_by_name[] = {{1, "center"}, {2, "left"}, {0, "none"}, {3, "right"}};
constexpr unit_enum_domain_t keep_domain = {1, 4, keep_by_value, keep_by_name};

// The window's layout space is the kmt engine's current UI space while the window updates or
// renders; nested scopes restore what was there.
class space_scope_t {
  public:
    explicit space_scope_t(const layout_space_t& space) : saved(ui_space()) {
        ui_space_t& s = ui_space();
        s.width = float(space.width);
        s.height = float(space.height);
        s.keep_aspect = space.wide != 0;
        // A space that is not wide gets offset 0, so a narrow window nested in a wide one does not
        // inherit the outer shift. The screen size fields are left as they are.
        s.x_offset = space.wide ? space.x_offset : 0.0f;
    }
    ~space_scope_t() { ui_space() = saved; }

  private:
    ui_space_t saved;
};

// Also true for windows, whose descriptor has the group's as its base.
bool is_group(const view_u* view) {
    return unit_as<group_u>(view) != nullptr;
}

} // namespace

// ---- view ------------------------------------------------------------------------------------

const unit_attribute_t view_u::attributes[] = {
    UI_WIDGET_ATTR(view_u, name, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(view_u, coords_l, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, coords_r, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, coords_t, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, coords_b, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, area_l, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, area_r, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, area_t, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, area_b, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(view_u, id, UAT_U32, nullptr),
    UI_WIDGET_ATTR(view_u, layer, UAT_S32, nullptr),
    UI_WIDGET_ATTR(view_u, tab, UAT_S32, nullptr),
    UI_WIDGET_ATTR(view_u, p2p_kmt, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(view_u, tooltip, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(view_u, pointer, UAT_S32, nullptr),
    UI_WIDGET_ATTR(view_u, my_parent, UAT_LINK_PTR, &group_domain),
    UI_WIDGET_END(view_u),
};
const unit_descriptor_t view_u::descriptor = unit_describe(
    "ui::view", "ui::view_u", &unit_create<view_u>, &unit_t::descriptor, view_u::attributes);

void view_u::destroy() {
    root.reset();
    // Each class releases the attributes of its own descriptor, then calls the destroy of its
    // base, so the chain runs from the derived class down to unit_t.
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

const unit_descriptor_t* view_u::get_descriptor() const {
    return &descriptor;
}

group_u* view_u::parent() const {
    return unit_as<group_u>(my_parent.get());
}

// Walks up the parent links once and caches the top view. The cached link stays in use until
// invalidate gets INVALIDATE_REPARENTED, so code that changes my_parent has to send that flag.
view_u* view_u::get_root() {
    if (view_u* r = root.get())
        return r;
    view_u* top = this;
    while (group_u* p = top->parent())
        top = p;
    // A view that is its own top is not cached. If it gets a parent later, the next call walks up
    // again and finds the new top.
    if (top != this)
        root = top;
    return top;
}

window_u* view_u::root_window() {
    view_u* r = get_root();
    return unit_as<window_u>(r);
}

// The cache has three states: -1 unknown, 0 hidden, 1 visible. A view with visible set inside a
// hidden group gives 0, and that answer stays until the cache is set back to -1, so a change in a
// group must reach the views below it.
bool view_u::is_visible() {
    if (visible_cache < 0) {
        group_u* p = parent();
        visible_cache = visible && (!p || p->is_visible()) ? 1 : 0;
    }
    return visible_cache != 0;
}

bool view_u::is_enabled() {
    if (enabled_cache < 0) {
        group_u* p = parent();
        // A hidden view counts as disabled, which is why each reset of visible_cache in this code
        // comes with a reset of enabled_cache.
        enabled_cache = enabled && is_visible() && (!p || p->is_enabled()) ? 1 : 0;
    }
    return enabled_cache != 0;
}

// Walks the parent links, so a view is not inside itself, and the answer is right only while the
// view still has its parent link.
bool view_u::is_inside(const view_u* ancestor) const {
    for (const group_u* p = parent(); p; p = p->parent())
        if (p == ancestor)
            return true;
    return false;
}

// Adds the window's horizontal offset to the view's own coordinates. With an offset of 170, a view
// from 100 to 300 is reported from 270 to 470; vertical values stay.
kmt_rect_t view_u::view_rect() {
    kmt_rect_t r = coords();
    if (window_u* w = root_window()) {
        r.left += w->space.x_offset;
        r.right += w->space.x_offset;
    }
    return r;
}

// Shifts by the window's offset, then scales from UI units to the given size. With a space 1365
// wide, an offset of 170 and a width of 1920, left 0 becomes 170 * 1920 / 1365, about 239. A view
// without a window uses the default space. The vertical axis is scaled but not flipped.
kmt_rect_t view_u::to_pixel_rect(const kmt_rect_t& rect, float width, float height) {
    layout_space_t space;
    if (window_u* w = root_window())
        space = w->space;
    const float vw = float(space.width), vh = float(space.height);
    return {(rect.left + space.x_offset) * width / vw, (rect.right + space.x_offset) * width / vw,
            rect.top * height / vh, rect.bottom * height / vh};
}

void view_u::move_to(float x, float y) {
    // The target is the place of the left bottom corner, turned into a distance: from coords_l 100
    // to x 130 moves by 30. The flags 3 move the area (1) and the coordinates (2) together.
    move_by(x - coords_l, y - coords_b, 3);
}

bool view_u::init_layout() {
    has_area = rect_is_unset(area()) ? 0 : 1;
    return has_area != 0;
}

// Climbs from parent to parent until a window's override handles the code. A tree without a window
// at its top ends in false.
bool view_u::notify(view_u* source, uint32_t code, const void* data) {
    group_u* p = parent();
    return p ? p->notify(source, code, data) : false;
}

void view_u::move_by(float dx, float dy, uint32_t flags) {
    if (const uint32_t changed = move_rects(dx, dy, flags))
        on_change(changed);
}

// Shifts the rectangles and returns what changed without raising on_change; move_by does that. An
// unset area is left alone, since shifting it would turn its unset marks into ordinary numbers.
uint32_t view_u::move_rects(float dx, float dy, uint32_t flags) {
    uint32_t changed = 0;
    if ((flags & 0x1) && has_area) {
        area_l += dx;
        area_r += dx;
        area_t += dy;
        area_b += dy;
        changed |= CHANGE_AREA;
    }
    if (flags & 0x2) {
        coords_l += dx;
        coords_r += dx;
        coords_t += dy;
        coords_b += dy;
        changed |= CHANGE_RECT;
    }
    return changed;
}

void view_u::invalidate(uint32_t flags) {
    if (flags & INVALIDATE_FOCUS)
        set_selected(false);
    if (flags & INVALIDATE_CAPTURE) {
        // Gives back the pointer that was saved, and sets the field to -1 so that a second
        // invalidate does not set it again.
        if (saved_pointer >= 0) {
            manager_set_pointer(saved_pointer);
            saved_pointer = -1;
        }
        notify(this, NOTIFY_MOUSE_LEAVE, nullptr);
        mouse_inside = 0;
    }
    if (flags & INVALIDATE_ENABLED)
        enabled_cache = -1;
    if (flags & (INVALIDATE_VISIBLE | INVALIDATE_REPARENTED)) {
        visible_cache = -1;
        enabled_cache = -1;
    }
    if (flags & INVALIDATE_REPARENTED)
        root.reset();
}

// Called when a view is disabled or hidden, so the window does not keep focus, hover or capture on
// a view that can no longer take them. The window itself is skipped here.
static void drop_window_links_to(view_u* view) {
    window_u* w = view->root_window();
    if (!w || w == view)
        return;
    if (w->focus_view.get() == view)
        w->drop_focus_view();
    if (w->hover_view.get() == view)
        w->drop_hover_view();
    if (w->capture_view.get() == view)
        w->drop_capture_view();
}

// Returns the state before the call. The links are dropped after the flag is written, so callbacks
// started by the drop already see the new value of enabled.
bool view_u::set_enabled(bool on) {
    const bool old = enabled != 0;
    if (old == on)
        return old;
    enabled = on;
    if (!on)
        drop_window_links_to(this);
    enabled_cache = -1;
    return old;
}

bool view_u::set_visible(bool on) {
    const bool old = visible != 0;
    if (old == on)
        return old;
    visible = on;
    if (!on)
        drop_window_links_to(this);
    visible_cache = -1;
    enabled_cache = -1;
    if (window_u* w = root_window())
        w->mark_layer_dirty(this);
    return old;
}

view_u* view_u::next_view(view_u* from) {
    group_u* p = parent();
    return p ? p->next_view(from) : nullptr;
}

view_u* view_u::prev_view(view_u* from) {
    group_u* p = parent();
    return p ? p->prev_view(from) : nullptr;
}

void view_u::on_change(uint32_t flags) {
    window_u* w = root_window();
    if (flags & CHANGE_RECT) {
        // A fitting parent takes its rectangle from its children, so it has to fit again in a
        // later update.
        if (group_u* p = parent())
            p->request_fit();
        if (w)
            w->mark_layer_dirty(this);
    }
    if (flags & CHANGE_AREA)
        has_area = rect_is_unset(area()) ? 0 : 1;
    if ((flags & CHANGE_CONTENT) && w)
        w->mark_layer_dirty(this);
    if ((flags & CHANGE_TAB) && w && w != this) {
        // Leave the tab list and enter it again at the sorted place.
        std::vector<link_ptr_t<view_u>>& list = w->tab_list;
        // The whole tree below the view leaves the list before any of it is put back, so no view
        // is listed twice.
        walk_tree(this, [&](view_u* v) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const link_ptr_t<view_u>& l) { return l.get() == v; }),
                       list.end());
        });
        walk_tree(this, [&](view_u* v) {
            if (v->tab < 0)
                return;
            // Finds the first live entry with the same or a higher tab. With tabs 1, 3, 5 in the
            // list, a view with tab 3 goes in front of the old 3. A negative tab keeps a view out
            // of the list.
            auto at = std::find_if(list.begin(), list.end(), [&](const link_ptr_t<view_u>& l) {
                return l.get() && l.get()->tab >= v->tab;
            });
            list.insert(at, link_ptr_t<view_u>(v));
        });
    }
    if (flags & (CHANGE_CHILD_COUNT | CHANGE_BELOW)) {
        // Climbs as CHANGE_BELOW through the groups. The window takes the flag out before it calls
        // this method, so the climb ends there with a notification to its handler.
        if (group_u* p = parent())
            p->on_change(CHANGE_BELOW);
    }
}

// The batches are in rising layer order, so the search can stop at the first higher layer. Without
// a batch for the view's layer current_batch stays null. The pointer goes into the window's vector
// and is good only until the batches are rebuilt.
void view_u::select_layer_batch(window_u* window) {
    window->current_batch = nullptr;
    for (layer_batch_t& b : window->batches) {
        if (b.layer == layer) {
            window->current_batch = &b;
            break;
        }
        if (b.layer > layer)
            break;
    }
}

// ---- group -----------------------------------------------------------------------------------

const unit_attribute_t group_u::attributes[] = {
    UI_WIDGET_ATTR(group_u, fitting, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(group_u, my_children, UAT_OWNER_PTR_ARRAY, &view_domain),
    UI_WIDGET_END(group_u),
};
const unit_descriptor_t group_u::descriptor = unit_describe(
    "ui::group", "ui::group_u", &unit_create<group_u>, &view_u::descriptor, group_u::attributes);

// A refused script may nest groups thousands deep. Every view below this group is gathered
// first, each group's children after the group, and the list is destroyed from its end: each
// view goes before the group holding it, and no destroy recurses into another.
void group_u::destroy() {
    array_dyn_t<owner_ptr_t<unit_base_t>> below;
    for (owner_ptr_t<unit_base_t>& c : my_children)
        below.prepend_move(below.count(), c);
    // The list grows while it is walked, so the count has to be read again on each pass. Groups
    // appended here have their own children moved out on a later pass, however deep they are.
    for (uint32_t i = 0; i < below.count(); ++i) {
        view_u* v = unit_as<view_u>(below[i].get());
        if (!v || !is_group(v))
            continue;
        for (owner_ptr_t<unit_base_t>& c : static_cast<group_u*>(v)->my_children)
            below.prepend_move(below.count(), c);
    }
    below.clear();
    destroy_attributes(&descriptor);
    view_u::destroy();
}

const unit_descriptor_t* group_u::get_descriptor() const {
    return &descriptor;
}

view_u* group_u::child(uint32_t i) const {
    if (i >= my_children.count())
        return nullptr;
    unit_base_t* u = my_children[i].get();
    return unit_as<view_u>(u);
}

// Searches depth first, and the first match wins when ids are repeated. Nested calls pass check as
// false, so accepts_child is asked once, for the final result. If that view is refused the answer
// is null, and no further view with the same id is looked for.
view_u* group_u::find_view(uint32_t wanted, bool check) {
    view_u* found = nullptr;
    if (id == wanted) {
        found = this;
    } else {
        for (uint32_t i = 0; i < child_count() && !found; ++i) {
            view_u* c = child(i);
            if (!c)
                continue;
            if (is_group(c))
                found = static_cast<group_u*>(c)->find_view(wanted, false);
            else if (c->id == wanted)
                found = c;
        }
    }
    if (found && check && !accepts_child(found))
        return nullptr;
    return found;
}

bool group_u::init_layout() {
    area_l = coords_l;
    area_r = coords_r;
    area_t = coords_t;
    area_b = coords_b;
    on_change(CHANGE_AREA);
    // Starts from the full number of children, so the first update reports a changed count only
    // when some child is missing or refused.
    accepted_children = child_count();
    for (uint32_t i = 0; i < child_count(); ++i)
        if (view_u* c = child(i))
            c->init_layout();
    has_area = 1;
    return true;
}

void group_u::update() {
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < child_count(); ++i) {
        view_u* c = child(i);
        if (!c)
            continue;
        c->update();
        accepted += accepts_child(c) ? 1 : 0;
    }
    // The fit is requested before the test below, so a changed number of accepted children is
    // fitted in this same update. The change then climbs to the window as CHANGE_BELOW.
    if (accepted != accepted_children) {
        accepted_children = accepted;
        request_fit();
        on_change(CHANGE_CHILD_COUNT);
    }
    // Runs after the children's updates, where nested groups have already done their own fit, so
    // this group measures their new rectangles.
    if (fit_pending)
        fit();
}

// The children move first. A fitting group does not shift its own rectangles, because moving its
// children already asks for a fit that takes the new box from them; shifting here too would leave
// it wrong until then.
void group_u::move_by(float dx, float dy, uint32_t flags) {
    for (uint32_t i = 0; i < child_count(); ++i)
        if (view_u* c = child(i))
            c->move_by(dx, dy, flags);
    if (!fitting)
        view_u::move_by(dx, dy, flags);
    if (flags & 0x2)
        if (group_u* p = parent())
            p->request_fit();
}

// Refuses these names for groups. The area, for one, is copied from the coordinates in init_layout
// and fit, so a value set from outside would be overwritten.
bool group_u::accepts_attribute(const char* attribute) const {
    static const char* const computed[] = {"area_l",  "area_r", "area_t", "area_b",
                                           "tooltip", "tab",    "p2p_kmt"};
    for (const char* c : computed)
        if (std::strcmp(c, attribute) == 0)
            return false;
    return true;
}

void group_u::invalidate(uint32_t flags) {
    view_u::invalidate(flags);
    // Only the flags in INVALIDATE_INHERITED go down to the children; the others, such as a lost
    // focus, concern this view alone.
    if (flags & INVALIDATE_INHERITED)
        for (uint32_t i = 0; i < child_count(); ++i)
            if (view_u* c = child(i))
                c->invalidate(flags & INVALIDATE_INHERITED);
}

// Drops focus, hover and capture held by a view strictly below this group. The group itself is
// left out, because view_u::set_enabled and view_u::set_visible handle it.
void group_u::drop_window_views_inside() {
    window_u* w = root_window();
    if (!w)
        return;
    view_u* f = w->focus_view.get();
    if (f && f != this && f->is_inside(this))
        w->drop_focus_view();
    view_u* h = w->hover_view.get();
    if (h && h != this && h->is_inside(this))
        w->drop_hover_view();
    view_u* c = w->capture_view.get();
    if (c && c != this && c->is_inside(this))
        w->drop_capture_view();
}

bool group_u::set_enabled(bool on) {
    if ((enabled != 0) == on)
        return on;
    // Has to come before the base call: the views below are released first, then the group itself.
    if (!on)
        drop_window_views_inside();
    const bool old = view_u::set_enabled(on);
    // The children keep their own enabled flag; just their cached answers are cleared. Enabling
    // the group again therefore brings each child back to the state it had.
    for (uint32_t i = 0; i < child_count(); ++i)
        if (view_u* c = child(i))
            c->invalidate(INVALIDATE_ENABLED);
    return old;
}

bool group_u::set_visible(bool on) {
    if ((visible != 0) == on)
        return on;
    if (!on)
        drop_window_views_inside();
    const bool old = view_u::set_visible(on);
    for (uint32_t i = 0; i < child_count(); ++i)
        if (view_u* c = child(i))
            c->invalidate(INVALIDATE_VISIBLE);
    // Views below the group may lie on other layers than the group, so the whole window is marked
    // and not just the group's layer.
    if (window_u* w = root_window())
        w->mark_layer_dirty(nullptr);
    return old;
}

void group_u::remove_child(view_u* view) {
    for (uint32_t i = 0; i < my_children.count(); ++i) {
        if (my_children[i].stored() == view) {
            my_children.remove(i);
            return;
        }
    }
}

bool group_u::contains(view_u* view) const {
    for (uint32_t i = 0; i < my_children.count(); ++i)
        if (my_children[i].get() == view)
            return true;
    return false;
}

// A group has no opinion of its own and asks upward; with no override on the way, each child is
// accepted.
bool group_u::accepts_child(view_u* view) {
    group_u* p = parent();
    return p ? p->accepts_child(view) : true;
}

// Marks all groups up to the top, since a new size here can change the box of each fitting group
// above. The work itself waits for update.
void group_u::request_fit() {
    fit_pending = 1;
    if (group_u* p = parent())
        p->request_fit();
}

// A fitting group takes the box around its children, hidden ones included; one without children
// keeps its rectangle. The area then follows the coordinates in both cases.
void group_u::fit() {
    if (!fit_pending)
        return;
    if (fitting) {
        bool first = true;
        for (uint32_t i = 0; i < child_count(); ++i) {
            view_u* c = child(i);
            if (!c)
                continue;
            if (is_group(c))
                static_cast<group_u*>(c)->fit();
            // The first child replaces the old box, so the group can shrink as well as grow. Top
            // is the larger vertical value: children of 10 to 50 by 20 to 40 and 30 to 90 by 30 to
            // 60 give left 10, right 90, top 60, bottom 20.
            if (first) {
                coords_l = c->coords_l;
                coords_r = c->coords_r;
                coords_t = c->coords_t;
                coords_b = c->coords_b;
                first = false;
            } else {
                coords_l = std::min(coords_l, c->coords_l);
                coords_r = std::max(coords_r, c->coords_r);
                coords_t = std::max(coords_t, c->coords_t);
                coords_b = std::min(coords_b, c->coords_b);
            }
            on_change(CHANGE_RECT);
        }
    }
    area_l = coords_l;
    area_r = coords_r;
    area_t = coords_t;
    area_b = coords_b;
    on_change(CHANGE_AREA);
    fit_pending = 0;
}

// ---- window ----------------------------------------------------------------------------------

const unit_attribute_t window_u::attributes[] = {
    UI_WIDGET_ATTR(window_u, clip_children, UAT_BOOL, nullptr),
    UI_WIDGET_ATTR(window_u, window_handler, UAT_OWNER_PTR, &handler_domain),
    UI_WIDGET_ATTR(window_u, keep_aspect, UAT_ENUM, &keep_domain),
    UI_WIDGET_END(window_u),
};
const unit_descriptor_t window_u::descriptor =
    unit_describe("ui::window", "ui::window_u", &unit_create<window_u>, &group_u::descriptor,
                  window_u::attributes);

// Widens the space to the screen's aspect at a height of 768. For 1920 x 1080 the width is
// floor(1365.33 + 0.5) = 1365; a centered window is shifted by floor(341 / 2) = 170 and a
// right-aligned one by 341. With KEEP_ASPECT_NONE the default space is returned.
layout_space_t compute_layout_space(int32_t keep_aspect, float screen_aspect) {
    layout_space_t s;
    if (keep_aspect == KEEP_ASPECT_NONE)
        return s;
    const double w = std::floor(double(screen_aspect) * 768.0 + 0.5);
    // Screens of 4:3 or narrower keep the default space. The negated test also catches an aspect
    // that is not a number, and the upper bound keeps the conversion to uint32_t in range.
    if (!(w > 1024.0) || w > 1.0e6)
        return s;
    s.width = uint32_t(w);
    s.wide = 1;
    s.x_scale = float(w / 1024.0);
    s.aspect = float(w / 768.0);
    if (keep_aspect == KEEP_ASPECT_CENTER)
        s.x_offset = float(std::floor((w - 1024.0) / 2.0));
    else if (keep_aspect == KEEP_ASPECT_RIGHT)
        s.x_offset = float(std::floor(w - 1024.0));
    return s;
}

void window_u::compute_layout_space() {
    space = ui::compute_layout_space(keep_aspect, screen_aspect());
}

const unit_descriptor_t* window_u::get_descriptor() const {
    return &descriptor;
}

handler_u* window_u::handler() const {
    unit_base_t* h = window_handler.get();
    return unit_as<handler_u>(h);
}

void window_u::collect(view_u* view) {
    walk_tree(view, [&](view_u* v) {
        if (v->tab >= 0)
            tab_list.emplace_back(v);
        // The window is left out of its own layer list, so render does not draw it as one of its
        // views. It may still be in the tab list.
        if (v != this)
            layer_list.emplace_back(v);
    });
}

// Makes one batch for each run of equal layers, so layer_list must be sorted. Layers 0, 0, 2, 5, 5
// give batches that start at 0, 2 and 3. current_batch is cleared because it pointed into the old
// vector.
void window_u::rebuild_batches() {
    batches.clear();
    current_batch = nullptr;
    for (uint32_t i = 0; i < layer_list.size(); ++i) {
        view_u* v = layer_list[i].get();
        if (!v)
            continue;
        if (batches.empty() || batches.back().layer != v->layer) {
            batches.emplace_back();
            batches.back().layer = v->layer;
            batches.back().first = i;
        }
    }
}

bool window_u::init_layout() {
    // The group that owns a view is its parent, whatever a script's links say: parent links
    // that lead elsewhere (or round in a circle) would break every walk up the tree.
    walk_tree(this, [](view_u* v) {
        if (!is_group(v))
            return;
        group_u* g = static_cast<group_u*>(v);
        for (uint32_t i = 0; i < g->child_count(); ++i)
            if (view_u* c = g->child(i); c && c->my_parent.get() != g) {
                c->my_parent = g;
                c->invalidate(INVALIDATE_REPARENTED);
            }
    });
    // The window's own parent link is kept unless the links above it go round in a circle
    // (to the window itself or one of its views): then the window has no parent.
    std::vector<const view_u*> seen{this};
    for (const group_u* p = parent(); p; p = p->parent()) {
        if (std::find(seen.begin(), seen.end(), p) != seen.end()) {
            msg_error("[ui] The parent links above a window go round in a circle; the window "
                      "has no parent.");
            my_parent.reset();
            root.reset();
            break;
        }
        seen.push_back(p);
    }
    compute_layout_space();
    tab_list.clear();
    layer_list.clear();
    collect(this);
    // The sorts use the links without a null test, which holds because collect has just filled
    // both lists from live views. Being stable, they keep the walk order among views with equal
    // tab or layer.
    std::stable_sort(tab_list.begin(), tab_list.end(),
                     [](const link_ptr_t<view_u>& a, const link_ptr_t<view_u>& b) {
                         return a.get()->tab < b.get()->tab;
                     });
    std::stable_sort(layer_list.begin(), layer_list.end(),
                     [](const link_ptr_t<view_u>& a, const link_ptr_t<view_u>& b) {
                         return a.get()->layer < b.get()->layer;
                     });
    rebuild_batches();
    group_u::init_layout();
    // Comes last, so the handler's on_attach finds the lists, batches and layout ready.
    if (handler())
        notify(this, NOTIFY_ATTACHED, nullptr);
    return true;
}

void window_u::update() {
    space_scope_t scope(space);
    // The handler goes first, so what it changes in the views is updated and fitted in the same
    // call.
    if (handler_u* h = handler())
        h->on_update();
    group_u::update();
}

// Top is the larger vertical value, so the overlap takes the smaller top and the larger bottom.
// Rectangles that just touch count as overlapping: 0 to 100 and 100 to 200 meet at 100.
static kmt_rect_t intersect(const kmt_rect_t& a, const kmt_rect_t& b, bool& overlap) {
    kmt_rect_t r{std::max(a.left, b.left), std::min(a.right, b.right), std::min(a.top, b.top),
                 std::max(a.bottom, b.bottom)};
    overlap = r.left <= r.right && r.bottom <= r.top;
    return r;
}

void window_u::render(r_context_t* target) {
    space_scope_t scope(space);
    handler_u* h = handler();
    kmt_rect_t clip{UNSET, -UNSET, -UNSET, UNSET};
    if (clip_children)
        clip = view_rect();
    if (view_u* host = host_view.get()) {
        bool overlap = false;
        clip = intersect(clip, host->view_rect(), overlap);
        // A hosted window wholly outside its host draws nothing, but the handler still gets its
        // pre_render and post_render as a pair. The clip has not been pushed yet, so there is
        // nothing to pop.
        if (!overlap) {
            if (h) {
                h->pre_render();
                h->post_render();
            }
            return;
        }
    }
    if (h)
        h->pre_render();
    kmt_push_clip(clip, target != nullptr);
    r_context_t* context = target ? target : manager_render_context();
    for (uint32_t b = 0; b < batches.size(); ++b) {
        const int32_t batch_layer = batches[b].layer;
        const uint32_t first = batches[b].first;
        // Batched views are drawn into the bin only when their layer is dirty; otherwise the bin's
        // earlier content is queued again. A changed view that does not mark its layer keeps its
        // old picture.
        if (batches[b].dirty) {
            batches[b].bin->clear();
            for (uint32_t i = first; i < layer_list.size(); ++i) {
                view_u* v = layer_list[i].get();
                if (!v)
                    continue;
                if (v->layer != batch_layer)
                    break;
                if ((v->draw_mode & DRAW_BATCHED) && v->is_visible())
                    v->draw();
            }
            // A view's draw may change the batches: find this layer's batch again.
            if (b >= batches.size() || batches[b].layer != batch_layer)
                break;
            batches[b].dirty = 0;
            // The bin is built with the clip in force now, so a new clip needs a new build.
            // on_change and set_host mark all layers dirty for such changes.
            batches[b].bin->build(kmt_clip_state().rect);
        }
        if (context) {
            r_queue_t queue;
            batches[b].bin->queue(&queue);
            context->draw_render_items(&queue);
            gfx_release_protos(&queue);
        }
        // These views are rendered on each call, after the batched views of the same layer and
        // before the next layer's.
        for (uint32_t i = first; i < layer_list.size(); ++i) {
            view_u* v = layer_list[i].get();
            if (!v)
                continue;
            if (v->layer != batch_layer)
                break;
            if ((v->draw_mode & DRAW_EVERY_FRAME) && v->is_visible())
                v->render(target);
        }
        // Flushed once per layer, so that items gathered in render_items stay below the layers
        // that follow. With a target given, they are not drawn here.
        if (!target && context) {
            context->draw_render_items(&render_items);
            gfx_release_protos(&render_items);
        }
    }
    kmt_pop_clip();
    if (h)
        h->post_render();
}

bool window_u::notify(view_u* source, uint32_t code, const void* data) {
    if (view_u* host = host_view.get()) {
        // A hosted window's own handler may take a change of one of its views (a portal's
        // button that runs its window's command); everything else goes on to the host.
        handler_u* h = handler();
        if (h && code == NOTIFY_CHANGED && source != this && h->on_event(source, code, data))
            return true;
        return host->notify(source, code, data);
    }
    if (source == this && (window_flags & WINDOW_HIDE_POINTER)) {
        if (code == NOTIFY_MOUSE_ENTER) {
            // The test keeps a second enter from storing the hidden state. With pointer 3 shown,
            // the first enter saves 3 and sets -1, the second leaves the 3 alone, and leaving or
            // hiding restores it.
            if (saved_pointer_index < 0)
                saved_pointer_index = manager_current_pointer();
            manager_set_pointer(-1);
        } else if ((code == NOTIFY_MOUSE_LEAVE || code == NOTIFY_HIDDEN) &&
                   saved_pointer_index >= 0) {
            manager_set_pointer(saved_pointer_index);
            saved_pointer_index = -1;
        }
    }
    handler_u* h = handler();
    if (!h)
        return false;
    if (source == this && code >= NOTIFY_ATTACHED && code <= NOTIFY_UNFOCUSED) {
        switch (code) {
        case NOTIFY_ATTACHED:
            // The link is set before on_attach and, below, reset after on_detach, so the handler
            // can reach its window in both calls.
            h->window_link = this;
            h->on_attach();
            break;
        case NOTIFY_DETACHED:
            h->on_detach();
            h->window_link.reset();
            break;
        case NOTIFY_SHOWN:
            h->on_show();
            break;
        case NOTIFY_HIDDEN:
            h->on_hide();
            break;
        case NOTIFY_FOCUSED:
            h->on_focus();
            break;
        default:
            h->on_unfocus();
            break;
        }
        return false;
    }
    return h->on_event(source, code, data);
}

// A null view marks all layers. A view that is not drawn in batches has nothing in a bin, so its
// change needs no rebuild.
void window_u::mark_layer_dirty(view_u* view) {
    if (!view) {
        for (layer_batch_t& b : batches)
            b.dirty = 1;
        return;
    }
    if (!(view->draw_mode & DRAW_BATCHED))
        return;
    for (layer_batch_t& b : batches)
        if (b.layer == view->layer)
            b.dirty = 1;
}

void window_u::move_to_layer(view_u* view, int32_t new_layer) {
    if (!view || view == this || view->layer == new_layer)
        return;
    mark_layer_dirty(view);
    auto is_view = [&](const link_ptr_t<view_u>& l) { return l.get() == view; };
    const auto old_at = std::find_if(layer_list.begin(), layer_list.end(), is_view);
    const bool listed = old_at != layer_list.end();
    // A view that is not in the list just gets the new number. A listed one is taken out and put
    // in front of the first view with the same or a higher layer: moving a view to layer 2 among
    // 1, 1, 3 places it before the 3.
    if (listed)
        layer_list.erase(old_at);
    view->layer = new_layer;
    if (listed) {
        auto at =
            std::find_if(layer_list.begin(), layer_list.end(), [&](const link_ptr_t<view_u>& l) {
                return l.get() && l.get()->layer >= new_layer;
            });
        layer_list.insert(at, link_ptr_t<view_u>(view));
        rebuild_batches();
    }
    mark_layer_dirty(nullptr);
}

void window_u::invalidate(uint32_t flags) {
    group_u::invalidate(flags);
    if (flags & INVALIDATE_RECACHE) {
        mark_layer_dirty(nullptr);
        // The layout space depends on the screen's aspect, so it is computed anew when the window
        // is told to recache.
        compute_layout_space();
    }
}

void window_u::on_change(uint32_t flags) {
    // The two count flags are held back from the base, which would pass them on to a parent group;
    // here they become one NOTIFY_CONTENT_CHANGED for the window.
    group_u::on_change(flags & ~(CHANGE_CHILD_COUNT | CHANGE_BELOW));
    if (flags & CHANGE_RECT)
        mark_layer_dirty(nullptr);
    if (flags & (CHANGE_CHILD_COUNT | CHANGE_BELOW))
        notify(this, NOTIFY_CONTENT_CHANGED, nullptr);
}

void window_u::drop_focus_view() {
    if (view_u* v = focus_view.get()) {
        // The link is cleared before the view is told, so code run by invalidate no longer finds
        // it as the focus view. The reset at the end also clears a link set again meanwhile. The
        // hover and capture versions work the same way.
        focus_view.reset();
        v->invalidate(INVALIDATE_FOCUS);
    }
    focus_view.reset();
}

void window_u::drop_hover_view() {
    if (view_u* v = hover_view.get()) {
        hover_view.reset();
        v->invalidate(INVALIDATE_HOVER);
    }
    hover_view.reset();
}

void window_u::drop_capture_view() {
    if (view_u* v = capture_view.get()) {
        capture_view.reset();
        v->invalidate(INVALIDATE_CAPTURE);
    }
    capture_view.reset();
}

void window_u::pop_modal_stack() {
    // Taken before the loop empties the stack. Entries whose view is gone count too, so the modal
    // lock is released even if none of the views is still alive.
    const bool had_modal = !modal_stack.empty();
    while (!modal_stack.empty()) {
        view_u* v = modal_stack.front().get();
        modal_stack.erase(modal_stack.begin());
        if (v)
            v->invalidate(INVALIDATE_MODAL);
    }
    if (had_modal) {
        manager_release_modal_lock(this);
        modal_exclusive = 0;
    }
}

bool window_u::set_enabled(bool on) {
    return group_u::set_enabled(on);
}

bool window_u::set_visible(bool on) {
    if ((visible != 0) == on)
        return on;
    const bool old = group_u::set_visible(on);
    if (on) {
        notify(this, NOTIFY_SHOWN, nullptr);
    } else {
        notify(this, NOTIFY_HIDDEN, nullptr);
        // Hiding the group has already released the views below the window; these calls clear what
        // is left, such as a link to the window itself.
        drop_hover_view();
        drop_focus_view();
        drop_capture_view();
        pop_modal_stack();
        mouse_inside = 0;
        last_mouse_x = 0.0f;
        last_mouse_y = 0.0f;
    }
    return old;
}

void window_u::enter_lists(view_u* view) {
    walk_tree(view, [&](view_u* v) {
        // In front of the views of its layer.
        auto at =
            std::find_if(layer_list.begin(), layer_list.end(), [&](const link_ptr_t<view_u>& l) {
                return l.get() && l.get()->layer >= v->layer;
            });
        layer_list.insert(at, link_ptr_t<view_u>(v));
        if (v->tab >= 0) {
            auto t =
                std::find_if(tab_list.begin(), tab_list.end(), [&](const link_ptr_t<view_u>& l) {
                    return l.get() && l.get()->tab >= v->tab;
                });
            tab_list.insert(t, link_ptr_t<view_u>(v));
        }
    });
    rebuild_batches();
}

// Takes the view and all below it out of both lists, along with dead links. It tests through the
// parent links, so it must run before the view is cut from its group.
void window_u::leave_lists(view_u* view) {
    auto in_tree = [&](const link_ptr_t<view_u>& l) {
        view_u* v = l.get();
        return !v || v == view || v->is_inside(view);
    };
    layer_list.erase(std::remove_if(layer_list.begin(), layer_list.end(), in_tree),
                     layer_list.end());
    tab_list.erase(std::remove_if(tab_list.begin(), tab_list.end(), in_tree), tab_list.end());
    rebuild_batches();
}

void window_u::add_child(group_u* parent_group, view_u* view) {
    if (!view)
        return;
    // Without a group the view goes straight under the window.
    group_u* p = parent_group ? parent_group : this;
    view->my_parent = p;
    if (!p->my_children.grow_by(1)) {
        msg_error("[ui] Cannot add a view to its group.");
        return;
    }
    p->my_children[p->my_children.count() - 1] = view;
    // Clears the cached root and states from the view's earlier place, before it enters the lists
    // of this window.
    view->invalidate(INVALIDATE_REPARENTED);
    enter_lists(view);
    mark_layer_dirty(nullptr);
}

void window_u::remove_view(view_u* view) {
    if (!view || view == this)
        return;
    if (focus_view.get() == view)
        drop_focus_view();
    if (hover_view.get() == view)
        drop_hover_view();
    if (capture_view.get() == view)
        drop_capture_view();
    // Modal views of the removed tree on top of the stack are popped; the lock goes with the
    // last live one.
    while (view_u* m = modal_top()) {
        if (m != view && !m->is_inside(view))
            break;
        pop_modal(m);
    }
    if (is_group(view)) {
        view_u* f = focus_view.get();
        if (f && f->is_inside(view))
            drop_focus_view();
        view_u* h = hover_view.get();
        if (h && h->is_inside(view))
            drop_hover_view();
    }
    // The lists are cleaned while the parent links still hold. Giving up the group's owner pointer
    // comes last, because the steps before it still use the view.
    leave_lists(view);
    view->invalidate(INVALIDATE_REPARENTED);
    mark_layer_dirty(nullptr);
    if (group_u* p = view->parent())
        p->remove_child(view);
}

void window_u::set_host(view_u* host) {
    host_view = host;
    mark_layer_dirty(nullptr);
}

void window_u::destroy() {
    // The manager lets go of the window first. The detach notification follows while the host link
    // and the handler still exist, since notify needs them to find its receiver.
    manager_remove_window(this);
    notify(this, NOTIFY_DETACHED, nullptr);
    host_view.reset();
    // The views are told while they still exist; group_u::destroy takes them apart at the end.
    // Clearing the lists before that leaves no entries for views being destroyed.
    drop_hover_view();
    drop_focus_view();
    drop_capture_view();
    pop_modal_stack();
    tab_list.clear();
    layer_list.clear();
    modal_stack.clear();
    batches.clear();
    current_batch = nullptr;
    gfx_release_protos(&render_items);
    destroy_attributes(&descriptor);
    group_u::destroy();
}

bool register_view_classes(reg_phase_t& reg) {
    bool ok = reg.apply_unit_type(&view_u::descriptor);
    // The call stands before "&& ok", so a failed type does not keep the later ones from being
    // applied. The base types come before the types built on them.
    ok = reg.apply_unit_type(&group_u::descriptor) && ok;
    return reg.apply_unit_type(&window_u::descriptor) && ok;
}

} // namespace kelvo::ui
