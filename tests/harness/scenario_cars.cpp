// The AI traffic in the demo drive: once the traffic has spawned a car on the road, the bus is
// put on the other lane beside it, facing the same way and a little behind, so that the behind
// camera looks past the bus at the car from behind. With the game's update paused nothing
// moves; four frames of the same instant are captured: with the traffic, without the cars'
// shadow decals, without the traffic, and with the car's headlights on. The car's box, its
// shadow footprint and the two halves of its headlight patch are projected with the camera's
// view and the game viewport's projection and reported in picture pixels (x right, y down from
// the top row).
#include "harness/harness.h"
#include "harness/projector.h"

#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "management/ctrl/game_ctrl.h"
#include "management/game_proc.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "traffic/traffic.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kelvo::harness {
namespace {

// The bus stands this far to the car's left, the width of a lane, and this far behind it.
constexpr float BUS_SIDE = 4.4f;
constexpr float BUS_BACK = 5.0f;
// The traffic's shadow quad: 0.55 of the car's length and width each way from its centre.
constexpr float SHADOW_SCALE = 0.55f;
// The traffic's headlight patch: 20 m by 8 m, starting 0.6 car lengths ahead of the centre;
// the headlight bit of the car's lights, which the traffic sets at night.
constexpr float LIGHT_AHEAD = 0.6f;
constexpr float LIGHT_LENGTH = 20.0f;
constexpr float LIGHT_HALF_WIDTH = 4.0f;
constexpr uint32_t LIGHT_HEAD = 1;

// A driving car with its body made, on a road lane running back along the road (on the demo
// town's ring the camera beside it then stands outside the ring).
traffic_car_t* pick_car(traffic_u* traffic) {
    for (uint32_t i = 0; i < traffic->active_count; ++i) {
        traffic_car_t* c = traffic->car(int32_t(traffic->active_slots[i]));
        if (c->state == 0 && !c->stopped && !c->changing_lane && c->body_instance.get() &&
            c->item.get() && c->item->is_segment_active() && c->lane < 0 && c->detail >= 1 &&
            c->speed > 1.0f && c->box_size.z > 0.0f)
            return c;
    }
    return nullptr;
}

} // namespace

