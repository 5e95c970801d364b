// The map editor's screen: the handler of the window "/ui/editor/editorhud.sii". It turns the
// window's buttons, drop lists and the mouse events of its 3D view into calls of the editor
// controller, shows the cursor position or height and a status line, and keeps the three lists
// in step with the editor's mode, item type and grid step.
#pragma once

#include "kernel/math/math_types.h"
#include "ui/core/ui_handler.h"

#include <cstdint>

namespace kelvo {


// Control ids of the HUD window.
enum editor_hud_control_t : uint32_t {
    EDITOR_HUD_NEW = 10,
    EDITOR_HUD_OPEN = 20,
    EDITOR_HUD_SAVE = 30,
    EDITOR_HUD_BUILD = 35,
    EDITOR_HUD_TEMPLATE = 40,
    EDITOR_HUD_PREVIEW = 50,
    EDITOR_HUD_QUIT = 70,
    EDITOR_HUD_SETTINGS = 80,
    EDITOR_HUD_POSITION = 100,
    EDITOR_HUD_MODE_LIST = 110,
    EDITOR_HUD_TYPE_LIST = 120,
    EDITOR_HUD_STATUS = 130,
    EDITOR_HUD_GRID_LIST = 140,
    EDITOR_HUD_VIEW = 6666,
};

// The most characters of a status text that are shown.
inline constexpr uint32_t EDITOR_STATUS_MAX = 255;

// "editor_hud_hdl" (no reflected attributes).
class editor_hud_hdl_u : public ui::handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit editor_hud_hdl_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // Fills the three lists.
    void on_attach() override;
    // Draws the items queued among the window's own before its views.
    void pre_render() override;

    // "Height : [ %0.2f ] " in height mode, else "[ %0.2f, %0.2f ] " with x and z.
    virtual void show_position(const vec3_t& position, bool height_mode);
    // Select the list entry of that value, quietly; nothing when none has it.
    virtual void set_mode(uint32_t mode);
    virtual void set_item_type(uint32_t type);
    virtual void set_grid(float metres);
    // At most the first 255 characters, without quotes, apostrophes and typographic quotes.
    virtual void set_status_text(const char* text);

    // The 3D view holds the mouse, pushed as the window's exclusive modal view, from a button-down
    // on it to the next button-up.
    bool captured = false;
};

} // namespace kelvo
