/*
 * Packs small pieces of geometry into shared vertex and index arrays and draws them with as few
 * protos as 16-bit indices allow. A frame runs in a fixed order: the caller raises the needed
 * counts, reset grows the arrays and rewinds them, append hands out room, and queue_protos submits
 * the batches. A batch stores just where its run starts; its length follows from the next batch's
 * start or the used counts. The protos hold a pointer to the queue and a batch number, so the
 * queue's arrays and used counts must stay as they are until the draw has read them.
 */
#include "world_render/queues/sprite_queue.h"

#include "kernel/msg.h"
#include "render/draw/r_proto.h"

namespace kelvo {

namespace {

// The data sources of the batch protos: the reference's data is the queue, its reserved word the
// batch; both are read at draw time, after the arrays may have grown. A batch not in use this
// frame reads nothing.
const sprite_queue_t* used_batch_queue(const buffer_ref_t& ref) {
    const auto* queue = static_cast<const sprite_queue_t*>(ref.data);
    // The batch number is tested against the batches of this frame, not those ever made, because a
    // proto kept from a busier frame has a stale start.
    return queue && ref.reserved < queue->batches_used ? queue : nullptr;
}
r_data_span_t batch_vertex_accessor(const buffer_ref_t& ref) {
    const sprite_queue_t* queue = used_batch_queue(ref);
    if (!queue)
        return {0, 0};
    const pnct_vertex_t* start = queue->vertices.data() + queue->batches[ref.reserved].first_vertex;
    return {reinterpret_cast<uintptr_t>(start), queue->batch_vertices(ref.reserved)};
}
r_data_span_t batch_index_accessor(const buffer_ref_t& ref) {
    const sprite_queue_t* queue = used_batch_queue(ref);
    if (!queue)
        return {0, 0};
    const uint16_t* start = queue->indices.data() + queue->batches[ref.reserved].first_index;
    return {reinterpret_cast<uintptr_t>(start), queue->batch_indices(ref.reserved)};
}

// The segments' layouts, read through the batch accessors.
const r_vertex_format_t batch_vertex_format = {pnct_vertex_format.stride,
                                               pnct_vertex_format.element_count,
                                               pnct_vertex_format.elements, &batch_vertex_accessor};
const r_vertex_format_t batch_index_format = {index16_format.stride, index16_format.element_count,
                                              index16_format.elements, &batch_index_accessor};

} // namespace

// The first batch is entered here but stays unused until reset sets batches_used to 1, so append
// returns null before the first reset.
sprite_queue_t::sprite_queue_t(c_item_t* material) {
    proto = make_proto(material, nullptr);
    if (proto && !batches.prepend_copy(0, batch_t{proto, 0, 0})) {
        gfx_proto_release(proto);
        proto = nullptr;
    }
}

sprite_queue_t::~sprite_queue_t() {
    for (batch_t& batch : batches)
        gfx_proto_release(batch.proto);
    batches.clear();
    // This is a second pointer to the first batch's proto, which the loop has already released, so
    // it is just cleared.
    proto = nullptr;
}

// The new proto is bound to batch number batches.count(), so the caller must add it at the end of
// batches before making another. It also keeps the address of this queue, which is why the queue
// cannot be copied. On failure the proto is released and null returned.
r_proto_t* sprite_queue_t::make_proto(c_item_t* material, r_packet_list_t* packets) {
    r_proto_t* made = gfx_proto_create();
    if (!made)
        return nullptr;
    made->set_material(material);
    made->packets = packets;
    buffer_ref_t vertex_ref(&batch_vertex_format, nullptr, this, 0xFFFFFFFF);
    vertex_ref.reserved = batches.count();
    buffer_ref_t index_ref(&batch_index_format, nullptr, this, 0xFFFFFFFF);
    index_ref.reserved = batches.count();
    if (!made->add_buffer_ref(vertex_ref) ||
        !made->indices.prepend_copy(made->indices.count(), index_ref)) {
        gfx_proto_release(made);
        return nullptr;
    }
    made->primitive = PRIM_TRIANGLES;
    return made;
}

void sprite_queue_t::set_packets(r_packet_list_t* list) {
    // Batches made later copy the list from the first proto, so the setting carries over to them.
    for (batch_t& batch : batches)
        batch.proto->packets = list;
}

c_item_t* sprite_queue_t::material() const {
    return proto ? proto->material.get() : nullptr;
}

// A failed resize is not fatal: append checks against the real array sizes and turns away what
// does not fit.
void sprite_queue_t::reset() {
    if (vertices.count() < vertices_needed && !vertices.resize(vertices_needed))
        msg_warning("[world] Sprite queue: no room for %u vertices.", vertices_needed);
    if (indices.count() < indices_needed && !indices.resize(indices_needed))
        msg_warning("[world] Sprite queue: no room for %u indices.", indices_needed);
    vertices_used = 0;
    indices_used = 0;
    batches_used = proto ? 1 : 0;
}

pnct_vertex_t* sprite_queue_t::append(uint32_t vertex_count, uint32_t index_count,
                                      uint16_t*& indices_out, uint16_t& base) {
    if (batches_used == 0)
        return nullptr;
    if (vertex_count > SPRITE_BATCH_VERTICES_MAX) {
        if (!warned)
            msg_warning("[world] A sprite of %u vertices is more than one draw addresses; it is "
                        "not drawn.",
                        vertex_count);
        warned = true;
        return nullptr;
    }
    // The sums are taken in 64 bits so that a large count cannot wrap round and pass the test.
    if (uint64_t(vertices_used) + vertex_count > vertices.count() ||
        uint64_t(indices_used) + index_count > indices.count())
        return nullptr;
    // A run of 65,000 vertices still takes a copy of 535, which makes exactly 65,535, but a copy
    // of 600 starts a new batch.
    if (vertices_used - batches[batches_used - 1].first_vertex + vertex_count >
        SPRITE_BATCH_VERTICES_MAX) {
        // Batches outlive the frame, so a proto is made just when this frame needs more of them
        // than any frame before.
        if (batches_used == batches.count()) {
            r_proto_t* made = make_proto(proto->material.get(), proto->packets);
            if (!made || !batches.prepend_copy(batches.count(), batch_t{made})) {
                if (made)
                    gfx_proto_release(made);
                if (!warned)
                    msg_warning("[world] Sprite queue: no proto for another draw; the rest of "
                                "the queue is not drawn.");
                warned = true;
                return nullptr;
            }
        }
        // The new run starts at the current ends of both arrays, which also closes the previous
        // run.
        batch_t& next = batches[batches_used++];
        next.first_vertex = vertices_used;
        next.first_index = indices_used;
    }
    // Indices count from the start of the run, not of the array: with a run starting at 65,000 and
    // 65,600 vertices used, base is 600. The batch limit keeps it within 16 bits.
    base = uint16_t(vertices_used - batches[batches_used - 1].first_vertex);
    pnct_vertex_t* out = vertices.data() + vertices_used;
    indices_out = indices.data() + indices_used;
    vertices_used += vertex_count;
    indices_used += index_count;
    return out;
}

// With runs starting at 0 and 65,000 and 65,600 vertices used, batch 0 has 65,000 vertices and
// batch 1 has 600.
uint32_t sprite_queue_t::batch_vertices(uint32_t b) const {
    const uint32_t end = b + 1 < batches_used ? batches[b + 1].first_vertex : vertices_used;
    return end - batches[b].first_vertex;
}

uint32_t sprite_queue_t::batch_indices(uint32_t b) const {
    const uint32_t end = b + 1 < batches_used ? batches[b + 1].first_index : indices_used;
    return end - batches[b].first_index;
}

// The first batch is in use after a reset even if nothing was appended, so empty batches have to
// be skipped here.
void sprite_queue_t::queue_protos() {
    for (uint32_t b = 0; b < batches_used; ++b)
        if (batch_vertices(b) && batch_indices(b))
            gfx_queue_proto(batches[b].proto);
}

} // namespace kelvo
