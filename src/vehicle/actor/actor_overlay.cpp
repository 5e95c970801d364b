// The drawing side of the bus's extras: the attached model placed on the bus and drawn, and
// the obstacle warning overlay, a copy of the screen area the bus covers drawn back over the
// scene with a pulsing opacity.
#include "effects/family/offscreen_store.h"
#include "effects/family/projector.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "models/model_geom.h"
#include "models/model_object.h"
#include "render/front/r_context.h"
#include "render/front/r_param_packet.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/vehicle.h"

#include <new>

namespace kelvo {
namespace {

// a x b: b applies first.
mat4_t mul(const mat4_t& a, const mat4_t& b) {
    mat4_t out;
    math_kernel.mat4_mul(out, b, a);
    return out;
}

} // namespace

void game_actor_u::update_attached_model(r_context_base_t* context) {
    unit_base_t* unit = attached_model.get();
    vehicle_u* bus = vehicle.get();
    if (!context || !bus || !unit || !unit->is_kind_of(&model_object_u::descriptor))
        return;
    auto* model = static_cast<model_object_u*>(unit);
    model->update_deformation();
    model->node.set_local(bus->get_pose());
    if (model->is_in_view())
        model->draw();
}

bool game_actor_u::project_overlay_rect(int32_t out[4]) {
    vehicle_u* bus = vehicle.get();
    model_object_u* body = bus ? bus->body() : nullptr;
    model_geom_u* geom = body ? body->model_geom.get() : nullptr;
    pp_frustum_camera_u* camera = rpp_camera.get();
    if (!geom || !camera)
        return false;
    const aabox_t box = geom->get_bounding_box();
    if (!(box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z))
        return false;
    // The unit cube onto the body's box, placed by the bus's pose.
    mat4_t to_box, scale;
    math_kernel.mat4_translation(to_box,
                                 {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                                  (box.min.z + box.max.z) * 0.5f});
    math_kernel.mat4_scale(scale, {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                                   (box.max.z - box.min.z) * 0.5f});
    const mat4_t model = mul(placement_matrix(bus->get_pose()), mul(to_box, scale));
    // The world camera's view and the viewport's projection.
    projector_camera_t view;
    projector_camera_from_frustum(*camera, view);
    const viewport_t& vp = view.viewport;
    mat4_t projection;
    vp.get_projection(projection);
    const mat4_t clip = mul(mul(projection, placement_inverse_matrix(view.placement)), model);
    const float rect[4] = {vp.left, vp.right, vp.top, vp.bottom};
    screen_rect_t screen;
    project_box_to_screen_rect(rect, clip, screen);
    out[0] = screen.left;
    out[1] = screen.right;
    out[2] = screen.top;
    out[3] = screen.bottom;
    return true;
}

void game_actor_u::update_overlay_area(r_context_base_t* context) {
    if (!context || !project_overlay_rect(overlay_rect))
        return;
    if (!overlay_store) {
        overlay_store.reset(new (std::nothrow) offscreen_store_t);
        if (!overlay_store)
            return;
    }
    overlay_store->grab(context,
                        {overlay_rect[0], overlay_rect[1], overlay_rect[2], overlay_rect[3]});
}

void game_actor_u::draw_warning_overlay(r_context_base_t* context) {
    if (warning_overlay_hidden || !context || !overlay_store)
        return;
    overlay_store->set_alpha(warning_overlay_opacity());
    const offscreen_rect_t part = {0, overlay_rect[1] - overlay_rect[0],
                                   overlay_rect[2] - overlay_rect[3], 0};
    const float offset[2] = {float(overlay_rect[0]), float(overlay_rect[3])};
    overlay_store->draw(part, context, offset);
}

} // namespace kelvo
