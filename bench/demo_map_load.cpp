// The demo city of the staged demo data ("base_stage" beside the benchmark, as the build packs
// it) loaded and built as the drive start does, on the real GL implementation (needs a display:
// run it under xvfb-run). The engine runs on the staged folder with the game's effects, model,
// hookup and sign classes, the world's render queues and the road, prefab, model and buildings
// builders; a world container has run init (noise tables, scatter pattern, physics scene).
//
// - BM_demo_world_init: a new world container and its init (noise tables, scatter pattern,
//   physics scene, the game's hookup and tree units) with the game's segment pool.
// - BM_demo_defs_load: the world definitions (road, prefab, model, building ... storages) made
//   by load_resource_server, from a cold resource cache.
// - BM_demo_map_load: "/map/demo.mbd" opened and loaded into the world (load_map, with its item
//   trees), then the world build: every item of the geometry tree precached, which builds its
//   segment (roads with their terrain and railings, prefabs, models, buildings) and its
//   collision shapes. The world's init and its definitions are outside the timing.
// - BM_demo_map_read (baseline): the same file opened through the same file system and its bytes
//   read in one read.
// Counters: ms (per iteration) and ratio (against the baseline of the same run).
// Release build, this machine: the read 3.5 us; the world's init 1.7 ms (the noise tables most
// of it), the definitions 0.4 ms, the load and build 4.0 ms. About half of the build is the
// physics library building the collision trees of the trimeshes; the map's load itself is a
// few per cent.
#include "../tests/gl/gl_program_loaders.h"
#include "../tools/demo_missions.h"
#include "bench_gl_engine.h"
#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/particles.h"
#include "kernel/math/bounds.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/draw/r_generic_effects.h"
#include "render/front/gfx_front.h"
#include "render/front/r_matrix.h"
#include "render/front/r_param_packet.h"
#include "units/reg_phase.h"
#include "units/tie/unit_resource_tie.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/game_data.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "world_render/buildings/buildings_builder.h"
#include "world_render/model/model_item_builder.h"
#include "world_render/prefab/prefab_builder.h"
#include "world_render/queues/world_queues.h"
#include "world_render/road/road_geometry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr const char* DEMO_MAP = "/map/demo.mbd";
constexpr uint32_t GAME_SEGMENTS = 1022; // the game's world reserves as many

class demo_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&demo_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit demo_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
const unit_descriptor_t demo_ctrl_u::descriptor =
    unit_describe("demo_ctrl", "demo_ctrl_u", &unit_create<demo_ctrl_u>,
                  &base_ctrl_u::descriptor, demo_ctrl_u::attributes);

// The game's units (hookups and trees) for the worlds, and stand-ins of the missions the
// demo city's quest point names.
class demo_services_t : public world_services_t {
  public:
    owner_units_t* game_units() override { return &units; }
    void load_missions(owner_units_t& out, const char*) override {
        for (owner_ptr_t<unit_base_t>& held : demo_mission_stand_ins(get_default_unit_system()))
            out.prepend_move(out.count(), std::move(held));
    }
    owner_units_t units;
};

// The staged demo data of the tree the benchmark was built in.
std::string stage_folder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (exe.parent_path() / "base_stage").string();
}

class demo_engine_t : bench_gl_engine_t {
  public:
    demo_engine_t() {
        const std::string folder = stage_folder();
        if (folder.empty() || !std::filesystem::exists(folder + DEMO_MAP)) {
            failure = "no staged demo data beside the benchmark (build base_krv)";
            return;
        }
        if ((failure = start_engine(folder)))
            return;
        started = true;
        resource_unit_tie_t::install();
        loaders.register_all();
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        if (!omb_effects_register() || !gfx_create_queues()) {
            failure = "the game's effects or the render queues are not made";
            return;
        }
        model_classes_apply(0);
        model_object_classes_apply(0);
        fx_hookup_classes_apply(0);
        world_register_game_data_types(&bank);
        sign_register_types(&bank);
        // The hookups hold a particle set with its generator ("chopper.particles").
        bank.register_type(&particle_gen_u::descriptor);
        if ((failure = open_context("demo", 64, 64, GFX_PATH_ARB2)))
            return;
        gfx_stacks_reset();
        if (!rpp_create()) {
            failure = "the global render packets are not made";
            return;
        }
        world_set_services(&services);
        if (!world_queues_apply(0) || !road_builder_apply(0) || !prefab_builder_apply(0) ||
            !model_item_builder_apply(0) || !buildings_builder_apply(0)) {
            failure = "a world builder does not register";
            return;
        }
        ready = true;
    }

