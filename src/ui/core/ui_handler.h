// The base of every window handler: the hooks through which a window tells its handler about
// its life, each frame, its drawing, focus changes and the events of its views. The base does
// nothing in any hook; each screen's handler overrides what it needs.
#pragma once

#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

struct reg_phase_t;

namespace ui {

class view_u;
class window_u;

class handler_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit handler_u(unit_system_t* system) : unit_t(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Once per UI frame, before the window updates its views.
    virtual void on_update() {}
    // Every event of the window and its views but the window's life-cycle events; true when
    // handled.
    virtual bool on_event(view_u* source, uint32_t code, const void* data) { return false; }
    // The next (previous) view to focus; null leaves it to the window's tab order.
    virtual view_u* next_view(view_u* from) { return nullptr; }
    virtual view_u* prev_view(view_u* from) { return nullptr; }
    virtual void on_attach() {}
    virtual void on_detach() {}
    virtual void on_show() {}
    virtual void on_hide() {}
    virtual void pre_render() {}
    virtual void post_render() {}
    virtual void on_focus() {}
    virtual void on_unfocus() {}

    window_u* window() const;

    // The window that owns the handler; null until it attaches and after it is destroyed.
    link_ptr_t<unit_base_t> window_link;
};

bool register_handler_class(reg_phase_t& reg);

} // namespace ui
} // namespace kelvo
