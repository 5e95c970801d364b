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

template <typename P>
P* packet_as(const r_proto_t* proto, uint32_t slot) {
    if (!proto->packets)
        return nullptr;
    parameter_packet_u* packet = r_packet_in_slot(*proto->packets, slot);
    return packet && packet->is_kind_of(&P::descriptor) ? static_cast<P*>(packet) : nullptr;
}

// The sort record of one queued proto: read once per flush instead of locking the material
// at every comparison.
struct sort_key_t {
    int32_t bias;
    uintptr_t effect;
    uintptr_t material;
    r_proto_t* proto;
};

std::vector<sort_key_t>& sort_scratch() {
    static std::vector<sort_key_t> keys;
    return keys;
}

void sort_queue(r_queue_t* queue, bool grouped) {
    std::vector<sort_key_t>& keys = sort_scratch();
    keys.clear();
    keys.reserve(queue->protos.count());
    for (r_proto_t* proto : queue->protos) {
        sort_key_t key = {0, 0, reinterpret_cast<uintptr_t>(proto->material.get()), proto};
        material_lock_t locked(proto->material.get());
        if (const material_t* m = locked.data()) {
            key.bias = m->queue_bias;
            key.effect = reinterpret_cast<uintptr_t>(m->effect.stored());
        }
        keys.push_back(key);
    }
    if (grouped)
        std::sort(keys.begin(), keys.end(), [](const sort_key_t& a, const sort_key_t& b) {
            if (a.bias != b.bias)
                return a.bias < b.bias;
            if (a.material == b.material)
                return false;
            if (a.effect != b.effect)
                return a.effect < b.effect;
            return a.material < b.material;
        });
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [](const sort_key_t& a, const sort_key_t& b) { return a.bias < b.bias; });
    for (uint32_t i = 0; i < keys.size(); ++i)
        queue->protos[i] = keys[i].proto;
}

} // namespace

bool r_proto_t::add_buffer_ref(const buffer_ref_t& ref) {
    return streams.prepend_copy(streams.count(), ref) != nullptr;
}

bool r_proto_t::append_buffer_refs(const array_t<buffer_ref_t>& refs) {
    if (!streams.ensure_room(refs.count()))
        return false;
    for (const buffer_ref_t& ref : refs)
        if (!add_buffer_ref(ref))
            return false;
    return true;
}

void r_proto_t::set_material(c_item_t* item) {
    material = item;
    if (render_items)
        gfx_release_render_items(this);
}

r_proto_t* gfx_proto_create() {
    node_pool_t* pool = gfx_front().proto_pool;
    void* node = pool ? pool->alloc() : nullptr;
    return node ? new (node) r_proto_t : nullptr;
}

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
        material_lock_t locked(proto->material.get());
        const material_t* m = locked.data();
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
    if (!queue->protos.prepend_copy(queue->protos.count(), proto))
        return;
    ++proto->references;
    proto->flags |= R_PROTO_QUEUED;
}

void gfx_release_protos(r_queue_t* queue) {
    for (r_proto_t* proto : queue->protos) {
        proto->flags &= ~R_PROTO_QUEUED;
        gfx_proto_release(proto);
    }
    queue->protos.clear();
}

bool gfx_create_queues() {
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
        sort_queue(queue, i < 2);
        context->draw_render_items(queue);
        gfx_release_protos(queue);
    }
    context->vertex_stream(nullptr);
    context->index_stream(nullptr);
}

} // namespace kelvo
