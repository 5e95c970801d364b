// The demo bus driving a circuit on a flat ground for 1,000 simulated seconds: the physics
// scene's fixed steps with the vehicle's step, tyre model and drivetrain in each. The bus holds
// about 30 km/h with a steady light left lock, shifting up near 2,900 rpm and down near 900.
// The definition carries the demo bus's component values; it has no chassis collision, so the
// wheels alone meet the ground. "realtime_x" is simulated seconds per second of run time.
#include "kernel/math/vector.h"
#include "physics/ode/ode_server.h"
#include "physics/physics_frames.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"
#include "vehicle/vehicle.h"
#include "world/base_ctrl.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace kelvo {
namespace {

constexpr float SIMULATED_SECONDS = 1000.0f;
// The ground is 2,000 m on a side. At 30 km/h the bus covers about 8,300 m in 1,000 s, so it stays
// on the ground only because the steering keeps it circling.
constexpr float GROUND_HALF = 1000.0f;

template <typename T>
T* make(unit_system_t& system) {
    // The cast relies on T::descriptor creating a T; the caller takes over the unit returned.
    return static_cast<T*>(system.create_unit(&T::descriptor));
}

struct bench_bus_t {
    bench_bus_t() : system(&bank) {
        // Set before the first unit is made, as the units below are created in this system.
        set_default_unit_system(&system);
        vehicle_register_types(&bank);
        // Definitions hold their models through resource ties (none here).
        resource_unit_tie_t::install();
        engine = make<engine_data_u>(system);
        engine->torque = 250.0f;
        brakes = make<brakes_data_u>(system);
        brakes->torque = 6000.0f;
        brakes->balance = 0.6f;
        gears = make<transmission_data_u>(system);
        gears->differential_ratio = 4.1f;
        gears->rpm_limit = 3200.0f;
        // The reverse ratio comes first, then four forward ones from 4.5 down to 1.0. The gear
        // limits of 1 and 4 in the drive loop match these four.
        for (float ratio : {-4.2f, 4.5f, 2.6f, 1.6f, 1.0f})
            gears->ratios.prepend_copy(gears->ratios.count(), ratio);
        chassis = make<chasis_data_u>(system);
        chassis->cdrag = 2.5f;
        chassis->ccr = 30.0f;
        chassis->cfm = 0.0001f;
        chassis->erp = 0.2f;
        wheels = make<wheel_data_u>(system);
        // The two sets differ only in their third and fifth values: 0.02 and 1.65 along the wheel,
        // 0.8 and 1.3 across it.
        const float longitudinal[] = {-0.02f, 1.05f, 0.02f, 3.0f, 1.65f, -0.01f, 0.01f};
        const float lateral[] = {-0.02f, 1.05f, 0.8f, 3.0f, 1.3f, -0.01f, 0.01f};
        wheels->pacejka_longitudinal = tyre_set(longitudinal);
        wheels->pacejka_lateral = tyre_set(lateral);
        bus = make<driveable_vehicle_data_u>(system);
        bus->engine_data = engine.get();
        bus->brakes_data = brakes.get();
        bus->transmission_data = gears.get();
        bus->chasis_data = chassis.get();
        bus->wheel_data = wheels.get();
        bus->wheel_mass = 60.0f;
        bus->wheel_radius = 0.5f;
        // Each pass adds one side's front and rear wheel, giving a track of 2.2 m and a wheelbase
        // of 7.5 m.
        for (float x : {-1.1f, 1.1f}) {
            const vec3_t front = {x, 0.5f, -4.0f}, rear = {x, 0.5f, 3.5f};
            bus->fwheel_positions.prepend_copy(bus->fwheel_positions.count(), front);
            bus->rwheel_positions.prepend_copy(bus->rwheel_positions.count(), rear);
        }
    }
    ~bench_bus_t() {
        // The bus refers to the other definitions, so it is released before them. The flush must
        // run here, while the system and bank, destroyed after this body, still exist.
        bus.reset();
        wheels.reset();
        chassis.reset();
        gears.reset();
        brakes.reset();
        engine.reset();
        unit_flush_deferred_destroy();
        unit_resource_tie_delete();
    }
    // Taking the array by reference to exactly seven floats makes a set of another length a
    // compile error.
    pacejka_data_u* tyre_set(const float (&a)[7]) {
        auto* set = make<pacejka_data_u>(system);
        for (float value : a)
            set->a.prepend_copy(set->a.count(), value);
        return set;
    }

