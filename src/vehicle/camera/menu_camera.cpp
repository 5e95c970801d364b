/*
 * Plays the current menu scene's camera move and draws the black fade over it. The constructor has
 * the UI manager load the overlay window, and the handle it returns is what `set_fade` and
 * `destroy` later work through. `update` and `set_fade` share no state, so the picture can be
 * darkened with or without a scene to follow. Without a UI manager at construction there is no
 * overlay to draw on, and the camera still moves.
 */
#include "vehicle/camera/menu_camera.h"

#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_widgets.h"
#include "vehicle/vehicle_local.h"
#include "world/game_data.h"

#include <cstdio>

namespace kelvo {
namespace {

constexpr const char* OVERLAY_SCRIPT = "/ui/camera_obscura.sii";
constexpr uint32_t FADE_VIEW = 10;

} // namespace

const unit_attribute_t menu_camera_u::attributes[] = {
    VEHICLE_ATTR_END(menu_camera_u),
};
const unit_descriptor_t menu_camera_u::descriptor =
    unit_describe("menu_camera", "menu_camera_u", &unit_create<menu_camera_u>,
                  &base_camera_u::descriptor, menu_camera_u::attributes);

menu_camera_u::menu_camera_u(unit_system_t* system) : base_camera_u(system) {
    // Registered hidden; a script that fails to load has been logged by the manager.
    if (ui::process_t* manager = ui::manager())
        overlay_window = manager->load_script(OVERLAY_SCRIPT, "obscure", "camera", 0);
}

// The window is hidden and removed while `overlay_window` still refers to it; after the reset
// there would be nothing left to pass to the manager.
void menu_camera_u::destroy() {
    if (auto* window = ui::unit_as<ui::window_u>(overlay_window.get()))
        if (ui::process_t* manager = ui::manager()) {
            manager->hide_window(window);
            manager->remove_window(window);
        }
    overlay_window.reset();
    scene.reset();
    base_camera_u::destroy();
}

unit_base_t* menu_camera_u::clone() const {
    // The copy is constructed afresh, with a window of its own; only the attributes are copied.
    return base_camera_u::clone();
}

// `time` also grows while no scene is set and is not restarted here, so a scene set later is
// entered at the time reached by then.
void menu_camera_u::update(float dt) {
    time += dt;
    const menu_scene_data_u* current = scene.get();
    if (!current)
        return;
    const placement_t p = current->camera_at(time);
    position = p.position;
    orientation = p.orientation;
}

void menu_camera_u::set_fade(float value) {
    auto* window = ui::unit_as<ui::window_u>(overlay_window.get());
    if (!window)
        return;
    auto* view = ui::unit_as<ui::text_u>(window->find_view(FADE_VIEW, true));
    if (!view)
        return;
    // Not a number fades to 0, like a value below 0.
    const float v = value >= 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // Truncated, so only a full 1 reaches 255. For example 0.5 gives 127, written as
    // color=7f000000: the alpha above three zero colour bytes.
    const auto alpha = uint32_t(v * 255.0f);
    char markup[128];
    snprintf(markup, sizeof markup,
             "<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=%x000000>",
             alpha);
    view->text.assign(markup);
    view->on_change(ui::CHANGE_CONTENT);
}

} // namespace kelvo
