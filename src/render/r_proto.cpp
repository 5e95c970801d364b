/*
 * Manages protos and the queues that draw them. A proto comes from the front's pool with one
 * reference, and queueing adds another, so its creator may release it before the frame is drawn.
 * gfx_get_proto_queue finds the queue through the proto's material and that material's effect.
 * gfx_flush_queues sorts each filled queue, draws it and drops its references, which empties it
 * for the next frame. The queues are one shared list, made by gfx_create_queues and freed by
 * gfx_free_queues.
 */
#include "render/r_proto.h"

#include "kernel/msg.h"
#include "render/gfx_front.h"
#include "render/r_context.h"
#include "render/r_effect.h"
#include "render/r_material.h"
#include "render/render_local.h"

#include <algorithm>
#include <new>
#include <vector>

namespace kelvo {
namespace {

array_local_t<r_queue_t*, R_QUEUES_MAX> queues;

// Gives null when the proto has no packet list, when the slot is empty or when the packet there is
// of another kind, so callers need only one test.
template <typename P>
P* packet_as(const r_proto_t* proto, uint32_t slot) {
    if (!proto->packets)
        return nullptr;
    parameter_packet_u* packet = r_packet_in_slot(*proto->packets, slot);
    return packet && packet->is_kind_of(&P::descriptor) ? static_cast<P*>(packet) : nullptr;
}

// The bias and effect of a queued proto's material, read once per flush instead of at every
// comparison; 0 and none without material data. Loaded data is read as it is; a material
// evicted since it was queued is loaded again.
void sort_values(const r_proto_t* proto, int32_t& bias, uintptr_t& effect) {
    // The lock is given the material only when the peek found no data. It ends with this function,
    // so just the two values leave it; the effect's address serves as a sort key and is not
    // followed.
    const material_t* m = material_peek(proto->material.get());
    material_lock_t locked(m ? nullptr : proto->material.get());
    if (!m)
        m = locked.data();
    bias = m ? m->queue_bias : 0;
    effect = m ? reinterpret_cast<uintptr_t>(m->effect.stored()) : 0;
}

// Queues 0 and 1: by bias, then grouped by effect and by material.
struct grouped_key_t {
    int32_t bias;
    uintptr_t effect;
    uintptr_t material;
    r_proto_t* proto;
};

// Later queues: by bias only, stable.
struct biased_key_t {
    int32_t bias;
    r_proto_t* proto;
};

// One vector per key type, kept between calls so its capacity is reused. Since it is shared, each
// sort clears it first and must be done with it before another sort of that type begins.
template <typename K>
std::vector<K>& sort_scratch() {
    static std::vector<K> keys;
    return keys;
}

// Overwrites the queue in place. The keys hold exactly one entry per queued proto, so the sizes
// match and no reference count changes.
template <typename K>
void write_back(r_queue_t* queue, const std::vector<K>& keys) {
    r_proto_t** out = queue->protos.data();
    for (const K& key : keys)
        *out++ = key.proto;
}

void sort_grouped(r_queue_t* queue) {
    std::vector<grouped_key_t>& keys = sort_scratch<grouped_key_t>();
    keys.clear();
    for (r_proto_t* proto : queue->protos) {
        grouped_key_t key = {0, 0, reinterpret_cast<uintptr_t>(proto->material.get()), proto};
        sort_values(proto, key.bias, key.effect);
        keys.push_back(key);
    }
    // Compares bias, then effect, then material. Effects and materials are compared by address,
    // which puts equal ones side by side but gives the groups no meaningful order. Protos equal in
    // all three may change places, as std::sort is not stable.
    std::sort(keys.begin(), keys.end(), [](const grouped_key_t& a, const grouped_key_t& b) {
        if (a.bias != b.bias)
            return a.bias < b.bias;
        if (a.effect != b.effect)
            return a.effect < b.effect;
        return a.material < b.material;
    });
    write_back(queue, keys);
}

void sort_stable(r_queue_t* queue) {
    std::vector<biased_key_t>& keys = sort_scratch<biased_key_t>();
    keys.clear();
    for (r_proto_t* proto : queue->protos) {
        biased_key_t key = {0, proto};
        uintptr_t effect;
        sort_values(proto, key.bias, effect);
        keys.push_back(key);
    }
    // Equal biases keep their queueing order: protos A, B and C with biases 1, 0 and 1 come out as
    // B, A, C.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const biased_key_t& a, const biased_key_t& b) { return a.bias < b.bias; });
    write_back(queue, keys);
}

} // namespace

// Inserting at index count puts the new entry at the end, so streams keep the order in which they
// were added.
bool r_proto_t::add_buffer_ref(const buffer_ref_t& ref) {
    return streams.prepend_copy(streams.count(), ref) != nullptr;
}

bool r_proto_t::append_buffer_refs(const array_t<buffer_ref_t>& refs) {
    // Room is requested before the first entry is added, so a refusal here leaves the streams as
    // they were.
    if (!streams.ensure_room(refs.count()))
        return false;
    for (const buffer_ref_t& ref : refs)
        if (!add_buffer_ref(ref))
            return false;
    return true;
}

// Render items built for the proto with its former material are released, so they are not drawn
// with the new one.
void r_proto_t::set_material(c_item_t* item) {
    material = item;
    if (render_items)
        gfx_release_render_items(this);
}

// The caller owns the one reference the new proto starts with and gives it back through
// gfx_proto_release. Null means there is no pool or it gave no node.
r_proto_t* gfx_proto_create() {
    node_pool_t* pool = gfx_front().proto_pool;
    void* node = pool ? pool->alloc() : nullptr;
    return node ? new (node) r_proto_t : nullptr;
}

// Destroys whatever the reference count says; holders of a counted reference use
// gfx_proto_release. The render items and buffer references go while the record is still alive,
// then the destructor runs and the node returns to its pool.
void gfx_proto_destroy(r_proto_t* proto) {
    if (!proto)
        return;
    proto->material.reset();
    if (proto->render_items)
        gfx_release_render_items(proto);
    buffer_refs_clear(proto->streams);
    buffer_refs_clear(proto->indices);
    proto->~r_proto_t();
    gfx_front().proto_pool->free(proto);
}

void gfx_proto_release(r_proto_t* proto) {
    if (proto && --proto->references <= 0)
        gfx_proto_destroy(proto);
}

pp_camera_u* proto_camera_packet(const r_proto_t* proto) {
    return packet_as<pp_camera_u>(proto, R_PACKET_CAMERA);
}

pp_model_u* proto_model_packet(const r_proto_t* proto) {
    return packet_as<pp_model_u>(proto, R_PACKET_MODEL);
}

pp_fog_u* proto_fog_packet(const r_proto_t* proto) {
    return packet_as<pp_fog_u>(proto, R_PACKET_FOG);
}

r_queue_t* gfx_get_proto_queue(r_proto_t* proto) {
    if (!proto) {
        msg_error("[gfx] Attempt to queue NULL proto.");
        return nullptr;
    }
    const char* reason = nullptr;
    r_queue_t* queue = nullptr;
    {
        // Loaded material data is read as it is (nothing allocates here); other data is loaded.
        c_item_t* item = proto->material.get();
        const material_t* m = material_peek(item);
        material_lock_t locked(m ? nullptr : item);
        if (m)
            item->lru_touch();
        else
            m = locked.data();
        effect_u* effect = m ? m->effect.get() : nullptr;
        if (!m)
            reason = "[gfx] The proto misses material.";
        else if (!proto->packets)
            reason = "[gfx] The proto misses parameter packets.";
        else if (!effect)
            reason = "[gfx] The proto has no effect assigned.";
        else if (!(queue = effect->queue)) {
            // Without passes no path is active for the effect: nothing to draw, nothing wrong.
            if (effect->passes.empty())
                return nullptr;
            reason = "[gfx] The proto has effect without a rendering queue.";
        }
    }
    if (reason) {
        // The flag limits the log to one message per proto, although a broken proto may be queued
        // every frame. It does not block the proto: each call tests again, so one that has been
        // completed gets its queue.
        if (!(proto->flags & R_PROTO_FAILED)) {
            msg_error("%s", reason);
            proto->flags |= R_PROTO_FAILED;
        }
        return nullptr;
    }
    return queue;
}

void gfx_queue_proto(r_proto_t* proto) {
    if (r_queue_t* queue = gfx_get_proto_queue(proto))
        gfx_queue_proto_in(proto, queue);
}

void gfx_queue_proto_in(r_proto_t* proto, r_queue_t* queue) {
    // The reference is taken only after the append succeeded; otherwise the flush would never give
    // it back.
    if (!queue->protos.prepend_copy(queue->protos.count(), proto))
        return;
    ++proto->references;
    proto->flags |= R_PROTO_QUEUED;
}

void gfx_release_protos(r_queue_t* queue) {
    for (r_proto_t* proto : queue->protos) {
        // The flag is cleared before the release, because the release may destroy the proto.
        proto->flags &= ~R_PROTO_QUEUED;
        gfx_proto_release(proto);
    }
    queue->protos.clear();
}

bool gfx_create_queues() {
    // Existing queues are freed first, so calling this again starts the indices from 0 instead of
    // adding more queues.
    gfx_free_queues();
    for (uint32_t i = 0; i < R_QUEUES_GLOBAL; ++i)
        queues.prepend_copy(queues.count(), new r_queue_t);
    return true;
}

void gfx_free_queues() {
    for (r_queue_t* queue : queues) {
        gfx_release_protos(queue);
        delete queue;
    }
    queues.clear();
}

// The index must be below gfx_queue_count.
r_queue_t* gfx_get_queue(uint32_t index) {
    return queues[index];
}

uint32_t gfx_queue_count() {
    return queues.count();
}

void gfx_flush_queues(r_context_t* context) {
    for (uint32_t i = 0; i < queues.count(); ++i) {
        r_queue_t* queue = queues[i];
        if (!queue || queue->protos.count() == 0)
            continue;
        // Queues 0 and 1 may reorder protos of equal bias to group their effects and materials; in
        // later queues the queueing order counts.
        if (i < 2)
            sort_grouped(queue);
        else
            sort_stable(queue);
        // Drawing has to come before the release, which may destroy protos whose last reference is
        // the queue's.
        context->draw_render_items(queue);
        gfx_release_protos(queue);
    }
    context->vertex_stream(nullptr);
    context->index_stream(nullptr);
}

} // namespace kelvo
