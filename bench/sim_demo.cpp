// The game's simulation of a drive without a window: the demo city with the demo bus driven
// round the town's loop by the player's actor and the AI traffic, stepped frame after frame
// (1/60 s) as fast as it goes. Each frame is the game controller's always-step, update and
// render, drawn into a context of the recording fakes that records nothing.
//
// - BM_sim_demo_traffic: the traffic as the game runs it, its pool of sixty cars on the town's
//   roads (the demo road look with two lanes each way, as the soak runs it, so that all sixty
//   find room).
// - BM_sim_demo_no_traffic (baseline): the same drive with the traffic's pool held empty.
// "x_real_time" is simulated seconds per second of run time, "cars" the cars on the roads on
// average, "bus_x" and "bus_z" where the bus is at the end. The data is the staged demo data of
// the build ("base_stage" beside the program).
// Release build, on 6 of this machine's 8 cores (a build on the other two): 298x real time
// with the sixty cars against 1106x without them. With other work (load average 30-40 on 8 cores) the
// figures scattered over 179x to 242x with the cars (134x to 253x before the traffic kept each
// car's lane points ahead for its whole drive step). Counted in instructions (callgrind, the
// same run of frames), a frame with the cars takes 11% fewer than before, the cars' driving
// logic 54% fewer. The physics world step and its collision pass take two fifths of a frame
// with the cars, the traffic's update and step a quarter, the headless drawing about a seventh.
#include "../tests/render/render_fake.h"
#include "../tests/traffic/traffic_demo_drive.h"
#include "../tests/traffic/traffic_demo_render.h"
#include "../tools/demo_missions.h"
#include "bench_vfs.h"
#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/front/r_matrix.h"
#include "segment/segment.h"
#include "sound/sound.h"
#include "units/reg_phase.h"
#include "units/sii/unit_load.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_controls.h"
#include "world/game_data.h"
#include "world/items/sign_item.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kelvo {
namespace {

constexpr float FRAME = 1.0f / 60.0f;
constexpr int FRAMES_PER_ITERATION = 600; // 10 simulated seconds
constexpr int WARM_UP_FRAMES = 3600;      // a minute for the traffic to fill the town
constexpr float BUS_SPEED = 11.0f;        // m/s
constexpr float LOOK_AHEAD = 14.0f;       // m

// The bus's round on its right-hand lane, along the roads' own direction (x east, z south):
// east along the north edge, south, west along the south edge, north; the corners are cut
// where the roads bend.
constexpr vec3_t ROUND[] = {{-195.0f, 0.0f, -147.8f}, {195.0f, 0.0f, -147.8f},
                            {222.8f, 0.0f, -120.0f},  {222.8f, 0.0f, 120.0f},
                            {195.0f, 0.0f, 147.8f},   {-195.0f, 0.0f, 147.8f},
                            {-222.8f, 0.0f, 120.0f},  {-222.8f, 0.0f, -120.0f}};
constexpr uint32_t ROUND_POINTS = sizeof ROUND / sizeof ROUND[0];

class sim_services_t : public world_services_t {
  public:
    float frame_step() override { return FRAME; }
    int32_t freeze_count() override { return 0; }
    // The map's quest point names its mission: the drive holds a stand-in of each.
    void load_missions(owner_units_t& out, const char*) override {
        for (owner_ptr_t<unit_base_t>& held : demo_mission_stand_ins(get_default_unit_system()))
            out.prepend_move(out.count(), std::move(held));
    }
};

uint64_t clock_us = 0;
uint64_t sim_clock() {
    return clock_us;
}

// The engine, the render front on the fakes, the demo data and a started drive with the bus.
struct sim_world_t {
    explicit sim_world_t(bool traffic_on) : vfs("sim_demo_bench") {
        const std::filesystem::path stage =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "base_stage";
        ok = traffic_demo_data_copy(stage, vfs.root);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        ok = ok && traffic_demo_render_start(vfs.root, context, state_loader);
        resource_unit_tie_t::install();
        ok = ok && traffic_demo_classes_apply(0);
        world_register_game_data_types(&bank);
        sign_register_types(&bank);
        traffic_register_types(&bank);
        vehicle_register_types(&bank);
        camera_register_types(&bank);
        snd_init();
        inp_init();
        actor_set_services(&actor_services);
        clock_us = 0;
        segment_clock_set_source(&sim_clock);
        world_set_services(&services);
        gfx_view_push(traffic_demo_viewport());

        drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
        traffic_demo_start(drive.get());
        ok = ok && drive->traffic.get() && drive->traffic->models.count() != 0;
        if (ok && !traffic_on)
            drive->traffic->free_count = 0;
        // The player's actor on the demo bus, at the start of its round.
        file_t* file = fs_open("/vehicle/driveable/bus.sii");
        if (file) {
            unit_load_t reader(file, &system);
            definition = load_unit_checked(reader, &driveable_vehicle_data_u::descriptor);
        }
        delete file;
        auto* bus = static_cast<driveable_vehicle_data_u*>(definition.get());
        if (bus)
            bus->validate_models();
        auto* actor = static_cast<game_actor_u*>(system.create_unit(&game_actor_u::descriptor));
        drive->player = actor;
        ok = ok && bus && actor && actor->init(bus);
        if (!ok)
            return;
        placement_t start;
        start.position = {ROUND[0].x, 0.5f, ROUND[0].z};
        start.orientation = quat_from_euler_deg(vec3_to_euler_deg({1.0f, 0.0f, 0.0f}));
        actor->get_vehicle()->set_pose(start);
        actor->get_vehicle()->set_position(start.position);
        drive->end_loading();
    }
    ~sim_world_t() {
        drive.reset();
        definition.reset();
        unit_flush_deferred_destroy();
        while (gfx_view_depth() > 0)
            gfx_view_pop();
        world_set_services(nullptr);
        segment_clock_set_source(nullptr);
        actor_set_services(nullptr);
        inp_shutdown();
        snd_shutdown();
        traffic_demo_classes_apply(1);
        rpp_destroy();
        gfx_stacks_reset();
        gfx_free_queues();
        r_effect_man_free();
        mm_unregister_loader(&state_loader);
        unit_flush_deferred_destroy();
        gfx_done();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        unit_resource_tie_delete();
        set_default_unit_system(nullptr);
    }