    // A world that has run init; with its definitions when asked.
    owner_ptr_t<demo_ctrl_u> new_world(bool definitions) {
        owner_ptr_t<demo_ctrl_u> world(
            static_cast<demo_ctrl_u*>(system.create_unit(&demo_ctrl_u::descriptor)));
        if (!world.get() || !world->init() || !world->reserve_segments(GAME_SEGMENTS))
            return {};
        if (definitions) {
            world->load_resource_server();
            world->load_missions();
        }
        return world;
    }
    // The world and whatever it alone held, so that the next world starts cold.
    static void release(owner_ptr_t<demo_ctrl_u>& world) {
        world.reset();
        unit_flush_deferred_destroy();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
    }

    const char* failure = nullptr;
    bool ready = false;
    bool started = false;
    demo_services_t services;
    gl_program_loaders_t loaders;
};

demo_engine_t& engine() {
    static demo_engine_t* made = new demo_engine_t;
    return *made;
}

// The baseline's time per iteration, for the ratio of the cases run after it.
double g_read_ms = 0.0;

void report(benchmark::State& state, double total_ms) {
    const double ms = state.iterations() ? total_ms / double(state.iterations()) : 0.0;
    state.counters["ms"] = ms;
    if (g_read_ms > 0.0)
        state.counters["ratio"] = ms / g_read_ms;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_demo_map_read(benchmark::State& state) {
    demo_engine_t& e = engine();
    if (!e.ready) {
        state.SkipWithError(e.failure);
        return;
    }
    std::vector<char> bytes;
    double total_ms = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        file_t* file = fs_open(DEMO_MAP);
        bool read = false;
        if (file) {
            bytes.resize(size_t(file->get_size()));
            read = file->read(bytes.data(), bytes.size());
        }
        delete file;
        benchmark::DoNotOptimize(bytes.data());
        total_ms += ms_since(start);
        if (!read)
            state.SkipWithError("the demo map could not be read");
    }
    state.counters["ms"] = total_ms / double(state.iterations());
    g_read_ms = total_ms / double(state.iterations());
    state.counters["ratio"] = 1.0;
}
BENCHMARK(BM_demo_map_read)->Unit(benchmark::kMicrosecond);

// Each iteration: the world that prepare makes (untimed), the timed step on it, then the check
// (untimed; a message stops the case) and the world's release.
template <typename Prepare, typename Step, typename Check>
void run_world_case(benchmark::State& state, Prepare prepare, Step step, Check check) {
    demo_engine_t& e = engine();
    if (!e.ready) {
        state.SkipWithError(e.failure);
        return;
    }
    double total_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        owner_ptr_t<demo_ctrl_u> world = prepare(e);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        step(e, world);
        total_ms += ms_since(start);
        state.PauseTiming();
        if (const char* error = check(world))
            state.SkipWithError(error);
        demo_engine_t::release(world);
        state.ResumeTiming();
    }
    report(state, total_ms);
}

void BM_demo_world_init(benchmark::State& state) {
    run_world_case(
        state, [](demo_engine_t&) { return owner_ptr_t<demo_ctrl_u>(); },
        [](demo_engine_t& e, owner_ptr_t<demo_ctrl_u>& world) { world = e.new_world(false); },
        [](owner_ptr_t<demo_ctrl_u>& world) {
            return world.get() ? nullptr : "the world did not start";
        });
}
BENCHMARK(BM_demo_world_init)->Unit(benchmark::kMillisecond);

void BM_demo_defs_load(benchmark::State& state) {
    run_world_case(
        state, [](demo_engine_t& e) { return e.new_world(false); },
        [](demo_engine_t&, owner_ptr_t<demo_ctrl_u>& world) {
            if (world.get())
                world->load_resource_server();
        },
        [](owner_ptr_t<demo_ctrl_u>& world) {
            const resource_server_u* server =
                world.get() ? world->resource_server.get() : nullptr;
            return server && server->road_looks.count() && server->prefabs.count()
                       ? nullptr
                       : "the demo definitions did not load";
        });
}
BENCHMARK(BM_demo_defs_load)->Unit(benchmark::kMillisecond);

void BM_demo_map_load(benchmark::State& state) {
    const kdop_t everywhere = kdop_box({0.0f, 0.0f, 0.0f}, {1e6f, 1e6f, 1e6f});
    uint32_t built = 0;
    run_world_case(
        state, [](demo_engine_t& e) { return e.new_world(true); },
        [&](demo_engine_t&, owner_ptr_t<demo_ctrl_u>& world) {
            file_t* file = world.get() ? fs_open(DEMO_MAP) : nullptr;
            const bool loaded = file && load_map(world.get(), file, {0.0f, 0.0f, 0.0f});
            delete file;
            built = 0;
            if (loaded)
                world->precache_items_in(everywhere);
        },
        [&](owner_ptr_t<demo_ctrl_u>& world) {
            // A world whose map did not load has no built item either.
            if (world.get())
                for (const owner_ptr_t<kdop_item_u>& item : world->items)
                    built += item.get() && item->get_segment();
            return built ? nullptr : "the demo map did not load and build";
        });
    state.counters["segments"] = double(built);
}
BENCHMARK(BM_demo_map_load)->Unit(benchmark::kMillisecond);

} // namespace
