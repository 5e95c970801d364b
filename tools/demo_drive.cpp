#include "demo_drive.h"

#include "effects/family/omb_effect.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/particles.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "ufs/ufs.h"
#include "units/sii/unit_load.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_controls.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/road/road_geometry.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>

namespace kelvo {

// Drive 1 starts on the north edge west of the first junction and takes the two eastern
// corners; drive 2 starts on the south edge and takes the south-west corner up the embankment.
const demo_drive_plan_t DEMO_DRIVES[DEMO_DRIVE_COUNT] = {
    {"/def/menu/demo_drive_1.sii", 100.0f, 10.0f, 60.0f, 10.0f, 2.0f},
    {"/def/menu/demo_drive_2.sii", 820.0f, 10.0f, 50.0f, 9.0f, 4.0f},
};

namespace {

// The loop's centre line (x east, z south): the north edge at z = -150 driven east, the corners
// quarter circles of 30 m round the points inside them, the east edge at x = 225, the south
// edge at z = 150 and the west edge at x = -225. The bus keeps to the right-hand lane.
constexpr float EDGE_X = 195.0f, EDGE_Z = 120.0f, CORNER_RADIUS = 30.0f;
constexpr float LANE_OFFSET = 1.9f;
constexpr uint32_t ARC_POINTS = 16;
// The driver: its look-ahead, steering gain and speeds.
constexpr float LOOK_AHEAD = 5.0f;     // m, plus 0.4 s of the speed
constexpr float STEERING_GAIN = 3.0f;  // per unit of the sine towards the point ahead
constexpr float STEERING_RATE = 1.5f;  // the steering moves this much a second
constexpr float CORNER_SPEED = 6.5f;   // m/s from CORNER_AHEAD before a corner
constexpr float CORNER_AHEAD = 30.0f;  // m
constexpr float BLINKER_AHEAD = 45.0f; // m before a corner the blinker goes on
constexpr float BLINKER_AFTER = 10.0f; // m after it the blinker goes off

struct lane_point_t {
    vec3_t position;
    float distance; // along the lane from its first point
    int32_t arc;    // the corner whose arc holds the point
};

std::vector<lane_point_t> make_lane() {
    // The four corners, clockwise seen from above from the north-east one: the centre inside
    // the corner and the heading (radians from +x towards +z) at the corner's start. The
    // straights join the arcs; the lane starts where the north edge does.
    const struct {
        float cx, cz, from;
    } corners[4] = {
        {EDGE_X, -EDGE_Z, -float(M_PI) / 2},
        {EDGE_X, EDGE_Z, 0.0f},
        {-EDGE_X, EDGE_Z, float(M_PI) / 2},
        {-EDGE_X, -EDGE_Z, float(M_PI)},
    };
    const float r = CORNER_RADIUS - LANE_OFFSET;
    std::vector<lane_point_t> lane;
    // The start is the end of the last corner's arc.
    lane.push_back({{-EDGE_X, 0.0f, -EDGE_Z - r}, 0.0f, 3});
    for (int32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i <= ARC_POINTS; ++i) {
            const float a = corners[c].from + float(M_PI) / 2 * float(i) / ARC_POINTS;
            lane.push_back(
                {{corners[c].cx + r * std::cos(a), 0.0f, corners[c].cz + r * std::sin(a)},
                 0.0f,
                 c});
        }
    // The last corner's end is the start: the lane closes there.
    lane.pop_back();
    float distance = 0.0f;
    for (size_t i = 1; i < lane.size(); ++i) {
        distance += std::sqrt(vec3_distance_sq(lane[i].position, lane[i - 1].position));
        lane[i].distance = distance;
    }
    return lane;
}

const std::vector<lane_point_t>& lane() {
    static const std::vector<lane_point_t> points = make_lane();
    return points;
}

float lane_total() {
    const std::vector<lane_point_t>& l = lane();
    return l.back().distance + std::sqrt(vec3_distance_sq(l.back().position, l.front().position));
}

// Segment i of the lane: from point i to the next (the last one closes the loop).
void lane_segment(size_t i, vec3_t& a, vec3_t& b, float& from, float& length) {
    const std::vector<lane_point_t>& l = lane();
    a = l[i].position;
    b = l[(i + 1) % l.size()].position;
    from = l[i].distance;
    length = std::sqrt(vec3_distance_sq(a, b));
}

// The index of the lane's segment at distance (taken round the loop).
size_t lane_segment_at(float& distance) {
    const float total = lane_total();
    distance = std::fmod(distance, total);
    if (distance < 0.0f)
        distance += total;
    const std::vector<lane_point_t>& l = lane();
    size_t i = 0;
    while (i + 1 < l.size() && l[i + 1].distance <= distance)
        ++i;
    return i;
}

// Whether the lane at distance lies in a corner.
bool lane_corner_at(float distance) {
    const std::vector<lane_point_t>& l = lane();
    const size_t i = lane_segment_at(distance);
    return l[i].arc == l[(i + 1) % l.size()].arc;
}

// Whether a corner lies on the lane from distance to ahead metres on: looked for every 10 m,
// less than a corner's arc.
bool corner_within(float distance, float ahead) {
    for (float d = 0.0f; d <= ahead; d += 10.0f)
        if (lane_corner_at(distance + d))
            return true;
    return false;
}

// The forward axis of a pose (-z of the body).
vec3_t forward_of(const placement_t& pose) {
    return quat_rotate_vec3({0.0f, 0.0f, -1.0f}, pose.orientation);
}

// The driver's inputs for the bus at pose going speed (m/s), following the lane at
// cruise_speed: steering towards a point ahead on the lane (positive to the left), the throttle
// below the target speed and the brake well above it. The target speed drops before the corners.
struct driver_input_t {
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;
};

driver_input_t driver_input(const placement_t& pose, float speed, float cruise_speed) {
    driver_input_t in;
    const float here = demo_lane_distance_of(pose.position);
    const vec3_t target = demo_lane_at(here + LOOK_AHEAD + 0.4f * speed).position;
    const vec3_t forward = forward_of(pose);
    const vec3_t to = target - pose.position;
    // Positive: the target lies to the left (y up, x east, z south).
    const float side = forward.z * to.x - forward.x * to.z;
    const float norm = std::sqrt(to.x * to.x + to.z * to.z) + 1e-3f;
    in.steering = std::fmax(-1.0f, std::fmin(1.0f, STEERING_GAIN * side / norm));

    const bool corner = corner_within(here, CORNER_AHEAD);
    const float target_speed = corner ? CORNER_SPEED : cruise_speed;
    if (speed < target_speed - 0.3f)
        in.throttle = std::fmin(1.0f, 0.3f + 0.4f * (target_speed - speed));
    else if (speed > target_speed + 1.0f)
        in.brake = std::fmin(1.0f, 0.2f * (speed - target_speed));
    return in;
}

// The world container of the demo drives: nothing to view.
class demo_drive_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&demo_drive_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit demo_drive_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
const unit_descriptor_t demo_drive_ctrl_u::descriptor =
    unit_describe("demo_drive_ctrl", "demo_drive_ctrl_u", &unit_create<demo_drive_ctrl_u>,
                  &base_ctrl_u::descriptor, demo_drive_ctrl_u::attributes);

// The world's services: the game's units, which hold the hookups the bus's model names.
class demo_drive_services_t : public world_services_t {
  public:
    owner_units_t* game_units() override { return &units; }
    owner_units_t units;
};
demo_drive_services_t* services = nullptr;

} // namespace

float demo_lane_distance_of(const vec3_t& position) {
    float best = 3.4e38f, at = 0.0f;
    for (size_t i = 0; i < lane().size(); ++i) {
        vec3_t a, b;
        float from, length;
        lane_segment(i, a, b, from, length);
        const vec3_t ab = b - a;
        float s = ((position.x - a.x) * ab.x + (position.z - a.z) * ab.z) / (length * length);
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
        const float dx = position.x - (a.x + ab.x * s), dz = position.z - (a.z + ab.z * s);
        const float d = dx * dx + dz * dz;
        if (d < best) {
            best = d;
            at = from + length * s;
        }
    }
    return at;
}

placement_t demo_lane_at(float distance) {
    const size_t i = lane_segment_at(distance);
    vec3_t a, b;
    float from, length;
    lane_segment(i, a, b, from, length);
    const vec3_t along = (b - a) * (1.0f / length);
    return {a + along * (distance - from), quat_from_euler_deg(vec3_to_euler_deg(along))};
}

void demo_error_count_t::handle(const string& text, uint32_t level) {
    if (level == MSG_ERROR)
        ++errors;
    if (print && (level == MSG_ERROR || level == MSG_WARNING))
        fprintf(stderr, "%s: %s\n", level == MSG_ERROR ? "error" : "warning", text.c_str());
}

demo_city_t::demo_city_t(const char* data, bool print_messages) {
    messages.print = print_messages;
    fs_create_devices();
    device = ufs_mount(true, data, FS_TYPE_HOST_DIR, "", 0);
    vprocess_pool_init();
    sys_init();
    memory_server_start();
    resource_unit_tie_t::install();
    bank = std::make_unique<unit_bank_t>();
    world_register_game_data_types(bank.get());
    sign_register_types(bank.get());
    vehicle_register_types(bank.get());
    camera_register_types(bank.get());
    // The hookups hold a particle set with its generator ("chopper.particles").
    bank->register_type(&particle_gen_u::descriptor);
    units = std::make_unique<unit_system_t>(bank.get());
    set_default_unit_system(units.get());
    services = new demo_drive_services_t;
    world_set_services(services);
    // Materials name their effects: the effect files load, no pass is made.
    render_module_start();
    gfx_init();
    r_generic_effects_register();
    omb_effects_register();
    model_classes_apply(0);
    model_object_classes_apply(0);
    fx_hookup_classes_apply(0);
    road_builder_apply(0);
    prefab_builder_apply(0);

    world = static_cast<base_ctrl_u*>(units->create_unit(&demo_drive_ctrl_u::descriptor));
    if (!world.get() || !world->init())
        return;
    world->load_definition_units();
    world->load_resource_server();
    if (!world->resource_server.get() || !world->reserve_segments(512))
        return;
    file_t* map = fs_open("/map/ui.mbd");
    const bool loaded = map && load_map(world.get(), map, {0.0f, 0.0f, 0.0f});
    delete map;
    if (!loaded)
        return;
    // Junctions first: each road then welds its seams to them.
    for (kdop_item_type_t type : {KDOP_ITEM_PREFAB, KDOP_ITEM_ROAD})
        for (const owner_ptr_t<kdop_item_u>& item : world->items)
            if (item.get() && item->type_id() == type)
                item->precache();

    file_t* file = fs_open("/vehicle/driveable/bus.sii");
    if (file) {
        unit_load_t reader(file, units.get());
        bus_definition = load_unit_checked(reader, &driveable_vehicle_data_u::descriptor);
    }
    delete file;
    bus = static_cast<driveable_vehicle_data_u*>(bus_definition.get());
    if (bus)
        bus->validate_models();
    ok = bus && bus->has_models() && messages.errors == 0;
}

demo_city_t::~demo_city_t() {
    bus_definition.reset();
    world.reset();
    unit_flush_deferred_destroy();
    prefab_builder_apply(1);
    road_builder_apply(1);
    fx_hookup_classes_apply(1);
    model_object_classes_apply(1);
    model_classes_apply(1);
    omb_effects_unregister();
    r_effect_man_free();
    world_set_services(nullptr);
    delete services;
    services = nullptr;
    unit_flush_deferred_destroy();
    mm_flush_unused(nullptr);
    unit_flush_deferred_destroy();
    gfx_done();
    vprocess_stop_all();
    vprocess_run();
    sys_shutdown();
    set_default_unit_system(nullptr);
    units.reset();
    bank.reset();
    unit_resource_tie_delete();
    if (device) {
        ufs_get_device()->unmount(device);
        delete device;
    }
    fs_destroy_devices();
}

physics_scene_t* demo_city_t::scene() const {
    return world.get() ? world->physics_scene.get() : nullptr;
}

void demo_city_t::step() {
    physics_scene_t* s = scene();
    // The scene steps while more than a step's time is waiting: a little more than one step's
    // time each call keeps a small remainder, which the next call's whole step carries.
    s->advance(s->accumulator > 0.0f ? s->step_length : s->step_length * 1.0001f);
}

void demo_city_t::reset_solver() {
    dRandSetSeed(0);
}

demo_recording_t demo_drive_record(demo_city_t& city, const demo_drive_plan_t& plan) {
    demo_recording_t out;
    physics_scene_t* scene = city.scene();
    if (!city.ok || !scene)
        return out;
    owner_ptr_t<vehicle_4wheel_u> bus(
        static_cast<vehicle_4wheel_u*>(city.units->create_unit(&vehicle_4wheel_u::descriptor)));
    if (!bus.get() || !bus->load(scene, city.bus))
        return out;
    placement_t start = demo_lane_at(plan.start);
    start.position.y = 0.3f;
    bus->set_pose(start);
    bus->hold_still();
    demo_city_t::reset_solver();

    vehicle_controls_t controls;
    controls.steering_rate = STEERING_RATE;
    out.recorder =
        static_cast<driver_recorder_u*>(city.units->create_unit(&driver_recorder_u::descriptor));
    driver_recorder_u* recorder = out.recorder.get();
    const float dt = scene->step_length;
    const int warm_up = int(std::lround(plan.warm_up / dt));
    int steps = int(std::lround(plan.seconds / dt));
    if (steps > int(RECORDER_MAX_ENTRIES))
        steps = int(RECORDER_MAX_ENTRIES);
    const int headlight_step = int(std::lround(plan.headlight_at / dt));
    bool blinker_on = false;
    for (int n = -warm_up; n < steps; ++n) {
        if (n == 0)
            recorder->initial_placement = get_step_pose_world(bus->chassis.get());
        // The inputs of this step.
        const placement_t pose = get_step_pose_world(bus->chassis.get());
        const driver_input_t in = driver_input(pose, bus->speed, plan.cruise_speed);
        controls.throttle_input = in.throttle;
        controls.brake_input = in.brake;
        controls.steering_input = in.steering;
        controls.apply_controls(bus.get(), nullptr, dt);
        controls.update_gearbox(bus.get());
        controls.advance_shift_timer(dt);
        uint32_t flags = 0;
        if (n == headlight_step) {
            bus->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
            flags |= RECORDER_FLAG_HEADLIGHTS;
        }
        // The right blinker for each corner of the clockwise loop: on before it, off once the
        // bus runs straight again.
        const bool corner_near = corner_within(demo_lane_distance_of(pose.position) - BLINKER_AFTER,
                                               BLINKER_AHEAD + BLINKER_AFTER);
        if (n >= 0 && corner_near != blinker_on) {
            bus->switch_lights(VEHICLE_SWITCH_RIGHT_BLINKER);
            flags |= RECORDER_FLAG_RIGHT_BLINKER;
            blinker_on = corner_near;
        }
        city.step();
        if (n < 0)
            continue;
        auto* entry = static_cast<driver_recorder_entry_u*>(
            city.units->create_unit(&driver_recorder_entry_u::descriptor));
        if (!entry)
            break;
        physics_actor_dynamic_t* chassis = bus->chassis.get();
        entry->linear_velocity = chassis->get_linear_velocity() * scene->scale;
        entry->angular_velocity = chassis->get_angular_velocity();
        entry->throttle = bus->throttle;
        entry->brake = bus->brake;
        entry->steering = bus->steering;
        entry->gear = uint32_t(bus->gear);
        entry->flags = flags;
        recorder->entries.prepend_move(recorder->entries.count(), owner_ptr_t<unit_base_t>(entry));
        out.poses.push_back(get_step_pose_world(chassis));
    }
    bus.reset();
    unit_flush_deferred_destroy();
    return out;
}

} // namespace kelvo