void play_cars(harness_t& h) {
    if (!h.begin_drive())
        return;
    game_ctrl_u* ctrl = h.drive();
    traffic_u* traffic = ctrl ? ctrl->traffic.get() : nullptr;
    if (!h.check(traffic != nullptr, "the drive has its traffic"))
        return;
    traffic_car_t* car = nullptr;
    const bool spawned = h.wait_until([&] { return (car = pick_car(traffic)) != nullptr; }, 400.0);
    if (!h.check(spawned, "the traffic drives a car on the road"))
        return;
    h.report("car %u model %u lane %d at %.2f %.2f %.2f speed %.1f size %.2f %.2f %.2f", car->index,
             car->model, car->lane, car->draw_position.x, car->draw_position.y,
             car->draw_position.z, car->speed, car->box_size.x, car->box_size.y, car->box_size.z);

    // The bus on the car's left, a little behind it, facing the same way; a frame of the game
    // then brings the car into the nearest distance classes.
    pause(h, true);
    const vec3_t forward = flat_forward(car->draw_rotation);
    const vec3_t left = {forward.z, 0.0f, -forward.x};
    vehicle_u* bus = h.bus();
    vec3_t at = car->draw_position + left * BUS_SIDE - forward * BUS_BACK;
    at.y += 1.0f;
    bus->set_pose({at, heading_to(forward)});
    bus->place_on_ground();
    h.actor()->set_camera_mode(ACTOR_CAMERA_BEHIND);
    pause(h, false);
    const bool near =
        h.wait_until([&] { return car->detail >= 2 || !traffic->is_active(car->index); }, 60.0);
    pause(h, true);
    h.report("car %u active %d state %u detail %u at %.2f %.2f %.2f", car->index,
             traffic->is_active(car->index), car->state, car->detail, car->draw_position.x,
             car->draw_position.y, car->draw_position.z);
    if (!h.check(near && traffic->is_active(car->index) && car->state == 0,
                 "the car drives on beside the bus"))
        return pause(h, false);
    // Only this car is drawn, its headlights off: another car's body or decals would mix into
    // the comparison of the frames.
    uint32_t details[TRAFFIC_VEHICLES] = {};
    for (uint32_t i = 0; i < traffic->active_count; ++i) {
        traffic_car_t* c = traffic->car(int32_t(traffic->active_slots[i]));
        details[i] = c->detail;
        if (c != car)
            c->detail = 0;
    }
    const uint32_t lights = car->lights;
    car->lights &= ~LIGHT_HEAD;
    h.tick(3);

    base_camera_u* camera = h.actor()->active_camera();
    game_proc_t* game = h.game();
    uint32_t width = 0, height = 0;
    game->context->get_output_size(width, height);
    const projector_t projector(camera->placement(), game->main_viewport, height);
    const placement_t pose = {car->draw_position, car->draw_rotation};
    const vec3_t size = car->box_size;
    screen_box_t body;
    for (float sx : {-0.5f, 0.5f})
        for (float sy : {0.0f, 1.0f})
            for (float sz : {-0.5f, 0.5f})
                projector.add(body, pose.position +
                                        quat_rotate_vec3({sx * size.x, sy * size.y, sz * size.z},
                                                         pose.orientation));
    screen_box_t shadow;
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f})
            projector.add(shadow,
                          pose.position + quat_rotate_vec3({sx * SHADOW_SCALE * size.x, 0.0f,
                                                            sz * SHADOW_SCALE * size.z},
                                                           pose.orientation));
    // The headlight patch in two halves, the one at the car and the far one.
    screen_box_t light_near, light_far;
    for (float sx : {-1.0f, 1.0f})
        for (float k : {0.0f, 0.5f, 1.0f}) {
            const vec3_t at =
                pose.position + quat_rotate_vec3({sx * LIGHT_HALF_WIDTH, 0.0f,
                                                  -LIGHT_AHEAD * size.z - k * LIGHT_LENGTH},
                                                 pose.orientation);
            if (k <= 0.5f)
                projector.add(light_near, at);
            if (k >= 0.5f)
                projector.add(light_far, at);
        }
    float cx = 0.0f, cy = 0.0f;
    const bool centre = projector.project(
        pose.position + quat_rotate_vec3({0.0f, 0.5f * size.y, 0.0f}, pose.orientation), cx, cy);
    h.report("picture %u x %u", width, height);
    h.report("car centre %.1f %.1f", cx, cy);
    h.report("car box %.1f %.1f %.1f %.1f", body.x0, body.y0, body.x1, body.y1);
    h.report("shadow footprint %.1f %.1f %.1f %.1f", shadow.x0, shadow.y0, shadow.x1, shadow.y1);
    h.report("light near %.1f %.1f %.1f %.1f", light_near.x0, light_near.y0, light_near.x1,
             light_near.y1);
    h.report("light far %.1f %.1f %.1f %.1f", light_far.x0, light_far.y0, light_far.x1,
             light_far.y1);
    const float top = float(height) - game->main_viewport.top;
    const float bottom = float(height) - game->main_viewport.bottom;
    const bool inside =
        centre && !body.behind && !shadow.behind && shadow.x0 >= game->main_viewport.left &&
        shadow.x1 <= game->main_viewport.right && body.y0 >= top && shadow.y1 <= bottom;
    h.check(inside, "the car and its shadow footprint lie inside the game view");
    h.check(car->visible != 0, "the traffic draws the car");

    // The same instant with the traffic, without the shadow decals, and without the traffic.
    h.check(h.capture("cars"), "the frame with the traffic is captured");
    r_proto_t* shadow_proto = traffic->shadow_decals.proto;
    traffic->shadow_decals.proto = nullptr;
    h.tick(2);
    h.check(h.capture("cars_noshadow"), "the frame without the shadow decals is captured");
    traffic->shadow_decals.proto = shadow_proto;
    const uint32_t detail = car->detail;
    car->detail = 0;
    h.tick(2);
    h.check(h.capture("road"), "the frame without the traffic is captured");
    car->detail = detail;
    // The car's headlights on, as the traffic switches them at night.
    car->lights |= LIGHT_HEAD;
    h.tick(2);
    h.check(h.capture("lights"), "the frame with the car's headlights is captured");
    car->lights = lights;
    for (uint32_t i = 0; i < traffic->active_count; ++i)
        traffic->car(int32_t(traffic->active_slots[i]))->detail = details[i];
    pause(h, false);
    h.tick();
}

} // namespace kelvo::harness
