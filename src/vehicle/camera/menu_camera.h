// The camera behind the main menu: it moves from the current menu scene's start placement to its
// end placement with an ease-in and ease-out, and owns a full-screen UI window ("obscure") that
// darkens the picture for the menu's fades.
#pragma once

#include "vehicle/camera/camera.h"

namespace kelvo {

class menu_scene_data_u;

// "menu_camera".
class menu_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Loads "/ui/camera_obscura.sii" as the hidden window "obscure" of class "camera".
    explicit menu_camera_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Hides and removes the window, then the base camera.
    void destroy() override;
    unit_base_t* clone() const override;

    // time += dt; the placement of the current menu scene's camera move at that time.
    void update(float dt) override;
    // 0 clear .. 1 black (clamped; not a number is 0): the window's view 10 tinted black with
    // that alpha.
    void set_fade(float value);

    owner_ptr_t<unit_base_t> overlay_window;
    float time = 0.0f;
    // The scene whose move the camera follows; the menu controller sets it with every scene.
    link_ptr_t<menu_scene_data_u> scene;
};

} // namespace kelvo
