// The replayed bus: a four-wheel vehicle whose physics step sets the chassis velocities of a
// recording instead of computing tyre forces, and lets the physics scene integrate them. No
// drag, tyre force, holding, ground item probe, scene light or blinker hold runs in its step.
#include "kernel/msg.h"
#include "physics/physics_frames.h"
#include "vehicle/vehicle_recorded.h"

namespace kelvo {
namespace {

// One entry of recorder on vehicle: the inputs, the gear (when the transmission has it), the
// chassis velocities and the switches pressed in that step. An entry that cannot be applied is
// skipped, reported once per recording.
void apply_entry(vehicle_recorded_u& vehicle, driver_recorder_u& recorder,
                 const driver_recorder_entry_u& entry) {
    if (const char* field = entry.unusable_field()) {
        if (!recorder.unusable_reported) {
            recorder.unusable_reported = true;
            msg_error("[gam] The recorded demo %s: entry %u: %s is not finite or beyond its "
                      "limit; the entry is not applied.",
                      recorder.path.length() ? recorder.path.c_str() : "(not read from a file)",
                      recorder.position - 1, field);
        }
        return;
    }
    vehicle.throttle = entry.throttle;
    vehicle.brake = entry.brake;
    vehicle.set_steering(entry.steering);
    // set_gear keeps the gear for a number outside -1 .. the last ratio.
    vehicle.set_gear(int32_t(entry.gear));
    physics_actor_dynamic_t* chassis = vehicle.chassis.get();
    set_linear_velocity_world(chassis, entry.linear_velocity);
    chassis->set_angular_velocity(entry.angular_velocity);
    if (entry.flags & RECORDER_FLAG_HEADLIGHTS)
        vehicle.cycle_headlights();
    if (entry.flags & RECORDER_FLAG_LEFT_BLINKER)
        vehicle.switch_lights(VEHICLE_SWITCH_LEFT_BLINKER);
    if (entry.flags & RECORDER_FLAG_RIGHT_BLINKER)
        vehicle.switch_lights(VEHICLE_SWITCH_RIGHT_BLINKER);
}

// Free rolling: each wheel spins at the speed its body moves forward in its own axes over the
// wheel radius; without a radius it does not spin.
void roll_wheels(vehicle_recorded_u& vehicle) {
    auto* data = vehicle_unit_as<base_vehicle_data_u>(vehicle.vehicle_data);
    const float radius = data ? data->wheel_radius : 0.0f;
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        physics_actor_dynamic_t* wheel = vehicle.wheel_bodies[i].get();
        float spin = 0.0f;
        if (wheel && radius > 0.0f)
            spin = -get_local_linear_velocity(wheel).z * vehicle.scene->scale / radius;
        vehicle.wheel_angular_velocity[i] = spin;
    }
}

} // namespace

const unit_attribute_t vehicle_recorded_u::attributes[] = {
    {&vehicle_recorded_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t vehicle_recorded_u::descriptor =
    unit_describe("vehicle_recorded", "vehicle_recorded_u", &unit_create<vehicle_recorded_u>,
                  &vehicle_4wheel_u::descriptor, vehicle_recorded_u::attributes);

void vehicle_recorded_u::destroy() {
    recorder.reset();
    destroy_attributes(&descriptor);
    vehicle_4wheel_u::destroy();
}

unit_base_t* vehicle_recorded_u::clone() const {
    // The copy is made of this class with the attribute tables; the link is none of them.
    return vehicle_4wheel_u::clone();
}

void vehicle_recorded_u::update() {
    // A chassis exists only on a scene.
    if (!chassis)
        return;
    const float dt = scene->step_length;
    align_wheels();
    if (driver_recorder_u* playing = recorder.get())
        if (driver_recorder_entry_u* entry = playing->next_entry())
            apply_entry(*this, *playing, *entry);
    roll_wheels(*this);
    advance_spin_angles(dt);
    update_light_flags(dt);
}

void vehicle_recorded_u::start_replay(driver_recorder_u* playing) {
    recorder = playing;
    if (!recorder.get())
        return;
    playing->position = 0;
    set_pose(playing->initial_placement);
}

bool vehicle_recorded_u::is_replay_ending(float t) const {
    const driver_recorder_u* playing = recorder.get();
    if (!playing || !scene)
        return true;
    const uint32_t count = playing->entries.count();
    const uint32_t left = playing->position < count ? count - playing->position : 0u;
    return t >= scene->step_length * float(left);
}

} // namespace kelvo
