#include "screens/ui_pip.h"

#include "management/ctrl/game_ctrl.h"
#include "render/front/r_matrix.h"
#include "screens/screen_draw.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_widget_util.h"

namespace kelvo {
namespace {

// The running game's second view: the game controller's, when the world is a game.
void game_second_view(r_context_t* context, bool mirror) {
    base_ctrl_u* world = base_ctrl_current();
    if (world && !(world->flags & UNIT_FLAG_PROXY) && world->is_kind_of(&game_ctrl_u::descriptor))
        static_cast<game_ctrl_u*>(world)->render_secondary_view(context, mirror);
}

pip_scene_fn pip_scene = &game_second_view;

} // namespace

void ui_pip_set_scene(pip_scene_fn scene) {
    pip_scene = scene ? scene : &game_second_view;
}

const unit_attribute_t ui_pip_u::attributes[] = {
    UI_WIDGET_ATTR(ui_pip_u, mirror, UAT_BOOL, nullptr),
    UI_WIDGET_END(ui_pip_u),
};
const unit_descriptor_t ui_pip_u::descriptor = unit_describe(
    "ui_pip", "ui_pip_u", &unit_create<ui_pip_u>, &ui::view_u::descriptor, ui_pip_u::attributes);

void ui_pip_u::destroy() {
    destroy_attributes(&descriptor);
    ui::view_u::destroy();
}

const unit_descriptor_t* ui_pip_u::get_descriptor() const {
    return &descriptor;
}

void ui_pip_u::render(r_context_t* target) {
    if (!is_visible())
        return;
    r_context_t* context = target ? target : ui::manager_render_context();
    if (!context)
        return;
    const kmt_rect_t pixels =
        to_pixel_rect(view_rect(), float(ui::screen_width()), float(ui::screen_height()));
    // The world is drawn in its own model space; the UI's model top comes back afterwards.
    gfx_model_push_identity();
    {
        screen_view_scope_t scope(context, pixels, mirror, PIP_Z_NEAR, PIP_Z_FAR, PIP_FOV);
        pip_scene(context, mirror);
    }
    gfx_model_pop();
}

} // namespace kelvo
