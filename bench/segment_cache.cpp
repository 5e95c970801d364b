// The main segment cache against one static buffer, both drawn through the recording context
// (no call log) with one effect pass per material that binds the streams and draws.
//
// The world: 2,000 active segments of two parts each (48 vertices and 138 indices a part, a strip
// of 23 quads), part 0 on one of four surface materials and part 1 on one of four terrain
// materials: 192,000 vertices in eight batches of 24,000.
//
// - BM_segment_cache_frame: the segments are filled into the main cache once; each frame runs
//   the cache's per-frame calls as the world container does (update, recreate_buffers, refill,
//   queue_batches) and draws the queues (gfx_flush_queues).
// - BM_static_buffer_frame (baseline): the same vertices and indices in one static vertex
//   buffer and one static index buffer, one proto per material over its range (its indices
//   start at 0 at the range), queued and drawn the same way.
//   Neither side includes the world's visit of each segment (segment_t::render with draw parts
//   false, which for a cached segment only calls its item's active_update).
// - BM_segment_cache_fill: the 2,000 items queued and taken by the unbudgeted flush_pending
//   (insertion, buffer creation, vertex and index fills through the scratch area, uploads);
//   the cache is cleared outside the timing.
// - BM_static_buffer_fill (baseline): the same vertices and rebased indices assembled into one
//   static vertex buffer and one static index buffer and uploaded; the buffers are destroyed
//   outside the timing.
// The device's storage copies every upload into memory of its own, as a driver would.
#include "segment/segment_cache.h"
#include "../tests/render/render_fake.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"
#include "render/front/gfx_front.h"
#include "segment/segment.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t SEGMENTS = 2000;
constexpr uint32_t PARTS = 2;
constexpr uint32_t MATERIALS_PER_PART = 4;
constexpr uint32_t MATERIALS = PARTS * MATERIALS_PER_PART;
constexpr uint32_t COLUMNS = 24; // two rows of vertices
constexpr uint32_t PART_VERTICES = 2 * COLUMNS;
constexpr uint32_t PART_INDICES = (COLUMNS - 1) * 6;

