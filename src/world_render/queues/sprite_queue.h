// The sprite queue: a dynamic batch of small quads (flares, vegetation sprites, tree leaves)
// rebuilt on the processor every frame into vertex and index arrays in client memory that only
// grow. Its protos read the arrays at draw time.
//
// Indices are 16-bit, so one draw addresses at most 65,535 vertices: a queue whose geometry
// passes that is drawn in several batches, each a proto of its own over a consecutive run of the
// arrays with indices local to the run. Geometry is appended whole (one model copy at a time), so
// a run never splits a copy; a copy larger than one batch is refused with one warning.
#pragma once

#include "k3core/collections/arrays.h"
#include "segment/segment.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct r_proto_t;

// Vertices one batch of a queue addresses at most.
inline constexpr uint32_t SPRITE_BATCH_VERTICES_MAX = 65535;

struct sprite_queue_t {
    // One draw of the queue: its proto and where its run starts.
    struct batch_t {
        r_proto_t* proto = nullptr;
        uint32_t first_vertex = 0;
        uint32_t first_index = 0;
    };

    // A proto from the render core's pool with the material (one reference), a 36-byte vertex
    // stream and a 16-bit index stream over the arrays; empty arrays, all counts 0. Without a
    // proto the queue draws nothing.
    explicit sprite_queue_t(c_item_t* material);
    // Releases every proto and frees both arrays.
    ~sprite_queue_t();
    sprite_queue_t(const sprite_queue_t&) = delete;
    sprite_queue_t& operator=(const sprite_queue_t&) = delete;

    // The packet list of every batch's proto.
    void set_packets(r_packet_list_t* list);
    // The material item of the proto; null without one.
    c_item_t* material() const;
    // Grows each array to its needed count when smaller (never shrinks), then sets the used
    // counts to 0 and starts the first batch.
    void reset();
    // Room for a copy of vertex_count vertices and index_count indices: the copy's first vertex
    // and first index in the arrays, and base, the number its indices are raised by. Starts a new
    // batch when the copy would take the current one past 65,535 vertices. Null (nothing used)
    // when the arrays lack the room, or, with one warning per queue, when the copy alone is
    // larger than a batch or no proto can be had for a new batch.
    pnct_vertex_t* append(uint32_t vertex_count, uint32_t index_count, uint16_t*& indices_out,
                          uint16_t& base);
    // Queues the proto of every batch that has vertices and indices.
    void queue_protos();
    // The vertex and index runs of batch b.
    uint32_t batch_vertices(uint32_t b) const;
    uint32_t batch_indices(uint32_t b) const;
    uint32_t batch_count() const { return batches_used; }

    r_proto_t* proto = nullptr; // the first batch's
    array_dyn_t<pnct_vertex_t> vertices;
    array_dyn_t<uint16_t> indices;
    uint32_t vertices_needed = 0;
    uint32_t indices_needed = 0;
    uint32_t vertices_used = 0;
    uint32_t indices_used = 0;
    uint32_t users = 0; // sprites that refer to the queue

    // The batches made so far (kept across frames) and those of this frame.
    array_dyn_t<batch_t> batches;
    uint32_t batches_used = 0;
    bool warned = false;

  private:
    r_proto_t* make_proto(c_item_t* material, r_packet_list_t* packets);
};

} // namespace kelvo
