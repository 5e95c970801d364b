// Loading a map into an empty world container, as the game does at the start of a drive: the
// map body read item by item and node by node, the items linked to their nodes and the three
// item trees built. The maps hold N no-weather areas on a 100 m grid, each on a node of its own.
//
// - BM_map_load: opens "/bench_N.mbd" and loads it (load_map, which builds the item trees); the
//   world is made and destroyed outside the timing. Run at four sizes: the times should grow
//   with N, not with its square.
// - BM_map_read (baseline): opens the same file through the same file system and reads its bytes
//   in one read.
// Release build, this machine: 2.3 ms against 50 us at 10,000 areas (46x). Building the item
// trees (the list-based tree builder, a few walks of the items per level) is about half of
// the load, making the items and nodes and reading their records most of the rest.
#include "bench_vfs.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/area_items.h"
#include "world/map_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

class bench_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&bench_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit bench_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
const unit_descriptor_t bench_ctrl_u::descriptor =
    unit_describe("bench_ctrl", "bench_ctrl_u", &unit_create<bench_ctrl_u>,
                  &base_ctrl_u::descriptor, bench_ctrl_u::attributes);

// The file system, the memory server, the game's unit system and one saved map per size.
struct bench_maps_t {
    bench_maps_t() : vfs("map_bench"), units(&bank) {
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        world_register_game_data_types(&bank);
        set_default_unit_system(&units);
    }

    owner_ptr_t<bench_ctrl_u> new_world() {
        return owner_ptr_t<bench_ctrl_u>(
            static_cast<bench_ctrl_u*>(units.create_unit(&bench_ctrl_u::descriptor)));
    }
    static void release(owner_ptr_t<bench_ctrl_u>& world) {
        world.reset();
        unit_flush_deferred_destroy();
    }

    // "/bench_<n>.mbd", written on first use.
    const std::string& map_path(uint32_t n) {
        std::string& path = paths[n];
        if (!path.empty())
            return path;
        path = "/bench_" + std::to_string(n) + ".mbd";
        owner_ptr_t<bench_ctrl_u> world = new_world();
        const auto side = uint32_t(std::ceil(std::sqrt(double(n))));
        for (uint32_t i = 0; i < n; ++i) {
            const vec3_t at = {float(i % side) * 100.0f, 0.0f, float(i / side) * -100.0f};
            node_item_u* node = base_ctrl_u::find_or_add_node(world->nodes, at);
            auto* area = static_cast<area_item_u*>(create_new_item(KDOP_ITEM_NO_WEATHER));
            world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(area));
            area->width = 40.0f;
            area->link_nodes(node, nullptr);
            area->rebuild();
        }
        if (!save_map_file(world.get(), string(path.c_str())))
            path.clear();
        release(world);
        return path;
    }

    bench_vfs_t vfs;
    unit_bank_t bank;
    unit_system_t units;
    std::map<uint32_t, std::string> paths;
};

bench_maps_t& maps() {
    static bench_maps_t* made = new bench_maps_t;
    return *made;
}

void BM_map_load(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    const std::string& path = maps().map_path(n);
    if (path.empty()) {
        state.SkipWithError("the map could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        owner_ptr_t<bench_ctrl_u> world = maps().new_world();
        state.ResumeTiming();
        file_t* file = fs_open(path.c_str());
        const bool loaded = file && load_map(world.get(), file, {0.0f, 0.0f, 0.0f});
        delete file;
        state.PauseTiming();
        if (!loaded || world->items.count() != n || !world->item_trees[ITEM_TREE_ACTIVE].root)
            state.SkipWithError("the map did not load");
        bench_maps_t::release(world);
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_map_read(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    const std::string& path = maps().map_path(n);
    if (path.empty()) {
        state.SkipWithError("the map could not be written");
        return;
    }
    std::vector<char> bytes;
    for (auto _ : state) {
        file_t* file = fs_open(path.c_str());
        bool read = false;
        if (file) {
            bytes.resize(size_t(file->get_size()));
            read = file->read(bytes.data(), bytes.size());
        }
        delete file;
        if (!read)
            state.SkipWithError("the map could not be read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_map_load)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Complexity();
BENCHMARK(BM_map_read)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Complexity();