class bench_item_u : public segment_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bench_item_u(unit_system_t* system) : segment_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    segment_t* get_segment() override { return segment; }
    void set_segment_active(bool) override {}
    void active_update() override {}
    void deactivate() override {}

    segment_t* segment = nullptr;
};
const unit_attribute_t bench_item_u::attributes[] = {
    {&bench_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t bench_item_u::descriptor =
    unit_describe("bench_segment_item", "bench_item_u", &unit_create<bench_item_u>,
                  &segment_item_u::descriptor, bench_item_u::attributes);

// Device storage that copies every upload into memory of its own (left uninitialised until the
// first upload, as a driver's buffer is).
struct copy_storage_t : r_buffer_base_t {
    explicit copy_storage_t(gfx_buffer_t* owner)
        : r_buffer_base_t(owner), bytes(new uint8_t[owner->size]) {}
    void* open() override { return bytes.get(); }
    void close() override {}
    void fill(const void* data) override { memcpy(bytes.get(), data, record->size); }
    void refill() override { call_refill(); }
    std::unique_ptr<uint8_t[]> bytes;
};

struct copy_device_t : render_fake::fake_device_t {
    copy_device_t() : fake_device_t("copy", nullptr) {}
    void buffer_create(gfx_buffer_t* buffer) override { new copy_storage_t(buffer); }
    void buffer_destroy(gfx_buffer_t* buffer) override { delete buffer->storage; }
};

// The vertex of column c in row r of part p of segment s: segments lie along x, 10 m apart.
pnct_vertex_t part_vertex(uint32_t s, uint32_t p, uint32_t k) {
    const float x = float(s) * 10.0f + float(k % COLUMNS) * (10.0f / float(COLUMNS - 1));
    const float z = float(k / COLUMNS) * 4.0f + float(p) * 4.0f;
    return {{x, 0.0f, -z}, {0.0f, 1.0f, 0.0f}, 0xFF808080u, {x * 0.1f, z * 0.25f}};
}

// Triangle list of the strip, in part-local vertex numbers.
void strip_indices(uint16_t* out) {
    for (uint32_t c = 0; c + 1 < COLUMNS; ++c) {
        const auto a = uint16_t(c), b = uint16_t(c + 1), d = uint16_t(COLUMNS + c),
                   e = uint16_t(COLUMNS + c + 1);
        const uint16_t quad[6] = {a, d, b, b, d, e};
        memcpy(out + c * 6, quad, sizeof quad);
    }
}

uint32_t material_of(uint32_t segment, uint32_t part) {
    return part * MATERIALS_PER_PART + segment % MATERIALS_PER_PART;
}

// The engine with the memory server, the front, the queues, the copying device, a recording
// context, one drawing effect per material and the 2,000 built segments with their items.
struct world_t {
    world_t() {
        // Freed memory stays with the process, so that neither side pays the kernel's page
        // faults again for the buffers and the scratch area it makes anew in every iteration.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        reg_phase_t reg(0);
        r_generic_effects_apply(reg);
        segment_cache_classes_apply(reg);
        reg.apply_unit_type(&bench_item_u::descriptor);
        gfx_init();
        gfx_create_queues();
        gfx_set_device(&device);
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, &packets);

        for (uint32_t i = 0; i < MATERIALS; ++i) {
            effects.emplace_back(static_cast<effect_u*>(create_unit_default(&dry_u::descriptor)));
            effect_u* effect = effects.back().get();
            auto* pass =
                static_cast<effect_pass_u*>(create_unit_default(&effect_pass_u::descriptor));
            pass->effect = effect;
            pass->init(&context);
            for (effect_attribute_t input :
                 {effect_attribute_t{10, R_ATTR_POSITION}, effect_attribute_t{11, R_ATTR_NORMAL},
                  effect_attribute_t{12, R_ATTR_COLOR}, effect_attribute_t{13, R_ATTR_TEXCOORD0}})
                pass->vertex_inputs.prepend_copy(pass->vertex_inputs.count(), input);
            effect->passes.emplace_back(pass);
            effect->queue = gfx_get_queue(0);
            materials.emplace_back(create_material());
            materials.back()->drop_reference();
            material_lock_t locked(materials.back().get());
            locked.data()->effect = effect;
        }

        uint16_t indices[PART_INDICES];
        strip_indices(indices);
        const uint32_t vertex_counts[PARTS] = {PART_VERTICES, PART_VERTICES};
        const uint32_t index_counts[PARTS] = {PART_INDICES, PART_INDICES};
        for (uint32_t s = 0; s < SEGMENTS; ++s) {
            segments.push_back(std::make_unique<segment_t>(false));
            segment_t* segment = segments.back().get();
            items.emplace_back(
                static_cast<bench_item_u*>(create_unit_default(&bench_item_u::descriptor)));
            items.back()->segment = segment;
            segment->item = items.back().get();
            segment->alloc_parts(PARTS, vertex_counts, index_counts, 0);
            for (uint32_t p = 0; p < PARTS; ++p) {
                for (uint32_t k = 0; k < PART_VERTICES; ++k)
                    segment->vertex_data[p][k] = part_vertex(s, p, k);
                memcpy(segment->index_data[p], indices, sizeof indices);
                segment->part_centres[p] = {float(s) * 10.0f + 5.0f, 0.0f, -4.0f};
                segment->part_radii[p] = 8.0f;
                segment->protos[p] = segment->create_part_proto(
                    int32_t(p), materials[material_of(s, p)].get(), SEGMENT_PACKETS_DEFAULT);
            }
            segment->flags |= SEGMENT_ACTIVE;
        }
        cache = static_cast<segment_cache_u*>(create_unit_default(&segment_cache_u::descriptor));
    }

    ~world_t() {
        cache = nullptr;
        segments.clear();
        items.clear();
        materials.clear();
        effects.clear();
        unit_flush_deferred_destroy();
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, nullptr);
        gfx_free_queues();
        gfx_set_device(nullptr);
        gfx_done();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        set_default_unit_system(nullptr);
    }

    // Every item queued and inserted without a budget, buffers made and filled.
    void fill_cache() {
        for (const owner_ptr_t<bench_item_u>& item : items)
            cache->queue_item(item.get());
        cache->flush_pending();
    }
    // The cache emptied: batches freed and the segments no longer marked as cached.
    void empty_cache() {
        cache->clear();
        for (const std::unique_ptr<segment_t>& segment : segments)
            segment->flags &= ~SEGMENT_CACHED;
    }

    unit_bank_t bank;
    unit_system_t system{&bank};
    copy_device_t device;
    render_fake::fake_context_t context{&device, nullptr};
    r_packet_list_t packets;
    std::vector<owner_ptr_t<effect_u>> effects;
    std::vector<c_item_ptr_t> materials;
    std::vector<owner_ptr_t<bench_item_u>> items;
    std::vector<std::unique_ptr<segment_t>> segments;
    owner_ptr_t<segment_cache_u> cache;
};

// One static vertex buffer and one static index buffer holding every part of the world grouped
// by material, and one proto per material over its range.
struct static_world_t {
    explicit static_world_t(world_t& w) : world(w) {}
    ~static_world_t() { release(); }

