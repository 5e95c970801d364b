// Small helpers shared by the view and widget classes.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"
#include "units/unit_ptr.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvo::ui::widget_util {

#define UI_WIDGET_ATTR(cls, member, type, domain)                                                  \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, #member }
#define UI_WIDGET_END(cls)                                                                         \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }

inline bool is_empty(const string_heap_t& s) {
    return s.c_str()[0] == '\0';
}

inline bool refuses(const char* name, std::initializer_list<const char*> refused) {
    for (const char* r : refused)
        if (std::strcmp(r, name) == 0)
            return true;
    return false;
}

// The names a group refuses as attributes of the generated-children widgets.
inline bool group_refuses(const char* name) {
    return refuses(
        name, {"fitting", "area_l", "area_r", "area_t", "area_b", "tooltip", "tab", "p2p_kmt"});
}

// Whether the view is one of a group's generated children.
template <typename T>
bool is_generated_child(const std::vector<link_ptr_t<T>>& generated, const view_u* view) {
    return std::any_of(generated.begin(), generated.end(),
                       [&](const link_ptr_t<T>& g) { return g.stored() == view; });
}

// Clears the items of a group with generated children: the children it does not accept (the
// generated ones) are removed and dropped from generated, then every child left clears its own.
template <typename T>
void clear_generated_children(group_u* group, std::vector<link_ptr_t<T>>& generated) {
    window_u* w = group->root_window();
    for (uint32_t i = group->my_children.count(); i-- > 0;) {
        view_u* v = group->child(i);
        if (v && !group->accepts_child(v)) {
            std::erase_if(generated, [&](const link_ptr_t<T>& g) { return g.stored() == v; });
            if (w)
                w->remove_view(v);
            else
                group->remove_child(v);
        }
    }
    for (uint32_t i = 0; i < group->my_children.count(); ++i)
        if (view_u* v = group->child(i))
            v->clear_items();
}

inline void mark_dirty(view_u* view) {
    if (window_u* w = view->root_window())
        w->mark_layer_dirty(view);
}

// Adds prepared items, moved by (dx, dy), to the root window's batch of the view's layer. The
// layout already placed them by the window's x offset.
inline void add_to_layer_batch(view_u* view, kmt_buffer_t& items, float dx = 0.0f,
                               float dy = 0.0f) {
    window_u* w = view->root_window();
    if (!w)
        return;
    view->select_layer_batch(w);
    if (w->current_batch) {
        items.rewind();
        w->current_batch->bin->add(&items, dx, dy);
    }
    w->current_batch = nullptr;
}

} // namespace kelvo::ui::widget_util