    // The bank precedes the system, which is constructed with its address, and both precede the
    // owners so that they are destroyed after them.
    unit_bank_t bank;
    unit_system_t system;
    owner_ptr_t<engine_data_u> engine;
    owner_ptr_t<brakes_data_u> brakes;
    owner_ptr_t<transmission_data_u> gears;
    owner_ptr_t<chasis_data_u> chassis;
    owner_ptr_t<wheel_data_u> wheels;
    owner_ptr_t<driveable_vehicle_data_u> bus;
};

void BM_vehicle_drive_circuit(benchmark::State& state) {
    bench_bus_t defs;
    physics_server_t* server = ode_create_server();
    // Two triangles share the diagonal from corner 0 to corner 2. With these corners both are
    // wound so that their normals point up.
    static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    const float h = GROUND_HALF;
    const float vertices[] = {-h, 0.0f, -h, -h, 0.0f, h, h, 0.0f, h, h, 0.0f, -h};
    float distance = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // A new scene and vehicle in each iteration start every run from the same state; building
        // them is kept out of the timing.
        physics_scene_t* scene = server->create_scene(1.0f);
        scene->set_gravity({0.0f, -9.81f, 0.0f});
        // The world's surface frictions: none for the wheels, whose grip is the tyre model's.
        for (uint32_t i = 0; i < WORLD_MATERIAL_COUNT; ++i)
            scene->set_material(i, {0.0f, WORLD_MATERIAL_FRICTION[i], 0.0f});
        physics_shape_t* ground = scene->create_shape();
        ground->group = 8;
        ground->set_material(2);
        ground->init_trimesh(nullptr, vertices, 4, indices, 6);
        owner_ptr_t<vehicle_4wheel_u> v(make<vehicle_4wheel_u>(defs.system));
        v->load(scene, defs.bus.get());
        v->set_pose({{0.0f, 0.3f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
        v->set_steering(0.05f);
        vec3_t last = v->get_pose().position;
        distance = 0.0f;
        // Derived from the scene's own rate, so the simulated time stays 1,000 s if that rate
        // changes.
        const int steps = int(SIMULATED_SECONDS * float(scene->step_rate));
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s) {
            // Proportional control towards 30 / 3.6 = 8.33 m/s. At 7.33 m/s the throttle is 0.5,
            // from 6.33 m/s down it is full, and above the target it is 0, with no braking.
            v->throttle = std::fmin(std::fmax((30.0f / 3.6f - v->speed) * 0.5f, 0.0f), 1.0f);
            // The two limits lie far enough apart to prevent hunting: shifting from 4.5 to 2.6 at
            // 2,900 rpm brings the engine to about 1,680, well above 900.
            if (v->engine_rpm > 2900.0f && v->gear >= 1 && v->gear < 4)
                v->set_gear(v->gear + 1);
            else if (v->engine_rpm < 900.0f && v->gear > 1)
                v->set_gear(v->gear - 1);
            // Slightly more than one step length, so that rounding does not leave the request just
            // short of a whole step.
            scene->advance(scene->step_length * 1.001f);
            const vec3_t now = get_step_pose_world(v->chassis.get()).position;
            // Adds the straight line between successive chassis positions, so the circuit's length
            // is summed in small chords.
            distance += vec3_length(now - last);
            last = now;
        }
        state.PauseTiming();
        // The vehicle was loaded into this scene, so it is released and its deferred destruction
        // flushed before the ground and the scene are deleted.
        v.reset();
        unit_flush_deferred_destroy();
        delete ground;
        delete scene;
        state.ResumeTiming();
    }
    delete server;
    // As a rate, the total is divided by the measured time: three iterations are 3,000 simulated
    // seconds, which in 1.5 s would give 2,000.
    state.counters["realtime_x"] = benchmark::Counter(
        SIMULATED_SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
    // Holds the last iteration's distance alone, since each iteration starts it again from 0.
    state.counters["metres"] = distance;
}
BENCHMARK(BM_vehicle_drive_circuit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace kelvo
