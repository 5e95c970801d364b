// The segment caches: the drawable parts of many segments that share a material and a packet
// list merged into one batch with one dynamic vertex buffer, one dynamic 16-bit index buffer and
// one proto.
//
// The main cache (`segment_cache_u`) takes every built item through a pending list and inserts
// at most 2 items and refills at most 4 pending batches per frame; its index buffers hold the
// parts of active segments only, so switching a segment on or off costs one index refill. The
// near-field cache (`segment_cache_cube_u`) is rebuilt from the segments near the player for the
// reflection cube pass: entries age out after three passes without a touch, and its index
// buffers are refilled per cube face with the parts inside that face's view.
//
// Batches are limited to 65,535 vertices so that 16-bit indices reach every vertex. Fills
// assemble their data in one scratch area shared by all caches, which only grows (32 KB steps).
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/hash/string_ptr_map.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_param_packet.h"
#include "segment/segment.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct gfx_buffer_t;
struct r_proto_t;
struct reg_phase_t;

inline constexpr uint32_t SEGMENT_CACHE_BATCH_VERTICES = 65535;
inline constexpr uint32_t SEGMENT_CACHE_BATCHES_PER_FRAME = 4;
inline constexpr uint32_t SEGMENT_CACHE_ITEMS_PER_FRAME = 2;
// A near-field entry whose age passes this is removed.
inline constexpr uint32_t SEGMENT_CACHE_MAX_AGE = 2;
inline constexpr uint32_t SEGMENT_CACHE_SCRATCH_STEP = 32768;

// One part of one item in a batch.
struct item_info_t {
    link_ptr_t<segment_item_u> item;
    uint32_t part = 0;
    uint32_t age = 0;
    uint8_t visible = 0;
};

// What parts share a batch by: the material item and the packet list of their protos.
struct segment_cache_key_t {
    c_item_t* material;
    r_packet_list_t* packets;
};

// A batch.
struct segment_cache_item_t {
    segment_cache_item_t() = default;
    segment_cache_item_t(const segment_cache_item_t&) = delete;
    segment_cache_item_t& operator=(const segment_cache_item_t&) = delete;
    // Releases the proto, which releases the buffers.
    ~segment_cache_item_t();

    // Appends the entry {item, part, age 0, invisible} and adds the part's bytes; dirty.
    bool add_part(segment_item_u* item, const segment_t* segment, uint32_t part);
    // Removes the entry of (item, part) and subtracts the part's bytes; dirty.
    void remove_part(segment_item_u* item, const segment_t* segment, uint32_t part);
    // The entry's age becomes 0; false when there is none.
    bool touch_part(segment_item_u* item, uint32_t part);
    // New buffers of the current byte totals bound to the proto's streams (the old ones go).
    bool create_vertex_buffer();
    bool create_index_buffer(bool culling);
    // The fill operations the buffers call when invalidated.
    void fill_vertices();
    void fill_indices();
    void fill_indices_culled();

    segment_cache_item_t* next = nullptr;
    segment_cache_item_t* prev = nullptr;
    array_dyn_t<item_info_t> entries;
    r_proto_t* proto = nullptr;
    gfx_buffer_t* vertex_buffer = nullptr; // held by the proto's vertex stream
    gfx_buffer_t* index_buffer = nullptr;  // held by the proto's index stream
    int32_t vertex_bytes = 0;
    int32_t index_bytes = 0;
    uint8_t dirty = 0;
    uint8_t cull = 0;
    uint32_t vertex_count = 0; // written by the last vertex fill
    uint32_t index_count = 0;  // written by the last index fill
    segment_cache_key_t key = {};
    // What the proto's streams report: no client pointer and the counts above.
    r_draw_pair_t vertex_source = {nullptr, 0};
    r_draw_pair_t index_source = {nullptr, 0};
};

// Invalidates a buffer: its fill runs at once (through the device storage when there is one).
void segment_cache_invalidate(gfx_buffer_t* buffer);

// The shared scratch area: at least n bytes, or null when they cannot be had. Grows in 32 KB
// steps and never shrinks; segment_cache_scratch_free releases it.
uint8_t* segment_cache_scratch(size_t n);
size_t segment_cache_scratch_capacity();
void segment_cache_scratch_free();

