// Two small widgets: a tooltip, a text that shifts its items back inside its window's UI space
// by whole screen pixels, and the log view, which shows the newest lines of the log history
// inside its rectangle (newest at the bottom, warnings and errors coloured) and refreshes 20
// times a second. Log lines are laid out raw: nothing in them is read as markup or localised.
#pragma once

#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"
#include "ui/templates/ui_template.h"

#include <cstdint>

namespace kelvo {

namespace ui {

inline constexpr float LOGVIEW_REFRESH = 0.05f;

class tooltip_u : public text_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit tooltip_u(unit_system_t* system) : text_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void draw() override;

    float shift_x = 0.0f, shift_y = 0.0f;
};

class logview_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit logview_u(unit_system_t* system) : view_u(system) {
        view_flags = 0;
        draw_mode = DRAW_BATCHED;
    }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void draw() override;
    void update() override;
    bool accepts_attribute(const char* name) const override;

    // One frame of dt seconds (update runs it with the game's frame time).
    void step(float dt);
    void rebuild();

    // Attributes.
    int32_t offset = 0;

    // Run-time state.
    kmt_buffer_t shown_items;
    kmt_buffer_t line_items;
    float countdown = 0.0f;
    uint8_t built = 0;
};

} // namespace ui
} // namespace kelvo
