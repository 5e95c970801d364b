// The vehicle targets' world, made once: the staged demo data mounted with the demo bus's
// component definitions loaded, and a world container whose physics scene has a flat ground of
// 200 x 200 m at height 0. Shared by the vehicle definition and the recording targets.
#pragma once

#include "fuzz_support.h"
#include "units/sii/sii.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "world/game_data.h"
#include "world/unit_directory.h"
#include "world_fuzz.h"

#include <cmath>
#include <vector>

namespace kelvo_fuzz {

using namespace kelvo;

struct vehicle_world_t {
    array_dyn_t<owner_ptr_t<unit_base_t>> components;
    owner_ptr_t<fuzz_ctrl_u> world;
    physics_scene_t* scene = nullptr;
    std::vector<float> ground = {-100, 0, -100, -100, 0, 100, 100, 0, 100, 100, 0, -100};
};

inline vehicle_world_t& vehicle_world() {
    static vehicle_world_t* made = [] {
        start_memory_server();
        ufs_mount(true, KELVO_FUZZ_STAGE, FS_TYPE_HOST_DIR, "", -1);
        unit_system_t& units = default_units();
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
        w->world = static_cast<fuzz_ctrl_u*>(units.create_unit(&fuzz_ctrl_u::descriptor));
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

// Every body of the vehicle (chassis and wheels): its pose and velocities are finite, and so
// are its speed and engine speed.
inline bool vehicle_bodies_finite(vehicle_u* vehicle) {
    const auto finite = [](const vec3_t& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    physics_actor_dynamic_t* bodies[1 + VEHICLE_WHEELS] = {vehicle->chassis.get()};
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i)
        bodies[1 + i] = vehicle->wheel_bodies[i].get();
    for (physics_actor_dynamic_t* body : bodies) {
        if (!body)
            continue;
        const placement_t& p = body->get_step_pose();
        const quat_t& q = p.orientation;
        if (!finite(p.position) || !finite({q.x, q.y, q.z}) || !std::isfinite(q.w) ||
            !finite(body->get_linear_velocity()) || !finite(body->get_angular_velocity()))
            return false;
    }
    return std::isfinite(vehicle->speed) && std::isfinite(vehicle->engine_rpm);
}

// The demo bus's definition from the mounted data, its models validated; null when it does
// not load.
inline owner_ptr_t<unit_base_t> load_demo_bus() {
    owner_ptr_t<unit_base_t> bus;
    if (file_t* file = fs_open("/vehicle/driveable/bus.sii")) {
        {
            unit_load_t reader(file, &default_units());
            bus = load_unit_checked(reader, &driveable_vehicle_data_u::descriptor);
        }
        delete file;
    }
    if (auto* definition = vehicle_unit_as<driveable_vehicle_data_u>(bus))
        definition->validate_models();
    return bus;
}

} // namespace kelvo_fuzz
