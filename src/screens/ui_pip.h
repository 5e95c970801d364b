// `ui_pip_u` (unit type "ui_pip"): a view that shows a second live view of the world inside its
// rectangle, drawn from the game controller's second camera (the HUD's mirror panels), mirrored
// left to right when `mirror` is set.
#pragma once

#include "ui/core/ui_view.h"

namespace kelvo {

// Draws the world from the running game's second camera into the context, mirrored when asked.
// By default the game controller's second view (nothing while the world is no game); tests set
// their own, null restores the default.
using pip_scene_fn = void (*)(r_context_t* context, bool mirror);
void ui_pip_set_scene(pip_scene_fn scene);

// Near and far plane (metres) and field of view (degrees) of the picture.
inline constexpr float PIP_Z_NEAR = 1.0f;
inline constexpr float PIP_Z_FAR = 200.0f;
inline constexpr float PIP_FOV = 70.0f;

class ui_pip_u : public ui::view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit ui_pip_u(unit_system_t* system) : ui::view_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void render(r_context_t* target) override;

    bool mirror = false;
};

} // namespace kelvo
