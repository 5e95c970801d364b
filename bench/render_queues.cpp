// One frame of the render queues: 10,000 protos over 50 effects and 200 materials queued,
// sorted, drawn through the recording context (without a call log) and released by
// gfx_flush_queues, in queue 0 (grouped by bias, effect and material) and in queue 3 (stable by
// bias). The baselines sort the same records - bias, effect, material, proto, read straight
// from the materials - with std::sort and std::stable_sort.
#include "../tests/render/render_fake.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t PROTOS = 10000;
constexpr uint32_t EFFECTS = 50;
constexpr uint32_t MATERIALS = 200;

// Effect and material are kept as integer addresses, so sorting brings equal ones together, though
// the order between different ones depends on where they were allocated.
struct record_t {
    int32_t bias;
    uintptr_t effect;
    uintptr_t material;
    r_proto_t* proto;
};

// The engine with the memory server, the front, the queues and one frame's protos, whose
// effects all send them to one queue.
struct frame_t {
    explicit frame_t(uint32_t queue_index) {
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        reg_phase_t reg(0);
        r_generic_effects_apply(reg);
        gfx_init();
        gfx_create_queues();
        for (uint32_t i = 0; i < EFFECTS; ++i) {
            // The queue is a property of the effect: a proto reaches queue_index through its
            // material's effect, so nothing is set on the proto itself.
            effects.emplace_back(static_cast<effect_u*>(create_unit_default(&dry_u::descriptor)));
            effects.back()->queue = gfx_get_queue(queue_index);
        }
        for (uint32_t i = 0; i < MATERIALS; ++i) {
            materials.emplace_back(create_material());
            // The pointer in materials now holds the material, so the reference that came from
            // creation is given up and clearing the vector is enough to let go of it.
            materials.back()->drop_reference();
            material_lock_t locked(materials.back().get());
            locked.data()->effect = effects[i % EFFECTS].get();
            // Biases run from -3 to 3. Four materials share each effect, 50 apart, and 50 % 7 is
            // 1, so they get four different biases: materials 0, 50, 100 and 150 use effect 0 with
            // biases -3, -2, -1 and 0.
            locked.data()->queue_bias = int32_t(i % 7) - 3;
        }
        // A fixed seed gives the same material sequence in every run, so all the benchmarks here
        // work on the same mix.
        uint32_t x = 12345;
        for (uint32_t i = 0; i < PROTOS; ++i) {
            x = x * 1664525u + 1013904223u;
            r_proto_t* proto = gfx_proto_create();
            // The low bits of this kind of generator repeat in short cycles, so they are shifted
            // out. The first step gives x = 87628868, x >> 8 = 342300, and so material 100 with
            // effect 0 and bias -1.
            proto->set_material(materials[(x >> 8) % MATERIALS].get());
            proto->packets = &packets;
            protos.push_back(proto);
        }
    }
    ~frame_t() {
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        gfx_free_queues();
        // Cleared by hand, since members are destroyed only after this body, when sys_shutdown has
        // already run.
        materials.clear();
        effects.clear();
        unit_flush_deferred_destroy();
        gfx_done();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        // system is a member and dies after this body, so the global default must not keep
        // pointing to it.
        set_default_unit_system(nullptr);
    }

    // The records as the sort sees them, in queueing order.
    void fill_records(std::vector<record_t>& records) const {
        records.clear();
        for (r_proto_t* proto : protos) {
            const auto* m = static_cast<const material_t*>(proto->material->data);
            records.push_back({m->queue_bias, reinterpret_cast<uintptr_t>(m->effect.stored()),
                               reinterpret_cast<uintptr_t>(proto->material.get()), proto});
        }
    }

    // Must stay declared before system, which is constructed with its address and destroyed before
    // it.
    unit_bank_t bank;
    unit_system_t system{&bank};
    r_packet_list_t packets;
    std::vector<owner_ptr_t<effect_u>> effects;
    std::vector<c_item_ptr_t> materials;
    std::vector<r_proto_t*> protos;
};

void flush_frames(benchmark::State& state, uint32_t queue_index) {
    frame_t frame(queue_index);
    render_fake::fake_device_t device("dev", nullptr);
    render_fake::fake_context_t context(&device, nullptr);
    for (auto _ : state) {
        // Queued anew in every iteration because the flush empties the queue; the protos
        // themselves live until the frame's destructor releases them.
        for (r_proto_t* proto : frame.protos)
            gfx_queue_proto(proto);
        gfx_flush_queues(&context);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PROTOS);
}

void BM_flush_queue0_grouped(benchmark::State& state) {
    flush_frames(state, 0);
}
BENCHMARK(BM_flush_queue0_grouped);

// Nothing is queued or drawn here: the timing covers collecting the records and sorting them.
void BM_std_sort_records(benchmark::State& state) {
    frame_t frame(0);
    std::vector<record_t> records;
    for (auto _ : state) {
        // Refilled each time, as the last sort left the records in order and sorting them again
        // would measure sorted input. The vector keeps its capacity, so later fills need no
        // allocation.
        frame.fill_records(records);
        std::sort(records.begin(), records.end(), [](const record_t& a, const record_t& b) {
            if (a.bias != b.bias)
                return a.bias < b.bias;
            if (a.effect != b.effect)
                return a.effect < b.effect;
            return a.material < b.material;
        });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PROTOS);
}
BENCHMARK(BM_std_sort_records);

void BM_flush_queue3_stable(benchmark::State& state) {
    flush_frames(state, 3);
}
BENCHMARK(BM_flush_queue3_stable);

void BM_std_stable_sort_records(benchmark::State& state) {
    frame_t frame(3);
    std::vector<record_t> records;
    for (auto _ : state) {
        frame.fill_records(records);
        // Only the bias is compared, so protos of equal bias keep their queueing order even when
        // their materials alternate.
        std::stable_sort(records.begin(), records.end(),
                         [](const record_t& a, const record_t& b) { return a.bias < b.bias; });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PROTOS);
}
BENCHMARK(BM_std_stable_sort_records);

} // namespace