    void write(const std::string& path, const std::string& data) {
        bench_data_write(std::filesystem::path(vfs.root) / path.substr(1), data);
    }
    static void bench_data_write(const std::filesystem::path& path, const std::string& data) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }

    // The driver: throttle up to the round's speed, steer for the point LOOK_AHEAD metres on
    // along the round from the nearest point of it.
    void drive_bus() {
        vehicle_u* bus = drive->player->get_vehicle();
        const placement_t pose = bus->get_pose();
        float best = 3.4e38f;
        vec3_t target = ROUND[0];
        for (uint32_t i = 0; i < ROUND_POINTS; ++i) {
            const vec3_t a = ROUND[i], b = ROUND[(i + 1) % ROUND_POINTS];
            const vec3_t ab = b - a;
            const float length = std::sqrt(vec3_dot(ab, ab));
            const vec3_t along = ab * (1.0f / length);
            const vec3_t rel = pose.position - a;
            float s = vec3_dot(rel, along);
            s = s < 0.0f ? 0.0f : s > length ? length : s;
            const vec3_t closest = a + along * s;
            const vec3_t off = pose.position - closest;
            const float d = off.x * off.x + off.z * off.z;
            if (d < best) {
                best = d;
                const float ahead = s + LOOK_AHEAD;
                target =
                    ahead <= length
                        ? a + along * ahead
                        : b + (ROUND[(i + 2) % ROUND_POINTS] - b) *
                                  ((ahead - length) /
                                   std::sqrt(vec3_distance_sq(ROUND[(i + 2) % ROUND_POINTS], b)));
            }
        }
        const vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, pose.orientation);
        const vec3_t to = target - pose.position;
        // Positive: the target lies to the left (y up, x east, z south).
        const float side = forward.z * to.x - forward.x * to.z;
        const float norm = std::sqrt(to.x * to.x + to.z * to.z) + 1e-3f;
        const float steer = std::fmin(1.0f, std::fabs(side / norm) * 3.0f);
        inp_get_impulse(VEHICLE_IMPULSE_LEFT)->value = side > 0.0f ? steer : 0.0f;
        inp_get_impulse(VEHICLE_IMPULSE_RIGHT)->value = side < 0.0f ? steer : 0.0f;
        const float speed = std::fabs(bus->speed);
        inp_get_impulse(VEHICLE_IMPULSE_FORWARD)->value = speed < BUS_SPEED ? 1.0f : 0.0f;
        inp_get_impulse(VEHICLE_IMPULSE_BACKWARD)->value = speed > BUS_SPEED + 3.0f ? 1.0f : 0.0f;
    }

    // One frame of the game headless.
    void frame() {
        clock_us += uint64_t(FRAME * 1e6f);
        drive_bus();
        // The game process sets the camera of the game's viewport before the controller draws.
        unit_base_t* camera = drive->camera.get();
        if (camera && camera->is_kind_of(&base_camera_u::descriptor))
            rpp_set_camera(static_cast<base_camera_u*>(camera)->placement(), false);
        drive->always_step();
        drive->update();
        drive->render();
        gfx_flush_queues(&context);
    }

    bench_vfs_t vfs;
    bool ok = false;
    unit_bank_t bank;
    unit_system_t system{&bank};
    resource_loader_t state_loader{".rs", &r_state_u::descriptor};
    render_fake::fake_device_t device{"dev", nullptr};
    render_fake::fake_context_t context{&device, nullptr};
    sim_services_t services;
    actor_services_t actor_services;
    owner_ptr_t<unit_base_t> definition;
    owner_ptr_t<game_ctrl_u> drive;
};

void run(benchmark::State& state, bool traffic_on) {
    auto world = std::make_unique<sim_world_t>(traffic_on);
    if (!world->ok) {
        state.SkipWithError("the demo drive does not start");
        return;
    }
    for (int i = 0; i < WARM_UP_FRAMES; ++i)
        world->frame();
    double simulated = 0.0, car_frames = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < FRAMES_PER_ITERATION; ++i) {
            world->frame();
            car_frames += double(world->drive->traffic->active_count);
        }
        simulated += double(FRAMES_PER_ITERATION) * FRAME;
    }
    state.counters["x_real_time"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["cars"] = car_frames / (double(state.iterations()) * FRAMES_PER_ITERATION);
    const vec3_t at = world->drive->player->get_position();
    state.counters["bus_x"] = at.x;
    state.counters["bus_z"] = at.z;
}

void BM_sim_demo_traffic(benchmark::State& state) {
    run(state, true);
}
void BM_sim_demo_no_traffic(benchmark::State& state) {
    run(state, false);
}

BENCHMARK(BM_sim_demo_traffic)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sim_demo_no_traffic)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvo
