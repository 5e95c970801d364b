// The drive targets' game: a drive started by the game controller on a copy of the demo data
// (its definitions, models and AI cars), headless on the render fakes. The drive builds the
// map's roads, junctions and terrain with their collision, the traffic spawns on the built
// chains, and the demo bus, put down on the map's first node, is driven for a few seconds among
// the cars. Every car's and the bus's bodies stay finite.
#pragma once

#include "fuzz_support.h"

#include "../tests/traffic/traffic_demo_drive.h"
#include "../tests/traffic/traffic_demo_render.h"
#include "../tools/demo_missions.h"
#include "input/input.h"
#include "kernel/math/vector.h"
#include "render/formats/state/r_state.h"
#include "render/front/r_matrix.h"
#include "segment/segment.h"
#include "sound/sound.h"
#include "traffic/traffic.h"
#include "units/sii/unit_load.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_controls.h"
#include "vehicle_world_fuzz.h"
#include "world/game_data.h"
#include "world/items/node_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/items/traffic_light.h"
#include "world/map_file.h"
#include "world_fuzz.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kelvo_fuzz {

using namespace kelvo;

inline constexpr float DRIVE_FRAME = 1.0f / 60.0f;
inline constexpr int DRIVE_FRAMES = 150; // the bus's first seconds, the traffic's first spawns

inline uint64_t drive_clock_us = 0;
inline uint64_t drive_clock() {
    return drive_clock_us;
}

class drive_services_t : public world_services_t {
  public:
    float frame_step() override { return DRIVE_FRAME; }
    int32_t freeze_count() override { return 0; }
    // The demo city's quest point names its mission: the drive holds a stand-in of each.
    void load_missions(owner_units_t& out, const char*) override {
        for (owner_ptr_t<unit_base_t>& held : demo_mission_stand_ins(get_default_unit_system()))
            out.prepend_move(out.count(), std::move(held));
    }
};

// The engine as the drive needs it, made once: the demo data copied to a folder of its own with
// a plain effect on every material, the render front on the recording fakes, the packets, the
// model, road and prefab classes, sound and input, and the demo bus's definition.
struct drive_engine_t {
    drive_engine_t() {
        kelvo_fuzz::start_memory_server();
        unit_system_t& units = kelvo_fuzz::default_units();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "drive_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        folder = pattern;
        static std::filesystem::path made;
        made = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        if (!traffic_demo_data_copy(KELVO_FUZZ_STAGE, folder))
            abort();
        ufs_mount(true, folder.c_str(), FS_TYPE_HOST_DIR, "", -1);
        if (!traffic_demo_render_start(folder, context, state_loader))
            abort();
        resource_unit_tie_t::install();
        if (!traffic_demo_classes_apply(0))
            abort();
        world_register_game_data_types(units.bank);
        sign_register_types(units.bank);
        traffic_register_types(units.bank);
        vehicle_register_types(units.bank);
        camera_register_types(units.bank);
        snd_init();
        inp_init();
        actor_set_services(&actor_services);
        segment_clock_set_source(&drive_clock);
        world_set_services(&services);
        gfx_view_push(traffic_demo_viewport());
    }

    std::filesystem::path folder;
    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    render_fake::fake_device_t device{"dev", nullptr};
    render_fake::fake_context_t context{&device, nullptr};
    drive_services_t services;
    actor_services_t actor_services;
};

inline drive_engine_t& drive_engine() {
    static drive_engine_t* made = new drive_engine_t;
    return *made;
}

