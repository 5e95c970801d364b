#include "render/draw/r_proto.h"

#include "kernel/msg.h"
#include "kernel/sys/frame_parts.h"
#include "render/draw/r_effect.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_front.h"
#include "render/front/r_context.h"
#include "render/front/render_local.h"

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

// What the sorts read of one material: its bias and effect, and for queues 0 and 1 its place
// in the grouped order.
struct material_entry_t {
    c_item_t* item;
    int32_t bias;
    uintptr_t effect;
    uint32_t rank;
    bool material; // the item was found to be a material item with its data loaded
};

// The bias and effect of a material item, read once per flush and material instead of at every
// comparison; 0 and none without material data. Loaded data is read as it is; a material
// evicted since it was queued is loaded again.
material_entry_t read_material(c_item_t* item) {
    material_entry_t entry = {item, 0, 0, 0, false};
    const material_t* m = material_peek(item);
    entry.material = m != nullptr;
    material_lock_t locked(m ? nullptr : item);
    if (!m)
        m = locked.data();
    if (m) {
        entry.bias = m->queue_bias;
        entry.effect = reinterpret_cast<uintptr_t>(m->effect.stored());
    }
    return entry;
}

// The sort of one queue. The materials are found through a small open-addressing table on the
// item pointer, so each one's bias and effect are read once per flush; the buffers are kept from
// flush to flush.
class queue_sorter_t {
  public:
    void sort(r_queue_t* queue, bool grouped) {
        const uint32_t n = queue->protos.count();
        r_proto_t** protos = queue->protos.data();
        begin(n);
        for (uint32_t i = 0; i < n; ++i)
            keys[i] = uint64_t(entry_of(protos[i]->material.get())) << 32 | i;
        std::copy(protos, protos + n, queued.begin());
        if (grouped) {
            // Keys: the material's place in the grouped order, then the queueing position.
            rank_grouped();
            for (uint32_t i = 0; i < n; ++i)
                keys[i] = uint64_t(entries[keys[i] >> 32].rank) << 32 | uint32_t(keys[i]);
            std::sort(keys.begin(), keys.begin() + n);
            for (uint32_t i = 0; i < n; ++i) {
                protos[i] = queued[uint32_t(keys[i])];
                drawn[i] = order[keys[i] >> 32];
            }
        } else {
            // Stable by bias: each proto goes after every proto of a lower bias and the earlier
            // ones of its own (a counting sort over the distinct biases).
            const uint32_t biases = rank_biases();
            starts.assign(biases + 1, 0u);
            for (uint32_t i = 0; i < n; ++i)
                ++starts[entries[keys[i] >> 32].rank + 1];
            for (uint32_t r = 1; r <= biases; ++r)
                starts[r] += starts[r - 1];
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t entry = uint32_t(keys[i] >> 32);
                const uint32_t place = starts[entries[entry].rank]++;
                protos[place] = queued[i];
                drawn[place] = entry;
            }
        }
        draw_queue = queue;
        draw_count = n;
        draw_next = 0;
    }

    // Whether proto, drawn next in the sorted queue, has as its material the item the sort
    // found to be a loaded material: its type is then not looked up again for the draw.
    bool material_known(const r_proto_t* proto, const c_item_t* item) {
        // The queue is read again for each proto: a draw may add to it.
        if (!draw_queue || draw_next >= draw_count || draw_next >= draw_queue->protos.count() ||
            draw_queue->protos[draw_next] != proto)
            return false;
        const material_entry_t& entry = entries[drawn[draw_next++]];
        return entry.material && entry.item == item;
    }

    // The queue's draw is over.
    void end_draw() {
        draw_queue = nullptr;
        draw_count = draw_next = 0;
    }

  private:
    void begin(uint32_t n) {
        if (keys.size() < n) {
            keys.resize(n);
            queued.resize(n);
            drawn.resize(n);
        }
        entries.clear();
        if (slots.empty())
            slots.resize(256);
        else
            std::fill(slots.begin(), slots.end(), 0u);
    }

    static size_t hash(const c_item_t* item) {
        return size_t((reinterpret_cast<uintptr_t>(item) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    }

    // The entry index of item, read and added the first time the item is seen.
    uint32_t entry_of(c_item_t* item) {
        const size_t mask = slots.size() - 1;
        size_t s = hash(item) & mask;
        for (; slots[s]; s = (s + 1) & mask)
            if (entries[slots[s] - 1].item == item)
                return slots[s] - 1;
        entries.push_back(read_material(item));
        slots[s] = uint32_t(entries.size());
        if (entries.size() * 2 > slots.size())
            grow();
        return uint32_t(entries.size() - 1);
    }

    void grow() {
        slots.assign(slots.size() * 2, 0u);
        const size_t mask = slots.size() - 1;
        for (uint32_t e = 0; e < entries.size(); ++e) {
            size_t s = hash(entries[e].item) & mask;
            while (slots[s])
                s = (s + 1) & mask;
            slots[s] = e + 1;
        }
    }

    // Queues 0 and 1: by bias, then grouped by effect and by material.
    void rank_grouped() {
        order.resize(entries.size());
        for (uint32_t e = 0; e < entries.size(); ++e)
            order[e] = e;
        std::sort(order.begin(), order.end(), [this](uint32_t x, uint32_t y) {
            const material_entry_t& a = entries[x];
            const material_entry_t& b = entries[y];
            if (a.bias != b.bias)
                return a.bias < b.bias;
            if (a.effect != b.effect)
                return a.effect < b.effect;
            return a.item < b.item;
        });
        for (uint32_t r = 0; r < order.size(); ++r)
            entries[order[r]].rank = r;
    }

    // Later queues: materials of equal biases share a rank, ranks ascend with the bias; the
    // number of distinct biases.
    uint32_t rank_biases() {
        order.resize(entries.size());
        for (uint32_t e = 0; e < entries.size(); ++e)
            order[e] = e;
        std::sort(order.begin(), order.end(),
                  [this](uint32_t x, uint32_t y) { return entries[x].bias < entries[y].bias; });
        uint32_t rank = 0;
        for (uint32_t r = 0; r < order.size(); ++r) {
            if (r > 0 && entries[order[r]].bias != entries[order[r - 1]].bias)
                ++rank;
            entries[order[r]].rank = rank;
        }
        return order.empty() ? 0 : rank + 1;
    }

    std::vector<uint32_t> slots; // entry index + 1; 0 for a free slot
    std::vector<material_entry_t> entries;
    std::vector<uint32_t> order;
    std::vector<uint64_t> keys;
    std::vector<r_proto_t*> queued;
    std::vector<uint32_t> starts; // per bias rank, the next place of its protos
    std::vector<uint32_t> drawn;  // per sorted place, the entry of its proto's material
    // The sorted queue being drawn, and the place of the proto drawn next.
    const r_queue_t* draw_queue = nullptr;
    uint32_t draw_count = 0;
    uint32_t draw_next = 0;
};

queue_sorter_t sorter;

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

namespace {

// The queue of an effect with material m (null without data), or null with the reason the proto
// cannot be queued; null without a reason for an effect without passes (no active path).
r_queue_t* material_queue(const r_proto_t* proto, const material_t* m, const char*& reason) {
    effect_u* effect = m ? m->effect.get() : nullptr;
    if (!m)
        reason = "[gfx] The proto misses material.";
    else if (!proto->packets)
        reason = "[gfx] The proto misses parameter packets.";
    else if (!effect)
        reason = "[gfx] The proto has no effect assigned.";
    else if (effect->queue)
        return effect->queue;
    else if (!effect->passes.empty())
        reason = "[gfx] The proto has effect without a rendering queue.";
    return nullptr;
}

} // namespace

r_queue_t* gfx_get_proto_queue(r_proto_t* proto) {
    if (!proto) {
        msg_error("[gfx] Attempt to queue NULL proto.");
        return nullptr;
    }
    const char* reason = nullptr;
    r_queue_t* queue;
    // Loaded material data is read as it is (nothing allocates here); other data is loaded.
    c_item_t* item = proto->material.get();
    if (const material_t* m = material_peek(item)) {
        // The LRU's tail is already where a touch would put it: runs of protos sharing a
        // material touch it once.
        if ((item->flags & C_ITEM_IN_LRU) && item->lru_next)
            item->lru_touch();
        queue = material_queue(proto, m, reason);
    } else {
        material_lock_t locked(item);
        queue = material_queue(proto, locked.data(), reason);
    }
    if (reason && !(proto->flags & R_PROTO_FAILED)) {
        msg_error("%s", reason);
        proto->flags |= R_PROTO_FAILED;
    }
    return queue;
}

void gfx_queue_proto(r_proto_t* proto) {
    if (r_queue_t* queue = gfx_get_proto_queue(proto))
        gfx_queue_proto_in(proto, queue);
}

void gfx_queue_proto_in(r_proto_t* proto, r_queue_t* queue) {
    if (!queue->protos.push(proto))
        return;
    ++proto->references;
    proto->flags |= R_PROTO_QUEUED;
}

bool gfx_draw_proto_passes(r_context_t* context, r_proto_t* proto, const r_proto_t* held) {
    // Loaded material data is read as it is; other data is loaded (and held) for the draw.
    c_item_t* item = proto->material.get();
    const bool setup_held = held && held->material.get() == item && held->packets == proto->packets;
    const material_t* m = sorter.material_known(proto, item) && item->holds_data()
                              ? static_cast<const material_t*>(item->data)
                              : material_peek(item);
    if (m) {
        const effect_u* effect = m->effect.get();
        if (effect)
            effect->draw_passes(context, proto, setup_held);
        return effect != nullptr;
    }
    material_lock_t locked(item);
    const material_t* loaded = locked.data();
    const effect_u* effect = loaded ? loaded->effect.get() : nullptr;
    if (effect)
        effect->draw_passes(context, proto, setup_held);
    return effect != nullptr;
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
    const frame_part_scope_t part(FRAME_PART_RENDER);
    for (uint32_t i = 0; i < queues.count(); ++i) {
        r_queue_t* queue = queues[i];
        if (!queue || queue->protos.count() == 0)
            continue;
        sorter.sort(queue, i < 2);
        context->draw_render_items(queue);
        sorter.end_draw();
        gfx_release_protos(queue);
    }
    context->vertex_stream(nullptr);
    context->index_stream(nullptr);
}

} // namespace kelvo
