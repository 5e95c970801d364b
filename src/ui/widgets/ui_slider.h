// The slider: the scroll bar and value slider of the UI. A background and a handle, both kmt
// markup; horizontal or vertical by the shape of its rectangle. The handle is dragged with the
// mouse (the slider is then the window's exclusive modal view), a press on the track pages
// toward the mouse while the button is held, and the arrow keys and the wheel step the value
// while the slider is selected. Value changes are notified with code 2 (data: the value as a
// signed 32-bit integer), the start and end of a drag with codes 5 and 6.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"

#include <cstdint>

namespace kelvo {

struct reg_phase_t;

namespace ui {

enum : uint32_t {
    NOTIFY_DRAG_STARTED = 5,
    NOTIFY_DRAG_ENDED = 6,
};

class slider_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit slider_u(unit_system_t* system) : view_u(system) { draw_mode = DRAW_BATCHED; }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    void draw() override;
    void render(r_context_t* target) override;
    void handle_event(event_t& event) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;
    void update() override;
    void invalidate(uint32_t flags) override;
    void on_change(uint32_t flags) override;

    int32_t value() const;
    // Sets the position for v (clamped to the range) and rebuilds the looks; with report,
    // notification 2 follows. Returns the value before.
    int32_t set_value(int32_t v, bool report);
    // The value n steps toward max (toward_min false) or min, kept inside the range.
    int32_t step(bool toward_min, int64_t n) const;
    // The handle rectangle with the handle at position x (0..1). Needs valid geometry.
    kmt_rect_t handle_rect(float x) const;
    // The value for the mouse point (x, y), rounded but not yet kept inside the range.
    double point_value(float x, float y) const;
    // Sets the value for the mouse point (x, y) while dragging.
    void follow_point(float x, float y);
    // Marks the geometry and every look for rebuilding.
    void rebuild_all();
    // The dynamic handle's length along the track.
    float handle_length() const;
    bool is_vertical() const { return coords_t - coords_b > coords_r - coords_l; }
    // Lays out the pending looks and, when invalid, the geometry (done by update).
    void build();

    enum : int32_t {
        LOOK_N = 0,
        LOOK_S = 1,
        LOOK_P = 2,
        LOOK_D = 3,
        LOOK_BACK_N = 4,
        LOOK_BACK_D = 5,
        SLIDER_LOOKS = 6,
    };

    // Attributes.
    string_heap_t n_kmt, s_kmt, p_kmt, d_kmt;
    string_heap_t n_background, d_background;
    int32_t margin = 0;
    bool action_on_drag = false;
    uint32_t tick = 1;
    bool dynamic_handle = false;
    uint32_t minimal_handle_size = 0;

    // Run-time state.
    uint8_t rebuild[SLIDER_LOOKS] = {1, 1, 1, 1, 1, 1};
    kmt_buffer_t looks[SLIDER_LOOKS];
    kmt_rect_t handle_base{};
    kmt_rect_t background{};
    int32_t travel = 0;
    uint8_t vertical = 0;
    int32_t min = 0, max = 100;
    float position = 0.0f;
    uint8_t dragging = 0;
    uint8_t geometry_valid = 0;
    int32_t drawn_look = -1;
    uint8_t paging = 0;
    uint8_t paging_toward_min = 0;
    float paging_countdown = 0.0f;

  private:
    void page_step();
    void end_drag();
    const string_heap_t& look_markup(int32_t index) const;
};

} // namespace ui
} // namespace kelvo
