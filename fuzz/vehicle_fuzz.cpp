// Vehicle definitions: the input read as a vehicle definition beside the staged demo data (its
// models and the demo bus's component definitions), its models checked as vehicle storage
// checks them, and a valid one built as a four-wheel vehicle on a physics scene with a flat
// ground, put down on it and driven for a few seconds (every body stays finite), saved and
// destroyed as the game would.
#include "vehicle/vehicle_controls.h"
#include "vehicle_world_fuzz.h"

using namespace kelvo;
using kelvo_fuzz::vehicle_world;
using kelvo_fuzz::vehicle_world_t;

namespace {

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
    if (!kelvo_fuzz::vehicle_bodies_finite(vehicle))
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
