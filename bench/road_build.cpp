// Road segments built from road items against writing the same vertices and indices into a
// plain array, in the same run.
//
// The roads: 1,000 curved city roads of 58 m (four 15 m steps), a look with a centre strip, a
// double centre line, edge lines and second-lane lines, with or without cracks. The material
// entries are empty, so no protos are made; the baked light samples the noise table.
//
// - BM_road_build: every road built into its scratch segment (counting, the one allocation,
//   surface, kerbs, markings, cracks, part spheres).
// - BM_road_plain_array (baseline): the same vertex and index counts written into one
//   preallocated array each, the vertex positions from the same curve sampling, a constant
//   colour and the strip indices.
// Release build, this machine: 3.9 ms against 0.93 ms without cracks (4.2x), 7.1 ms against
// 0.88 ms with them (8.0x). The baked light of every vertex (rounding the position into the
// noise table) takes about a quarter of the build, the normalised frame vectors a seventh;
// seeding the crack generator (624 words per cracked road) is most of the difference between
// the two.
#include "kernel/math/vector.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/util/bezier.h"
#include "segment/noise.h"
#include "segment/segment.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"
#include "world/items/node_item.h"
#include "world_render/road/road_geometry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t ROADS = 1000;
constexpr float ROAD_LENGTH = 58.0f;

struct road_world_t {
    road_world_t() {
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        reg_phase_t reg(0);
        reg.apply_unit_type(&node_item_u::descriptor);
        reg.apply_unit_type(&road_item_u::descriptor);
        noise_tables_acquire();
        road_look_t& l = look[0];
        l.side_width = 9.0f;
        l.centre_half_width = 1.0f;
        l.param_f3 = 0.1f;
        l.param_f4 = 0.9f;
        l.param_i1 = 1;
        l.param_i2 = 1;
        l.flag_c = true;
        defs.looks = look;
        defs.look_count = 1;
        // Empty material entries: every index is valid, no proto is made.
        defs.road_materials = defs.road_materials2 = defs.sidewalk_materials =
            defs.terrain_materials = defs.acc_materials = no_materials;
        defs.road_material_count = defs.road_material2_count = defs.sidewalk_material_count =
            defs.terrain_material_count = defs.acc_material_count = 4;
        for (uint32_t i = 0; i < ROADS; ++i) {
            const float x = float(i) * 40.0f;
            nodes.emplace_back(
                static_cast<node_item_u*>(create_unit_default(&node_item_u::descriptor)));
            nodes.emplace_back(
                static_cast<node_item_u*>(create_unit_default(&node_item_u::descriptor)));
            node_item_u* a = nodes[nodes.size() - 2].get();
            node_item_u* b = nodes.back().get();
            a->position = {x, 0.0f, 0.0f};
            a->direction = {0.0f, 0.0f, -1.0f};
            b->position = {x + 20.0f, 1.0f, -50.0f};
            b->direction = {0.6f, 0.0f, -0.8f};
            roads.emplace_back(
                static_cast<road_item_u*>(create_unit_default(&road_item_u::descriptor)));
            road_item_u* r = roads.back().get();
            r->link_nodes(a, b);
            r->length = ROAD_LENGTH;
            r->right.sidewalk = r->left.sidewalk = 0;
            // No terrain strips beside the road: the bench has no terrain profile table.
            r->right.quad_count = r->left.quad_count = 0;
            r->map_flags = ROAD_CITY;
            segments.push_back(std::make_unique<segment_t>(false));
        }
    }
    ~road_world_t() {
        segments.clear();
        roads.clear();
        nodes.clear();
        noise_tables_release();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        set_default_unit_system(nullptr);
    }

    unit_bank_t bank;
    unit_system_t system{&bank};
    road_look_t look[1];
    material_tie_t no_materials[4];
    road_defs_t defs;
    std::vector<owner_ptr_t<node_item_u>> nodes;
    std::vector<owner_ptr_t<road_item_u>> roads;
    std::vector<std::unique_ptr<segment_t>> segments;
};

road_world_t& world() {
    static road_world_t w;
    return w;
}

void BM_road_build(benchmark::State& state) {
    road_world_t& w = world();
    for (const owner_ptr_t<road_item_u>& road : w.roads)
        road->map_flags = state.range(0) ? ROAD_CITY | ROAD_CRACKS : ROAD_CITY;
    uint64_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        for (uint32_t i = 0; i < ROADS; ++i) {
            segment_t* s = w.segments[i].get();
            if (!road_build(s, w.roads[i].get(), true, w.defs))
                state.SkipWithError("a road was not built");
            for (uint32_t p = 0; p < s->part_count; ++p)
                vertices += s->vertex_counts[p];
        }
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_road_build)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_road_plain_array(benchmark::State& state) {
    road_world_t& w = world();
    for (const owner_ptr_t<road_item_u>& road : w.roads)
        road->map_flags = state.range(0) ? ROAD_CITY | ROAD_CRACKS : ROAD_CITY;
    // The counts of one built road.
    segment_t probe(false);
    road_build(&probe, w.roads[0].get(), true, w.defs);
    uint32_t vertex_count = 0, index_count = 0;
    for (uint32_t p = 0; p < probe.part_count; ++p) {
        vertex_count += probe.vertex_counts[p];
        index_count += probe.index_counts[p];
    }
    const uint32_t per_section = vertex_count / (2 * 5) * 2; // four steps: five sections
    std::vector<pnct_vertex_t> vertices(size_t(vertex_count) * ROADS);
    std::vector<uint16_t> indices(size_t(index_count) * ROADS);
    for (auto _ : state) {
        pnct_vertex_t* v = vertices.data();
        uint16_t* x = indices.data();
        for (uint32_t i = 0; i < ROADS; ++i) {
            const node_item_u* a = w.nodes[2 * i].get();
            const node_item_u* b = w.nodes[2 * i + 1].get();
            const vec3_t st = a->direction * (ROAD_LENGTH / 3.0f);
            const vec3_t et = b->direction * (ROAD_LENGTH / 3.0f);
            uint32_t written = 0;
            for (uint32_t s = 0; s < 5 && written < vertex_count; ++s) {
                vec3_t p, t;
                bezier_eval(a->position, st, b->position, et, float(s) * 0.25f, &p, &t);
                for (uint32_t k = 0; k < per_section && written < vertex_count; ++k, ++written)
                    *v++ = {{p.x + float(k), p.y, p.z}, {0, 1, 0}, 0xFF808080u, {0.5f, float(s)}};
            }
            for (; written < vertex_count; ++written)
                *v++ = {{0, 0, 0}, {0, 1, 0}, 0xFF808080u, {0, 0}};
            for (uint32_t k = 0; k < index_count; k += 6) {
                const uint16_t q = uint16_t(k / 3);
                const uint16_t step[6] = {q,
                                          uint16_t(q + 1),
                                          uint16_t(q + 2),
                                          uint16_t(q + 2),
                                          uint16_t(q + 1),
                                          uint16_t(q + 3)};
                for (uint32_t j = 0; j < 6 && k + j < index_count; ++j)
                    *x++ = step[j];
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = double(vertex_count) * ROADS;
}
BENCHMARK(BM_road_plain_array)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
