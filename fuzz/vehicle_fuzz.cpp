// Vehicle definitions: the input read as a vehicle definition beside the staged demo data (its
// models and the demo bus's component definitions), its models checked as vehicle storage
// checks them, and a valid one built as a four-wheel vehicle on a physics scene with a flat
// ground, put down on it and driven for a few seconds (every body stays finite), saved and
// destroyed as the game would.
#include "fuzz_support.h"
#include "units/sii/sii.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_controls.h"
#include "world/game_data.h"
#include "world/unit_directory.h"
#include "world_fuzz.h"

#include <cmath>
#include <vector>

using namespace kelvo;

namespace {

struct vehicle_world_t {
    array_dyn_t<owner_ptr_t<unit_base_t>> components;
    owner_ptr_t<kelvo_fuzz::fuzz_ctrl_u> world;
    physics_scene_t* scene = nullptr;
    std::vector<float> ground = {-100, 0, -100, -100, 0, 100, 100, 0, 100, 100, 0, -100};
};

vehicle_world_t& vehicle_world() {
    static vehicle_world_t* made = [] {
        kelvo_fuzz::start_memory_server();
        ufs_mount(true, KELVO_FUZZ_STAGE, FS_TYPE_HOST_DIR, "", -1);
        unit_system_t& units = kelvo_fuzz::default_units();
        world_register_game_data_types(units.bank);
        vehicle_register_types(units.bank);
        camera_register_types(units.bank);
        resource_unit_tie_t::install();
        auto* w = new vehicle_world_t;
        for (const char* folder :
             {"/def/vehicle/brakes", "/def/vehicle/engine", "/def/vehicle/transmission",
              "/def/vehicle/chasis", "/def/vehicle/wheel", "/def/vehicle/sound", "/def/camera"})
            load_unit_directory(w->components, nullptr, folder);
        // The world's own scene: its step rate, gravity, materials and collision groups.
        w->world = static_cast<kelvo_fuzz::fuzz_ctrl_u*>(
            units.create_unit(&kelvo_fuzz::fuzz_ctrl_u::descriptor));
        if (!w->world.get() || !w->world->init())
            abort();
        w->scene = w->world->physics_scene.get();
        static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        physics_shape_t* ground = w->scene->create_shape();
        if (!ground || !ground->init_trimesh(nullptr, w->ground.data(), 4, indices, 6))
            abort();
        ground->group = 8;
        ground->set_material(2);
        return w;
    }();
    return *made;
}

bool finite(const vec3_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const placement_t& p) {
    return finite(p.position) && std::isfinite(p.orientation.w) && std::isfinite(p.orientation.x) &&
           std::isfinite(p.orientation.y) && std::isfinite(p.orientation.z);
}

// Every body of the vehicle (chassis and wheels): its pose and velocities are finite.
bool bodies_finite(vehicle_u* vehicle) {
    physics_actor_dynamic_t* bodies[1 + VEHICLE_WHEELS] = {vehicle->chassis.get()};
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        bodies[1 + i] = vehicle->wheel_bodies[i].get();
    for (physics_actor_dynamic_t* body : bodies)
        if (body && (!finite(body->get_step_pose()) || !finite(body->get_linear_velocity()) ||
                     !finite(body->get_angular_velocity())))
            return false;
    return std::isfinite(vehicle->speed) && std::isfinite(vehicle->engine_rpm);
}

// Seconds of driving: each physics step, the player's controls read the pedals and the
// steering target, shift the gearbox and put the inputs on the vehicle.
void drive(vehicle_world_t& world, vehicle_u* vehicle, vehicle_controls_t& controls, float throttle,
           float brake, float steer, float seconds) {
    const float dt = world.scene->step_length;
    controls.throttle_input = throttle;
    controls.brake_input = brake;
    controls.steering_input = steer;
    for (float t = 0.0f; t < seconds; t += dt) {
        controls.apply_controls(vehicle, nullptr, dt);
        controls.update_gearbox(vehicle);
        controls.advance_shift_timer(dt);
        world.scene->advance(dt * 1.001f);
    }
}

// The vehicle as a drive handles it: put down on the ground from just above it, then driven
// with its wheels on the ground: full throttle at full lock, braking to a stop, away in
// reverse. A hostile definition may drive badly, but its bodies stay finite.
void drive_on_ground(vehicle_world_t& world, vehicle_u* vehicle) {
    vehicle->set_pose({{0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    vehicle->place_on_ground();
    vehicle_controls_t controls;
    controls.steering_rate = 2.0f;
    drive(world, vehicle, controls, 0.0f, 1.0f, 0.0f, 0.5f);
    drive(world, vehicle, controls, 1.0f, 0.0f, 1.0f, 3.0f);
    drive(world, vehicle, controls, 0.0f, 1.0f, 0.0f, 3.0f);
    vehicle->set_gear(-1);
    drive(world, vehicle, controls, 0.0f, 1.0f, -1.0f, 3.0f);
    if (!bodies_finite(vehicle))
        abort();
    vehicle->get_front_point();
    vehicle->is_upright();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vehicle_world_t& world = vehicle_world();
    unit_system_t& units = kelvo_fuzz::default_units();
    const char* path = kelvo_fuzz::serve_input("/vehicle/input.sii", data, size);
    owner_ptr_t<unit_base_t> read;
    if (file_t* file = fs_open(path)) {
        {
            unit_load_t reader(file, &units);
            read = load_unit_checked(reader, &base_vehicle_data_u::descriptor);
        }
        delete file;
    }
    auto* definition = vehicle_unit_as<driveable_vehicle_data_u>(read);
    if (definition) {
        definition->validate_models();
        if (definition->has_models()) {
            owner_ptr_t<vehicle_u> vehicle(
                static_cast<vehicle_u*>(units.create_unit(&vehicle_4wheel_u::descriptor)));
            if (!vehicle.get())
                abort();
            if (vehicle->load(world.scene, definition)) {
                drive_on_ground(world, vehicle.get());
                vehicle->pre_save();
            }
            vehicle.reset();
        }
    }
    read.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}