// "segment_cache_base": the batch table and list, and the near-field operations.
class segment_cache_base_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit segment_cache_base_u(unit_system_t* system) : unit_t(system) {}
    ~segment_cache_base_u() override;
    const unit_descriptor_t* get_descriptor() const override;
    // Clears the cache, then as the base.
    void destroy() override;

    // The batch of the proto's key, or null.
    segment_cache_item_t* find_batch(const r_proto_t* proto) const;
    // A new batch of the proto's material and packet list, appended to the list and entered in
    // the table; null when it cannot be made.
    segment_cache_item_t* create_batch(const r_proto_t* proto);
    // Removes the key, unlinks and destroys the batch.
    virtual void free_batch(segment_cache_item_t* batch);
    // Destroys every batch and frees the scratch area.
    virtual void clear();

    // Queues the proto of every batch with indices, in list order.
    void queue_batches();

    // Near field: marks the segment's drawable parts fresh and adds the others, none with a
    // warning when the new parts of one key would pass 65,535 vertices in their batch.
    void touch_item(segment_t* segment);
    // Removes every entry of the item; the batch is rebuilt or freed by the next pass.
    void detach_item(segment_item_u* item);
    // The same for the item of a segment being destroyed, alive or not.
    void detach_segment(segment_t* segment);
    // Ages every entry, drops the stale ones and rebuilds or frees the batches that changed.
    void age_and_rebuild();
    // Refills every batch's indices with the parts inside the current view.
    void cull();

    uint32_t batch_count() const { return table.count(); }
    segment_cache_item_t* first_batch() const { return head; }

  protected:
    // Removes the entries of the segment's drawable parts stored for item.
    void detach_parts(segment_t* segment, segment_item_u* item);

    string_ptr_map_t table;
    segment_cache_item_t* head = nullptr;
    segment_cache_item_t* tail = nullptr;
};

// "segment_cache": the main cache.
class segment_cache_u : public segment_cache_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit segment_cache_u(unit_system_t* system) : segment_cache_base_u(system) {}
    ~segment_cache_u() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Appends the item to the pending list unless it is null or already there.
    void queue_item(segment_item_u* item);
    // The budgeted per-frame step: at most 4 pending batches and 2 pending items.
    void update();
    // The same without a budget, then recreate_buffers and refill.
    void flush_pending();
    // Takes the item out (the item is removed).
    void remove_item(segment_item_u* item);
    // Takes the segment's item out, alive or not (the segment is destroyed).
    void remove_segment(segment_t* segment);
    // The item's segment was switched on or off: its batches get new indices.
    void refresh_item(segment_item_u* item);
    // The item's vertices were rewritten in place: its batches get new vertices and indices.
    void refresh_item_geometry(segment_item_u* item);
    // Inserts the item's drawable parts; nothing, with a warning, when the parts of one key
    // would pass 65,535 vertices in their batch.
    void insert_item(segment_item_u* item);
    void recreate_buffers();
    void refill();

    void free_batch(segment_cache_item_t* batch) override;
    void clear() override;

    array_dyn_t<link_ptr_t<segment_item_u>> pending_items;
    array_dyn_t<segment_cache_item_t*> pending_batches;
    array_dyn_t<segment_cache_item_t*> rebuild_list;
    array_dyn_t<segment_cache_item_t*> vertex_refill_list;
    array_dyn_t<segment_cache_item_t*> index_refill_list;

  private:
    void take_pending(uint32_t batch_budget, uint32_t item_budget);
    // Takes item out of the pending list, or the segment's parts stored for it out of their
    // batches.
    void remove_parts(segment_t* segment, segment_item_u* item);
};

// "segment_cache_cube": the near-field cache.
class segment_cache_cube_u : public segment_cache_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit segment_cache_cube_u(unit_system_t* system) : segment_cache_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
};

// Registers (phase 0) or unregisters (phase 1) the three cache classes.
bool segment_cache_classes_apply(reg_phase_t& reg);

} // namespace kelvo