inline bool finite(const vec3_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool finite(physics_actor_dynamic_t* body) {
    if (!body)
        return true;
    const placement_t& p = body->get_step_pose();
    return finite(p.position) && std::isfinite(p.orientation.w) && std::isfinite(p.orientation.x) &&
           std::isfinite(p.orientation.y) && std::isfinite(p.orientation.z) &&
           finite(body->get_linear_velocity()) && finite(body->get_angular_velocity());
}

inline bool vehicle_finite(vehicle_u* vehicle) {
    if (!vehicle || !finite(vehicle->chassis.get()))
        return vehicle == nullptr;
    for (auto_ptr_t<physics_actor_dynamic_t>& wheel : vehicle->wheel_bodies)
        if (!finite(wheel.get()))
            return false;
    return true;
}

// One frame of the game headless, the bus under full throttle, steering gently left.
inline void drive_frame(drive_engine_t& e, game_ctrl_u* drive) {
    drive_clock_us += uint64_t(DRIVE_FRAME * 1e6f);
    inp_get_impulse(VEHICLE_IMPULSE_FORWARD)->value = 1.0f;
    inp_get_impulse(VEHICLE_IMPULSE_LEFT)->value = 0.3f;
    unit_base_t* camera = drive->camera.get();
    if (camera && camera->is_kind_of(&base_camera_u::descriptor))
        rpp_set_camera(static_cast<base_camera_u*>(camera)->placement(), false);
    drive->always_step();
    drive->update();
    drive->render();
    gfx_flush_queues(&e.context);
}

// The drive on the map at path, as the game starts it.
inline void run_drive(const char* path) {
    drive_engine_t& e = drive_engine();
    unit_system_t& units = default_units();
    drive_clock_us = 0;
    {
        owner_ptr_t<game_ctrl_u> drive(
            static_cast<game_ctrl_u*>(units.create_unit(&game_ctrl_u::descriptor)));
        if (!drive.get())
            abort();
        drive->activation_clock_ms = &traffic_demo_no_time;
        drive->start_game(path, "");
        // The demo bus, read after the drive loaded the definitions it names.
        owner_ptr_t<unit_base_t> bus_definition = load_demo_bus();
        auto* actor = static_cast<game_actor_u*>(units.create_unit(&game_actor_u::descriptor));
        drive->player = actor;
        if (actor && bus_definition.get() && actor->init(bus_definition.get())) {
            // Put down on the map's first node (a hostile map's position included), as a
            // mission puts the bus down at its first stop.
            vec3_t at = {0.0f, 0.0f, 0.0f};
            if (drive->nodes.count() && drive->nodes[0].get())
                at = drive->nodes[0]->position;
            vehicle_u* bus = actor->get_vehicle();
            bus->set_pose({at + vec3_t{0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
            bus->place_on_ground();
        }
        drive->end_loading();
        for (int i = 0; i < DRIVE_FRAMES; ++i)
            drive_frame(e, drive.get());
        if (!vehicle_finite(actor ? actor->get_vehicle() : nullptr))
            abort();
        if (traffic_u* traffic = drive->traffic.get())
            for (traffic_car_t& car : traffic->vehicles)
                if (!finite(car.body.get()))
                    abort();
        inp_get_impulse(VEHICLE_IMPULSE_FORWARD)->value = 0.0f;
        inp_get_impulse(VEHICLE_IMPULSE_LEFT)->value = 0.0f;
    }
    unit_flush_deferred_destroy();
    flush_resources();
}

} // namespace kelvo_fuzz

namespace kelvo_fuzz {

// The demo city with stamps painted on every road: the demo's one stamp template (the arrow of
// /def/world/stamp.def) on the first terrain material, at a cell near the road's start and one
// further along and across. Written once into the drive's folder; its path.
inline const char* stamped_demo_map() {
    static const bool made = [] {
        drive_engine_t& e = drive_engine();
        unit_system_t& units = default_units();
        // The map is read as the drive reads it, over the definitions it names.
        owner_ptr_t<game_ctrl_u> world(
            static_cast<game_ctrl_u*>(units.create_unit(&game_ctrl_u::descriptor)));
        if (!world.get())
            abort();
        world->init();
        world->load_definition_units();
        world->load_resource_server();
        world->load_missions();
        if (!world->read_map("/map/demo.mbd"))
            abort();
        uint32_t stamped = 0;
        for (owner_ptr_t<kdop_item_u>& item : world->items) {
            if (!item.get() || !item->is_kind_of(&road_item_u::descriptor))
                continue;
            auto* road = static_cast<road_item_u*>(item.get());
            for (const stamp_record_t& at :
                 {stamp_record_t{0, 0, 1, 0}, stamp_record_t{0, 0, 4, 2}}) {
                owner_ptr_t<stamp_item_u> stamp(
                    static_cast<stamp_item_u*>(units.create_unit(&stamp_item_u::descriptor)));
                if (!stamp.get())
                    abort();
                stamp->set_record(at);
                road->stamps.prepend_move(road->stamps.count(), stamp);
            }
            ++stamped;
        }
        bytes_file_t out;
        if (!stamped || !save_map(world.get(), &out))
            abort();
        std::ofstream(e.folder / "map" / "stamped.mbd", std::ios::binary | std::ios::trunc)
            << out.bytes;
        world.reset();
        unit_flush_deferred_destroy();
        return true;
    }();
    (void)made;
    return "/map/stamped.mbd";
}

} // namespace kelvo_fuzz
