// Vehicle definitions: the input read as a vehicle definition beside the staged demo data (its
// models and the demo bus's component definitions), its models checked as vehicle storage
// checks them, and a valid one built as a four-wheel vehicle on a physics scene with a flat
// ground, stepped, placed on the ground, saved and destroyed as the game would.
#include "fuzz_support.h"
#include "physics/ode/ode_server.h"
#include "units/sii/sii.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/vehicle.h"
#include "world/game_data.h"
#include "world/unit_directory.h"

#include <cmath>
#include <vector>

using namespace kelvo;

namespace {

struct vehicle_world_t {
    array_dyn_t<owner_ptr_t<unit_base_t>> components;
    physics_server_t* server = nullptr;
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
        resource_unit_tie_t::install();
        auto* w = new vehicle_world_t;
        for (const char* folder :
             {"/def/vehicle/brakes", "/def/vehicle/engine", "/def/vehicle/transmission",
              "/def/vehicle/chasis", "/def/vehicle/wheel", "/def/vehicle/sound"})
            load_unit_directory(w->components, nullptr, folder);
        w->server = ode_create_server();
        w->scene = w->server ? w->server->create_scene(1.0f) : nullptr;
        if (!w->scene)
            abort();
        w->scene->set_gravity({0.0f, -9.81f, 0.0f});
        for (uint32_t i = 0; i < 5; ++i)
            w->scene->set_material(i, {0.0f, i == 1 ? 80.0f : 30.0f, 0.0f});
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

bool finite(const placement_t& p) {
    const float values[] = {p.position.x,    p.position.y,    p.position.z,   p.orientation.w,
                            p.orientation.x, p.orientation.y, p.orientation.z};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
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
                vehicle->set_pose({{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
                vehicle->brake = 1.0f;
                for (int i = 0; i < 10; ++i)
                    world.scene->advance(world.scene->step_length * 1.001f);
                vehicle->place_on_ground();
                vehicle->get_front_point();
                vehicle->is_upright();
                // A hostile definition may make the bodies blow up, but never a pose the game
                // cannot draw from a vehicle that was placed afresh.
                vehicle->set_pose({{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
                if (!finite(vehicle->get_pose()))
                    abort();
                vehicle->pre_save();
            }
            vehicle.reset();
        }
    }
    read.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}
