// Segment tests: the draw fixture (proto pool, queues, a recording context) with one drawable
// effect, a recording device whose buffers keep what was uploaded, a world container of two
// segment caches, map items that record what their segment tells them, and a builder that fills
// segments with numbered vertices and local triangle indices.
#pragma once

#include "kernel/sys_messages.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/r_draw_fixture.h"
#include "segment/segment.h"
#include "segment/segment_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvo {

class segment_test_item_u : public segment_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit segment_test_item_u(unit_system_t* system) : segment_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    segment_t* get_segment() override { return segment; }
    void set_segment_active(bool on) override { active_calls.push_back(on); }
    void active_update() override { ++updates; }
    void deactivate() override { ++deactivations; }
    uint32_t item_flags() const override { return flags_word; }
    uint32_t step_count() const override { return steps; }
    uint32_t terrain_step_count() const override { return terrain_steps; }
    // Masking with 1 folds any side number onto the two counts, so side 3 reads cells[1].
    uint32_t side_cells(uint32_t side) const override { return cells[side & 1]; }
    uint32_t node_count() const override { return uint32_t(nodes.size()); }
    uint32_t origin_node() const override { return origin; }
    // The node must be below node_count(); the lookup is unchecked.
    void node_terrain(uint32_t node, uint32_t& points, uint32_t& quads) const override {
        points = nodes[node].first;
        quads = nodes[node].second;
    }

    segment_t* segment = nullptr;
    std::vector<bool> active_calls;
    int updates = 0;
    int deactivations = 0;
    uint32_t flags_word = 0;
    uint32_t steps = 0;
    uint32_t terrain_steps = 0;
    uint32_t cells[2] = {1, 1};
    std::vector<std::pair<uint32_t, uint32_t>> nodes; // terrain points, quads
    uint32_t origin = 0;
};
// Holds only the end entry, so the item adds no attributes of its own. Being inline, this table
// and the descriptor can be defined in a header that several test sources include.
inline const unit_attribute_t segment_test_item_u::attributes[] = {
    {&segment_test_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t segment_test_item_u::descriptor =
    unit_describe("test_segment_item", "segment_test_item_u", &unit_create<segment_test_item_u>,
                  &segment_item_u::descriptor, segment_test_item_u::attributes);

// A world container over the fixture's caches: a removed segment leaves both.
class test_world_t : public segment_world_t {
  public:
    // Either pointer may be null: a test that destroys the main cache early clears main first, and
    // segments destroyed after that still have to leave the other cache.
    void segment_removed(segment_t* segment) override {
        if (main)
            main->remove_segment(segment);
        if (cube)
            cube->detach_segment(segment);
    }
    int32_t item_index(segment_item_u*) override { return 7; }
    segment_cache_u* main_cache() override { return main; }
    // Adds the whole list's size and the removal below subtracts it, so the total is back at zero
    // once every queued list has been removed at the size it was queued with.
    void queue_segment_sprites(array_t<sprite_item_t>& sprites) override {
        queued_sprites += int(sprites.count());
    }
    void remove_segment_sprites(array_t<sprite_item_t>& sprites) override {
        queued_sprites -= int(sprites.count());
    }
    effect_u* building_effect(uint32_t which) override { return effects[which]; }

    segment_cache_u* main = nullptr;
    segment_cache_base_u* cube = nullptr;
    int queued_sprites = 0;
    effect_u* effects[4] = {};
};

// Device storage that keeps the bytes of the last upload.
struct recording_storage_t : r_buffer_base_t {
    explicit recording_storage_t(gfx_buffer_t* owner) : r_buffer_base_t(owner) {}
    void* open() override { return nullptr; }
    void close() override {}
    // Copies record->size bytes, the whole buffer, even if the batch uses only its start; data
    // must therefore hold that many. Each fill replaces the previous bytes, and the counter lets a
    // test prove that a buffer was not filled again.
    void fill(const void* data) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        uploaded.assign(bytes, bytes + record->size);
        ++fills;
    }
    void refill() override { call_refill(); }
    std::vector<uint8_t> uploaded;
    int fills = 0;
};

struct recording_device_t : render_fake::fake_device_t {
    recording_device_t() : fake_device_t("rec", nullptr) {}
    // The new storage is not kept here: it is handed the buffer, and buffer_destroy() and
    // uploaded() reach it through buffer->storage.
    void buffer_create(gfx_buffer_t* buffer) override { new recording_storage_t(buffer); }
    void buffer_destroy(gfx_buffer_t* buffer) override { delete buffer->storage; }
};

// One part of a built segment: vertices, indices, whether it has a proto and which material.
struct part_spec_t {
    uint32_t vertices;
    uint32_t indices;
    // False leaves the part without a proto, so it is not drawn and does not count against a
    // batch's vertex limit.
    bool proto = true;
    // Index into the fixture's two materials, so 0 or 1; parts that differ here land in different
    // batches.
    int material = 0;
    float z = -10.0f; // the part's centre; negative z is in view
};

class segment_fixture : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        effect = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        ASSERT_NE(effect, nullptr);
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        // Two materials of one effect, so that parts can differ in batch key by material alone.
        materials[0] = material_of(effect);
        materials[1] = material_of(effect);
        // Each kind its own list, so that a proto of the wrong kind shows.
        segment_set_packet_list(SEGMENT_PACKETS_DEFAULT, &packets);
        for (int32_t kind = 1; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, &kind_packets[kind]);
        // Set before the caches are created, so that their buffers get recording storage, the type
        // uploaded() casts to.
        gfx_set_device(&device_rec);
        main = static_cast<segment_cache_u*>(system.create_unit(&segment_cache_u::descriptor));
        cube = static_cast<segment_cache_cube_u*>(
            system.create_unit(&segment_cache_cube_u::descriptor));
        // The world holds bare pointers beside the owning ones; a test that drops a cache early
        // must clear the matching pointer here too.
        world.main = main.get();
        world.cube = cube.get();
        segment_set_world(&world);
        gfx_stacks_reset();
        viewport_t v;
        v.left = 0.0f;
        v.right = 800.0f;
        v.top = 600.0f;
        v.bottom = 0.0f;
        v.z_near = 1.0f;
        v.z_far = 1000.0f;
        v.fov_deg = 90.0f;
        gfx_view_push(v);
    }

    // Order matters: segments go first, while the world, both caches and the items still exist, so
    // that their removal can reach the caches. The caches go before the device that made their
    // buffers, and the deferred destruction is flushed before the base fixture is taken down.
    void TearDown() override {
        segments.clear();
        main = nullptr;
        cube = nullptr;
        items.clear();
        segment_set_world(nullptr);
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, nullptr);
        gfx_set_device(nullptr);
        gfx_stacks_reset();
        for (c_item_ptr_t& m : materials)
            m = nullptr;
        unit_flush_deferred_destroy();
        draw_fixture::TearDown();
    }

    // The fixture owns the item; the returned pointer stays valid as the vector grows, because the
    // vector holds owners and not the items themselves.
    segment_test_item_u* new_item() {
        items.emplace_back(static_cast<segment_test_item_u*>(system.create_unit(&segment_test_item_u::descriptor)));
        return items.back().get();
    }

    // A segment of the parts (vertex i of a part at x = i, its triangles 0 1 2, 1 2 3 ... within
    // the part), linked to item when one is given, in the LRU list.
    segment_t* build(segment_test_item_u* item, int32_t kind, const std::vector<part_spec_t>& parts,
                     uint32_t markers = 0) {
        // Building again for the same item points it at the new segment, but the earlier one stays
        // alive in this vector until destroy_segment() or TearDown().
        segments.push_back(std::make_unique<segment_t>(true));
        segment_t* s = segments.back().get();
        s->kind = kind;
        if (item) {
            s->item = item;
            item->segment = s;
        }
        std::vector<uint32_t> v, n;
        for (const part_spec_t& p : parts) {
            v.push_back(p.vertices);
            n.push_back(p.indices);
        }
        if (!s->alloc_parts(uint32_t(parts.size()), v.data(), n.data(), markers))
            return s;
        for (uint32_t i = 0; i < s->part_count; ++i) {
            // The colour carries the vertex number within its part, so a test can recognise a
            // vertex after it was copied into a batch: colour 2 is a part's third vertex.
            for (uint32_t k = 0; k < v[i]; ++k)
                s->vertex_data[i][k] = {{float(k), float(i), parts[i].z}, {0, 1, 0}, k, {0, 0}};
            // Triangle k / 3 starts at that vertex: six indices over four vertices give 0 1 2, 1 2
            // 3. The modulo wraps longer runs inside the part (over three vertices the second
            // triangle is 1 2 0), and a part without vertices gets zeros instead of a division by
            // zero.
            for (uint32_t k = 0; k < n[i]; ++k)
                s->index_data[i][k] = uint16_t(v[i] ? (k / 3 + k % 3) % v[i] : 0);
            s->part_centres[i] = {0.0f, 0.0f, parts[i].z};
            s->part_radii[i] = 1.0f;
            if (parts[i].proto)
                s->protos[i] = s->create_part_proto(int32_t(i), materials[parts[i].material].get(),
                                                    SEGMENT_PACKETS_DEFAULT);
        }
        for (uint32_t k = 0; k < markers; ++k)
            s->markers()[k] = {{float(k), 0, 0}, {0, 1, 0}, 0, {0, 0}};
        return s;
    }

    // Erasing the owner destroys the segment; an unknown pointer is ignored. The item's own
    // pointer is not cleared here, so a test that keeps the item sets it to null itself. The
    // return is needed because erase invalidates the iterator.
    void destroy_segment(segment_t* s) {
        for (auto it = segments.begin(); it != segments.end(); ++it)
            if (it->get() == s) {
                segments.erase(it);
                return;
            }
    }

    // The protos queued this frame in every global queue.
    std::vector<r_proto_t*> queued() const {
        std::vector<r_proto_t*> out;
        for (uint32_t q = 0; q < gfx_queue_count(); ++q)
            for (r_proto_t* p : gfx_get_queue(q)->protos)
                out.push_back(p);
        return out;
    }
    // Empties the queues between two checks, so that the next queued() does not report earlier
    // protos again.
    void release_queued() {
        for (uint32_t q = 0; q < gfx_queue_count(); ++q)
            gfx_release_protos(gfx_get_queue(q));
    }

    // The indices and vertices of the batch's last fills (none before a fill).
    static std::vector<uint16_t> uploaded_indices(const segment_cache_item_t* batch) {
        return uploaded<uint16_t>(batch->index_buffer, batch->index_count);
    }
    static std::vector<pnct_vertex_t> uploaded_vertices(const segment_cache_item_t* batch) {
        return uploaded<pnct_vertex_t>(batch->vertex_buffer, batch->vertex_count);
    }
    // Reads back the first count elements of the last upload. A count of zero gives an empty
    // result even if older bytes remain in the storage.
    template <typename T>
    static std::vector<T> uploaded(const gfx_buffer_t* buffer, uint32_t count) {
        if (count == 0 || !buffer || !buffer->storage)
            return {};
        const auto* storage = static_cast<const recording_storage_t*>(buffer->storage);
        // The upload may be longer than the part in use: with 30 bytes uploaded and a count of 9
        // indices, the first 18 are copied. The minimum also covers storage that was never filled,
        // which yields nothing.
        std::vector<T> out(std::min<size_t>(count, storage->uploaded.size() / sizeof(T)));
        if (!out.empty())
            memcpy(out.data(), storage->uploaded.data(), out.size() * sizeof(T));
        return out;
    }

    effect_u* effect = nullptr;
    // Entry 0 is never registered, as the default kind uses the base fixture's list.
    r_packet_list_t kind_packets[SEGMENT_PACKET_KINDS];
    c_item_ptr_t materials[2];
    recording_device_t device_rec;
    owner_ptr_t<segment_cache_u> main;
    owner_ptr_t<segment_cache_cube_u> cube;
    test_world_t world;
    std::vector<owner_ptr_t<segment_test_item_u>> items;
    std::vector<std::unique_ptr<segment_t>> segments;
    captured_messages_t messages;
};

} // namespace kelvo
