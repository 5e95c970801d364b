// Skinning a 10,000-vertex piece whose vertices each blend 2 to 4 bones (every vertex its own
// weight set, the case with the shortest runs), through model_inst_u::skin_part, against a
// plain loop over the same arrays that does the same matrix sums and transforms in the same
// program.
#include "../tools/modelwrite.h"
#include "bench_vfs.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "models/model_inst.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace kelvo;

namespace {

// Builds a skinned model in memory, writes it under the bench's file root, loads it back as an
// instance and times two ways of skinning its one piece. The setup starts the kernel, loads the
// model and puts its own matrices in the instance. Both benchmarks share that one static setup and
// skip with an error when its geom is null. The plain loop reads the loaded arrays and the same
// matrices, but writes to vectors of its own.
constexpr uint32_t VERTICES = 10000;
constexpr uint32_t BONES = 8;
constexpr uint32_t PER_SET = 4;

model_write::geometry_t skinned_geometry() {
    model_write::geometry_t g;
    model_write::piece_t p;
    p.weights_per_set = PER_SET;
    for (uint32_t v = 0; v < VERTICES; ++v) {
        const float x = float(v % 100) * 0.01f, z = float(v / 100) * 0.01f;
        p.positions.push_back({x, 0.1f * float(v % 7), z});
        p.normals.push_back({0, 1, 0});
        // 10,000 vertices stay below 60,000, so the set index equals the vertex index and matches
        // the four weights and bones appended per vertex below.
        p.vertex_sets.push_back(uint16_t(v % 60000));
        const uint32_t used = 2 + v % 3; // 2 to 4 bones
        uint32_t left = 255;
        for (uint32_t k = 0; k < PER_SET; ++k) {
            // Each used slot but the last takes half of what is left and the last takes the rest,
            // so a set sums to exactly 255, with the unused slots 0 at the end. Vertex 0 uses two
            // bones and gets 127, 128, 0, 0; vertex 2 uses four and gets 127, 64, 32, 32.
            const uint8_t w = k + 1 < used ? uint8_t(left / 2) : k + 1 == used ? uint8_t(left) : 0;
            left -= w;
            p.weights.push_back(w);
            p.bones.push_back(uint8_t((v + k) % BONES));
        }
    }
    p.indices = {0, 1, 2};
    g.pieces.push_back(p);
    g.parts.push_back({"body", 1, 0, 0, 0});
    for (uint32_t b = 0; b < BONES; ++b) {
        model_write::bone_t bone;
        bone.parent = b ? uint8_t(b - 1) : MODEL_BONE_NO_PARENT;
        bone.translation = {b ? 0.5f : 0.0f, 0, 0};
        g.bones.push_back(bone);
    }
    return g;
}

struct setup_t {
    setup_t() {
        gfx_init();
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        resource_unit_tie_t::install();
        render_module_start();
        model_classes_apply(0);
        model_write::descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{"/none.mat"}};
        d.variants = {"default"};
        d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1}, ""}}};
        // The temporary stream closes at the end of its statement, so the file is complete before
        // the descriptor is loaded below.
        std::ofstream(vfs.root + "/m.kmg", std::ios::binary)
            << model_write::write_geometry(skinned_geometry());
        std::ofstream(vfs.root + "/m.kmd", std::ios::binary) << model_write::write_descriptor(d);
        model_desc_u* desc = get_model_desc_resource("/m.kmd");
        inst = desc ? static_cast<model_inst_u*>(desc->create_instance(0, 0, false)) : nullptr;
        if (!inst || inst->is_rigid())
            return;
        inst->add_ref();
        // Skinning matrices: small rotations about z with translations.
        for (uint32_t b = 0; b < BONES; ++b) {
            const float a = 0.1f * float(b + 1), c = std::cos(a), s = std::sin(a);
            // Row-major, translation in the fourth column: bone 3 turns by 0.4 radians and moves
            // by (0.3, 0, 0.2).
            inst->bone_matrices[b] = {
                {c, -s, 0, 0.1f * float(b), s, c, 0, 0, 0, 0, 1, 0.2f, 0, 0, 0, 1}};
        }
        // Set last, so a non-null geom means that the instance loaded, is not rigid and has its
        // matrices.
        geom = inst->model_geom.get();
    }
    ~setup_t() {
        if (inst) {
            inst->destroy();
            inst->release_ref();
        }
        unit_flush_deferred_destroy();
        model_classes_apply(1);
        mm_flush_unused(nullptr);
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        unit_resource_tie_delete();
        // The system is a member and dies after this body, so the default pointer is cleared while
        // it is still valid.
        set_default_unit_system(nullptr);
        gfx_done();
    }

    bench_vfs_t vfs{"model_skin_bench"};
    unit_bank_t bank;
    unit_system_t system{&bank};
    model_inst_u* inst = nullptr;
    model_geom_u* geom = nullptr;
};

setup_t& scene() {
    static setup_t s;
    return s;
}

void BM_model_skin_part(benchmark::State& state) {
    setup_t& s = scene();
    if (!s.geom) {
        state.SkipWithError("no skinned instance");
        return;
    }
    for (auto _ : state) {
        // Raised before each call, so that no iteration depends on what the previous one left in
        // the flag.
        s.inst->part_flags[0] |= MODEL_PART_RESKIN;
        s.inst->skin_part(0);
        benchmark::DoNotOptimize(s.inst->positions[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}
BENCHMARK(BM_model_skin_part);

// The baseline: per vertex, the weighted sum of its bones' matrices, then its position and
// normal through it, over the same arrays.
void BM_plain_skin_loop(benchmark::State& state) {
    setup_t& s = scene();
    if (!s.geom) {
        state.SkipWithError("no skinned instance");
        return;
    }
    const uint16_t* sets = s.geom->get_piece_weight_sets(0);
    const uint8_t* weights = s.geom->get_piece_weights(0);
    const uint8_t* bones = s.geom->get_piece_bone_indices(0);
    const vec3_t* in_p = s.geom->get_piece_positions(0);
    const vec3_t* in_n = s.geom->get_piece_normals(0);
    std::vector<vec3_t> out_p(VERTICES), out_n(VERTICES);
    const mat4_t* skin = s.inst->bone_matrices.data();
    for (auto _ : state) {
        for (uint32_t v = 0; v < VERTICES; ++v) {
            // Only the top three rows are summed, since the fourth is 0, 0, 0, 1 in each matrix.
            // The weights add up to 255, so the blend keeps the translation at full scale.
            float m[12] = {};
            const uint8_t* w = weights + size_t(sets[v]) * PER_SET;
            const uint8_t* b = bones + size_t(sets[v]) * PER_SET;
            // Stopping at the first zero weight is right only because the used weights come first
            // in a set: 127, 128, 0, 0 costs two matrix sums, not four.
            for (uint32_t k = 0; k < PER_SET && w[k]; ++k) {
                const float f = float(w[k]) * (1.0f / 255.0f);
                for (int e = 0; e < 12; ++e)
                    m[e] += f * skin[b[k]].m[e];
            }
            const vec3_t p = in_p[v], n = in_n[v];
            out_p[v] = {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
                        m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                        m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
            out_n[v] = {m[0] * n.x + m[1] * n.y + m[2] * n.z, m[4] * n.x + m[5] * n.y + m[6] * n.z,
                        m[8] * n.x + m[9] * n.y + m[10] * n.z};
        }
        benchmark::DoNotOptimize(out_p.data());
        benchmark::DoNotOptimize(out_n.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VERTICES);
}
BENCHMARK(BM_plain_skin_loop);

} // namespace