    void build() {
        uint32_t vertices[MATERIALS] = {}, indices[MATERIALS] = {};
        for (uint32_t s = 0; s < SEGMENTS; ++s)
            for (uint32_t p = 0; p < PARTS; ++p) {
                vertices[material_of(s, p)] += world.segments[s]->vertex_counts[p];
                indices[material_of(s, p)] += world.segments[s]->index_counts[p];
            }
        uint32_t vertex_start[MATERIALS], index_start[MATERIALS];
        uint32_t vertex_total = 0, index_total = 0;
        for (uint32_t m = 0; m < MATERIALS; ++m) {
            vertex_start[m] = vertex_total;
            index_start[m] = index_total;
            vertex_total += vertices[m];
            index_total += indices[m];
        }
        vertex_data.resize(vertex_total);
        index_data.resize(index_total);
        uint32_t vertex_at[MATERIALS], index_at[MATERIALS];
        memcpy(vertex_at, vertex_start, sizeof vertex_at);
        memcpy(index_at, index_start, sizeof index_at);
        for (uint32_t s = 0; s < SEGMENTS; ++s) {
            const segment_t& segment = *world.segments[s];
            for (uint32_t p = 0; p < PARTS; ++p) {
                const uint32_t m = material_of(s, p);
                const uint32_t v = segment.vertex_counts[p], n = segment.index_counts[p];
                memcpy(&vertex_data[vertex_at[m]], segment.vertex_data[p],
                       v * sizeof(pnct_vertex_t));
                const auto base = uint16_t(vertex_at[m] - vertex_start[m]);
                for (uint32_t i = 0; i < n; ++i)
                    index_data[index_at[m] + i] = uint16_t(segment.index_data[p][i] + base);
                vertex_at[m] += v;
                index_at[m] += n;
            }
        }
        vertex_buffer = gfx_buffer_create(vertex_total * sizeof(pnct_vertex_t), GFX_BUFFER_VERTEX);
        index_buffer = gfx_buffer_create(index_total * sizeof(uint16_t), GFX_BUFFER_INDEX);
        vertex_buffer->storage->fill(vertex_data.data());
        index_buffer->storage->fill(index_data.data());
        for (uint32_t m = 0; m < MATERIALS; ++m) {
            r_proto_t* proto = gfx_proto_create();
            proto->set_material(world.materials[m].get());
            proto->packets = &world.packets;
            proto->add_buffer_ref(buffer_ref_t(&pnct_vertex_format, vertex_buffer, nullptr,
                                               vertices[m],
                                               vertex_start[m] * sizeof(pnct_vertex_t)));
            proto->indices.prepend_copy(0, buffer_ref_t(&index16_format, index_buffer, nullptr,
                                                        indices[m],
                                                        index_start[m] * sizeof(uint16_t)));
            protos.push_back(proto);
        }
    }

    // The protos go, and with their last references the buffers.
    void release() {
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        vertex_buffer = nullptr;
        index_buffer = nullptr;
    }

    world_t& world;
    std::vector<pnct_vertex_t> vertex_data;
    std::vector<uint16_t> index_data;
    gfx_buffer_t* vertex_buffer = nullptr;
    gfx_buffer_t* index_buffer = nullptr;
    std::vector<r_proto_t*> protos;
};

void BM_segment_cache_frame(benchmark::State& state) {
    world_t world;
    world.fill_cache();
    for (auto _ : state) {
        world.cache->update();
        world.cache->recreate_buffers();
        world.cache->refill();
        world.cache->queue_batches();
        gfx_flush_queues(&world.context);
    }
    state.counters["batches"] = world.cache->batch_count();
    state.counters["draws"] = benchmark::Counter(double(world.context.stats[R_STAT_DRAW_CALLS]),
                                                 benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * SEGMENTS);
}
BENCHMARK(BM_segment_cache_frame);

void BM_static_buffer_frame(benchmark::State& state) {
    world_t world;
    static_world_t fixed(world);
    fixed.build();
    for (auto _ : state) {
        for (r_proto_t* proto : fixed.protos)
            gfx_queue_proto(proto);
        gfx_flush_queues(&world.context);
    }
    state.counters["draws"] = benchmark::Counter(double(world.context.stats[R_STAT_DRAW_CALLS]),
                                                 benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * SEGMENTS);
}
BENCHMARK(BM_static_buffer_frame);

void BM_segment_cache_fill(benchmark::State& state) {
    world_t world;
    for (auto _ : state) {
        world.fill_cache();
        benchmark::DoNotOptimize(world.cache->first_batch()->vertex_count);
        state.PauseTiming();
        world.empty_cache();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SEGMENTS);
}
BENCHMARK(BM_segment_cache_fill)->Unit(benchmark::kMicrosecond);

void BM_static_buffer_fill(benchmark::State& state) {
    world_t world;
    static_world_t fixed(world);
    for (auto _ : state) {
        fixed.build();
        benchmark::DoNotOptimize(fixed.index_data.data());
        state.PauseTiming();
        fixed.release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SEGMENTS);
}
BENCHMARK(BM_static_buffer_fill)->Unit(benchmark::kMicrosecond);

} // namespace
