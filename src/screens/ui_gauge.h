// `ui_gauge_u` (unit type "ui_gauge"): a view that draws one needle picture turned about a pivot
// by an angle that follows its value, from `min` degrees at value 0 to `max` at value `range`.
// The needle sweeps toward a new angle at 150 degrees per second of the game's frame step unless
// `smooth_move` is off or `set_value_now` asked for a jump. A gauge whose material does not exist
// draws nothing.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_video.h"

#include <cstdint>

namespace kelvo {

struct r_proto_t;

class ui_gauge_u : public ui::view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_gauge_u(unit_system_t* system);
    ~ui_gauge_u() override;
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Makes the render item and loads the material (the content change).
    bool init_layout() override;
    void render(r_context_t* target) override;
    // The content change (flag 4) looks the material up again.
    void on_change(uint32_t flags) override;

    // Each returns the old value.
    virtual float set_min(float degrees);
    virtual float set_max(float degrees);
    // Kept within [0, range]; the needle sweeps toward the new angle.
    virtual float set_value(float v);
    virtual float set_range(float r);
    virtual void set_colour(uint32_t colour);
    // As set_value, and the needle jumps to the new angle at the next drawing.
    virtual float set_value_now(float v);

    // The angle of the current value.
    float target_angle() const;
    // Moves the shown angle by the frame step dt and lays the needle's quad out.
    void update_needle(float dt);

    // Attributes.
    float min = -90.0f;
    float max = 90.0f;
    float value = 0.0f;
    float range = 100.0f;
    string_heap_t material;
    int32_t xref_pos = 0, yref_pos = 0;
    int32_t off_x = 0, off_y = 0;
    bool smooth_move = true;

    // Run-time state.
    ui::pct_vertex_t vertices[4] = {};
    r_draw_pair_t vertex_pair = {vertices, 4};
    uint32_t needle_colour = 0xFFFFFFFFu;
    float shown_angle = -100.0f;
    bool jump = false;
    uint32_t picture_width = 0, picture_height = 0;
    c_item_ptr_t needle_material;
    r_proto_t* proto = nullptr;

  private:
    void release_contents();
};

} // namespace kelvo
