// The vehicle's lights: the switches, the light flags word of each physics step, the global
// vehicle light packet, the shadow and beam projectors and the scene light under tunnels.
#include "effects/family/projector.h"
#include "effects/packets/rpp_packets.h"
#include "effects/projected/projected_texture.h"
#include "kernel/math/bounds.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "render/front/r_viewport.h"
#include "units/unit_system.h"
#include "vehicle/vehicle.h"
#include "world/base_ctrl.h"
#include "world/items/road_item.h"

#include <cmath>

namespace kelvo {
namespace {

// The ground item probe: a ray this long from 1 m above the chassis, through these groups.
constexpr float GROUND_PROBE_LENGTH = 5.0f;
// Both ends are inclusive. A closest hit in another group is discarded and the ray is not cast
// again beyond it, so that step leaves the ground item as it was.
constexpr int32_t GROUND_GROUP_FIRST = 8;
constexpr int32_t GROUND_GROUP_LAST = 14;
// The blinkers are lit during the first half of this period (seconds).
constexpr float BLINK_PERIOD = 1.0f;
// The vehicle light sits above and ahead of the vehicle's origin and points down the road.
constexpr vec3_t TRUCK_LIGHT_OFFSET = {0.0f, 2.5f, -2.0f};
// Ahead is -z. The slope is 0.4 down for each unit forward, so from 2.5 up the axis drops to the
// origin's height 6.25 ahead of the light, 8.25 ahead of the origin. The vector's length is about
// 1.08, not 1.
constexpr vec3_t TRUCK_LIGHT_DIRECTION = {0.0f, -0.4f, -1.0f};

const char* const SHADOW_MATERIAL = "/material/decal/proj_shadow.mat";
const char* const LOW_BEAM_MATERIAL = "/material/decal/beam_lo.mat";
const char* const HIGH_BEAM_MATERIAL = "/material/decal/beam_hi.mat";

// The map item that owns a shape of a pooled segment; null when none does.
kdop_item_u* item_of_shape(base_ctrl_u* world, const physics_shape_t* shape) {
    // A linear search by pointer identity over every pooled segment. It runs at most once per
    // `update_lights`, and only after the probe hit a shape of an accepted group.
    for (auto_ptr_t<segment_t>& held : world->segments) {
        segment_t* segment = held.get();
        if (!segment)
            continue;
        for (auto_ptr_t<physics_shape_t>& own : segment->shapes) {
            if (own.get() != shape)
                continue;
            // The first owner found settles the result: a segment without an item, or with an item
            // of another kind, gives null and ends the search.
            segment_item_u* item = segment->item.get();
            return item && item->is_kind_of(&kdop_item_u::descriptor)
                       ? static_cast<kdop_item_u*>(item)
                       : nullptr;
        }
    }
    return nullptr;
}

// Accepts null, which counts as no tunnel. A tunnel railing on one side of the road is enough.
bool is_tunnel_road(kdop_item_u* item) {
    if (!item || item->type_id() != KDOP_ITEM_ROAD || !item->is_kind_of(&road_item_u::descriptor))
        return false;
    auto* road = static_cast<road_item_u*>(item);
    return road->right.railing == ROAD_TUNNEL_RAILING || road->left.railing == ROAD_TUNNEL_RAILING;
}

// Null when the vehicle has no unit system or the unit cannot be created; the update methods then
// skip that projector. The sizes are half extents, and the offset is in the vehicle's frame, to be
// rotated at each draw.
projected_texture_u* make_projector(vehicle_u* vehicle, const char* material,
                                    const vec3_t& half_sizes, const vec3_t& offset) {
    unit_system_t* system = get_unit_system(vehicle->system_index());
    unit_base_t* made = system ? system->create_unit(&projected_texture_u::descriptor) : nullptr;
    if (!made)
        return nullptr;
    auto* texture = static_cast<projected_texture_u*>(made);
    texture->material = material;
    texture->size = half_sizes;
    texture->offset = offset;
    return texture;
}

} // namespace

// Dimmer than the high beam (4 against 6), with a larger second attenuation term: 7/600 is about
// 0.0117, 1/150 about 0.0067. Fields not set here keep what the record type gives them, and
// `apply_beam_light` copies those too.
vehicle_light_record_t vehicle_low_beam_record() {
    vehicle_light_record_t r;
    r.diffuse = {4.0f, 4.0f, 4.0f, 0.0f};
    r.attenuation = {1.0f, 7.0f / 600.0f, 0.0f};
    return r;
}

vehicle_light_record_t vehicle_high_beam_record() {
    vehicle_light_record_t r;
    r.diffuse = {6.0f, 6.0f, 6.0f, 0.0f};
    r.attenuation = {1.0f, 1.0f / 150.0f, 0.0f};
    return r;
}

// The caller keeps `blink_phase` between steps. From 0.45 a step of 0.1 gives 0.55 and the
// blinkers go dark; from 0.95 it wraps to 0.05 and they light again. The headlight bit is not set
// here but added by `update_light_flags`.
uint32_t vehicle_step_light_flags(float& blink_phase, float dt, bool left_blinker,
                                  bool right_blinker, float brake, int32_t gear) {
    uint32_t flags = 0;
    if (brake > 0.1f)
        flags |= VEHICLE_LIGHT_BRAKE;
    if (gear < 0)
        flags |= VEHICLE_LIGHT_REVERSE;
    // The phase also advances with both blinkers off, which is why `switch_lights` resets it to 0:
    // a blinker just switched on then starts with its lit half.
    blink_phase = std::fmod(blink_phase + dt, BLINK_PERIOD);
    if (!(blink_phase > 0.5f * BLINK_PERIOD)) {
        if (left_blinker)
            flags |= VEHICLE_LIGHT_LEFT_BLINKER;
        if (right_blinker)
            flags |= VEHICLE_LIGHT_RIGHT_BLINKER;
    }
    return flags;
}

// Hazard is not a state of its own but both blinker flags set together. Pressing left during
// hazard therefore clears both: the left one toggles off and the right one is forced off.
void vehicle_u::switch_lights(int32_t command) {
    switch (command) {
    case VEHICLE_SWITCH_LEFT_BLINKER:
        left_blinker = !left_blinker;
        right_blinker = false;
        blink_phase = 0.0f;
        break;
    case VEHICLE_SWITCH_RIGHT_BLINKER:
        right_blinker = !right_blinker;
        left_blinker = false;
        blink_phase = 0.0f;
        break;
    case VEHICLE_SWITCH_HAZARD: {
        // With only one blinker on this gives true, so hazard takes over from it; only with both
        // already on does it switch them off.
        const bool both = !(left_blinker && right_blinker);
        left_blinker = both;
        right_blinker = both;
        blink_phase = 0.0f;
        break;
    }
    // Any command other than the three above steps the headlights. The cycle comes first because
    // `apply_beam_light` reads the `lights_on` and `low_beam` it leaves behind.
    default:
        cycle_headlights();
        apply_beam_light();
        break;
    }
}

// Steps off, low beam, high beam, off. Switching off sets `low_beam` again, so the flag reads true
// whenever this method leaves the lights off.
void vehicle_u::cycle_headlights() {
    if (!lights_on) {
        lights_on = true;
        low_beam = true;
    } else if (low_beam) {
        low_beam = false;
    } else {
        lights_on = false;
        low_beam = true;
    }
}

void vehicle_u::apply_beam_light() {
    pp_truck_light_u* packet = rpp_truck_light.get();
    if (!packet)
        return;
    // Switching off blackens the three colours only; position, direction and attenuation stay in
    // the packet until the next beam is applied.
    if (!lights_on) {
        packet->ambient = {0.0f, 0.0f, 0.0f, 0.0f};
        packet->diffuse = {0.0f, 0.0f, 0.0f, 0.0f};
        packet->specular = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const vehicle_light_record_t& r = low_beam ? low_beam_record : high_beam_record;
    packet->ambient = r.ambient;
    packet->diffuse = r.diffuse;
    packet->specular = r.specular;
    packet->position = r.position;
    packet->spot_direction = r.spot_direction;
    packet->spot_exponent = r.spot_exponent;
    packet->spot_cutoff = r.spot_cutoff;
    packet->attenuation = r.attenuation;
}

// Needs `chassis_box` filled in. The shadow's half sizes are 0.55 of the box's extent, that is
// half of it plus ten percent: a box 2.5 wide gives 1.375.
void vehicle_u::create_projectors() {
    const aabox_t& box = chassis_box;
    const vec3_t extent = box.max - box.min;
    shadow_projector = make_projector(this, SHADOW_MATERIAL, extent * (1.1f * 0.5f),
                                      {0.0f, -(box.min.y + box.max.y) * 0.5f, 0.0f});
    // The centre lies one half length ahead of the box's front face, so the beam starts at that
    // face. With `box.min.z` at -5 the low beam is centred at -35 and spans -5 to -65; the high
    // beam spans -5 to -145. Change the z half size and the offset together.
    low_beam_projector = make_projector(this, LOW_BEAM_MATERIAL, {25.0f, 7.0f, 30.0f},
                                        {0.0f, 0.0f, box.min.z - 30.0f});
    high_beam_projector = make_projector(this, HIGH_BEAM_MATERIAL, {60.0f, 7.0f, 70.0f},
                                         {0.0f, 0.0f, box.min.z - 70.0f});
}

void vehicle_u::update_lights(float dt) {
    // The ground item probe keeps the last item found while the ray meets nothing of 8..14.
    base_ctrl_u* world = base_ctrl_current();
    if (world && scene && chassis) {
        // Starting 1 m up, the 5 m ray reaches 4 m below the chassis position.
        const vec3_t from = get_step_pose_world(chassis.get()).position + vec3_t{0.0f, 1.0f, 0.0f};
        physics_ray_collision_t hit;
        if (ray_closest_world(scene, WORLD_RAY_GROUP_VEHICLES, from, {0.0f, -1.0f, 0.0f},
                              GROUND_PROBE_LENGTH, hit) &&
            hit.shape && hit.shape->group >= GROUND_GROUP_FIRST &&
            hit.shape->group <= GROUND_GROUP_LAST) {
            if (kdop_item_u* item = item_of_shape(world, hit.shape))
                ground_item = item;
        }
    }

    // Must stay ahead of the returns below, so that the flags are refreshed also without a scene
    // light, during a blend and in a tunnel.
    update_light_flags(dt);

    pp_scene_light_u* light = scene_light.get();
    if (!light)
        return;
    // While a change of master runs, only the blend advances. Entering or leaving a tunnel in the
    // meantime is picked up by a later step, from the ground item of that time.
    if (light->switching) {
        light->update_master_blend(dt);
        return;
    }
    kdop_item_u* item = ground_item.get();
    if (is_tunnel_road(item)) {
        pp_scene_light_u* tunnel = rpp_tunnel_light.get();
        // The test on the master keeps the switch from being requested again on every step spent
        // in the tunnel.
        if (tunnel && light->master_light() != tunnel)
            light->switch_master(tunnel, 1.0f);
        return;
    }
    const placement_t pose = get_pose();
    pp_scene_light_u* sun = rpp_sun_light.get();
    // With the sun as master its intensity follows the item's light factor at the vehicle's
    // position; without an item the last intensity stays.
    if (light->master_light() == sun) {
        if (item)
            light->set_intensity(item->light_factor(pose.position));
    } else if (sun) {
        // Coming back from another master, the switch itself carries the intensity, 1 when no item
        // is known.
        light->switch_master(sun, item ? item->light_factor(pose.position) : 1.0f);
    }
}

void vehicle_u::update_light_flags(float dt) {
    if (lights_on) {
        const placement_t pose = get_pose();
        if (pp_truck_light_u* packet = rpp_truck_light.get())
            packet->set_position_direction(
                pose.position + quat_rotate_vec3(TRUCK_LIGHT_OFFSET, pose.orientation),
                quat_rotate_vec3(TRUCK_LIGHT_DIRECTION, pose.orientation));
    }
    // The word is rebuilt from nothing on each call, so no bit outlives its cause.
    // `VEHICLE_LIGHT_ON` is the same for both beams.
    light_flags =
        vehicle_step_light_flags(blink_phase, dt, left_blinker, right_blinker, brake, gear) |
        (lights_on ? VEHICLE_LIGHT_ON : 0u);
}

void vehicle_u::update_shadow_projector(r_context_t* context) {
    projected_texture_u* texture = shadow_projector.get();
    if (!texture || !chassis || chassis_shapes.count() == 0)
        return;
    texture->update_targets(scene ? scene->step_length : 0.0f);
    const placement_t pose = get_pose();
    // The shadow hangs on the first chassis shape's position but takes its rotation from the
    // vehicle's pose, unlike the beams, which use the pose for both.
    const vec3_t first = chassis_shapes[0]->world_position();
    const placement_t at = {first + quat_rotate_vec3(texture->offset, pose.orientation),
                            pose.orientation};
    render_projector(texture, context, at, texture->size);
}

void vehicle_u::update_beam_projector(r_context_t* context) {
    if (!lights_on)
        return;
    projected_texture_u* texture = low_beam ? low_beam_projector.get() : high_beam_projector.get();
    if (!texture)
        return;
    texture->update_targets(scene ? scene->step_length : 0.0f);
    const placement_t pose = get_pose();
    const placement_t at = {pose.position + quat_rotate_vec3(texture->offset, pose.orientation),
                            pose.orientation};
    render_projector(texture, context, at, texture->size);
}

void vehicle_u::render_projector(projected_texture_u* texture, r_context_t* context,
                                 const placement_t& placement, const vec3_t& half_sizes) {
    pp_frustum_camera_u* camera = rpp_camera.get();
    base_ctrl_u* world = base_ctrl_current();
    if (!texture || !camera || !world)
        return;
    // The viewport of the world camera, in place of the current one until the draws are out.
    // The camera packet holds its size only: it keeps the current view's origin, so that the
    // draws land on the scene they project onto, also in a viewport that does not start at the
    // window's corner (the letterboxed game viewport).
    projector_camera_t view_camera;
    projector_camera_from_frustum(*camera, view_camera);
    const bool saved_any = gfx_view_depth() != 0;
    const viewport_t saved = saved_any ? gfx_view_get() : viewport_t{};
    // A reference into `view_camera`, so the shift below also reaches `projector_setup`. With a
    // saved view starting at bottom 60, a camera viewport of 0 to 600 becomes 60 to 660.
    viewport_t& vp = view_camera.viewport;
    if (saved_any) {
        vp.left += saved.left;
        vp.right += saved.left;
        vp.bottom += saved.bottom;
        vp.top += saved.bottom;
    }
    gfx_view_push(vp);
    if (context)
        context->set_viewport(vp);

    projector_t projector;
    projector.position = placement.position;
    projector.scale = half_sizes;
    projector.orientation = placement.orientation;
    projector_view_t out;
    projector_setup(projector, out, view_camera);
    // The items whose bounds meet the axis-aligned box of the eight corners.
    aabox_t box = {out.corners[0], out.corners[0]};
    // A projector turned against the axes gets a larger box than its own volume, so items beside
    // it may be collected too.
    for (const vec3_t& c : out.corners) {
        box.min = {std::fmin(box.min.x, c.x), std::fmin(box.min.y, c.y), std::fmin(box.min.z, c.z)};
        box.max = {std::fmax(box.max.x, c.x), std::fmax(box.max.y, c.y), std::fmax(box.max.z, c.z)};
    }
    kdop_t volume = kdop_empty();
    // Bits 0, 1 and 2 of `c` pick the maximum in x, y and z: 5 is maximum x, minimum y, maximum z.
    for (uint32_t c = 0; c < 8; ++c)
        kdop_grow(volume, {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                           (c & 4) ? box.max.z : box.min.z});
    world->collect_item_segments(volume, texture);
    texture->queue(out.texture_matrix, out.direction);
    // Flushed before the pop, so that the draws go out under the projector's viewport and not the
    // restored one.
    if (context)
        gfx_flush_queues(context);

    gfx_view_pop();
    if (context && saved_any)
        context->set_viewport(saved);
}

} // namespace kelvo
