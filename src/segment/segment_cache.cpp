/*
 * Merges the geometry of many segments into shared batches, so that parts with the same material
 * and packet list are drawn through one proto. A batch keeps its parts as entries and byte totals;
 * its buffers are sized from those totals and filled by callbacks that copy vertices and shifted
 * indices through one scratch area. In the main cache, queued items and changed batches move to
 * work lists, then recreate_buffers makes the buffers and refill writes them, in that order. The
 * near-field cache goes from touch_item to age_and_rebuild to cull before queue_batches. Batches
 * are found by the proto's current material and packet pointers, so these must not change while a
 * part is held.
 */
#include "segment/segment_cache.h"

#include "kernel/assert.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/front/gfx_buffer.h"
#include "render/front/r_viewport.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// The offsets must match pnct_vertex_t, since fill_vertices copies whole vertices with memcpy.
// Three floats take 12 bytes, so the normal starts at 12 and the colour at 24; the colour's four
// bytes put the texture coordinates at 28.
constexpr r_vertex_element_t batch_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT3), R_ATTR_NORMAL},
    {r_element_word(24, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
// The index stream is described like a vertex stream whose elements are single 16-bit values.
constexpr r_vertex_element_t batch_index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};
// The batch streams read their counts from the batch's draw pairs; the data is the buffer's.
const r_vertex_format_t batch_vertex_format = {sizeof(pnct_vertex_t), 4, batch_vertex_elements,
                                               &r_draw_pair_accessor};
const r_vertex_format_t batch_index_format = {sizeof(uint16_t), 1, batch_index_elements,
                                              &r_draw_pair_accessor};

constexpr uint32_t VERTEX_BUFFER_FLAGS = GFX_BUFFER_DYNAMIC | GFX_BUFFER_VERTEX;
constexpr uint32_t INDEX_BUFFER_FLAGS = GFX_BUFFER_DYNAMIC | GFX_BUFFER_INDEX;
// Kept in 64 bits so that the sums in new_parts_fit can be compared with it without overflowing.
constexpr int64_t BATCH_VERTEX_BYTES_MAX =
    int64_t(SEGMENT_CACHE_BATCH_VERTICES) * int64_t(sizeof(pnct_vertex_t));

// One area serves every fill, so its contents last only until the next fill. The capacity is 0
// whenever the pointer is null; change the two together.
uint8_t* g_scratch = nullptr;
size_t g_scratch_capacity = 0;

bool contains(const array_t<segment_cache_item_t*>& list, segment_cache_item_t* batch) {
    for (segment_cache_item_t* b : list)
        if (b == batch)
            return true;
    return false;
}
// A batch is at most once in each list; false when the list cannot grow.
bool add_unique(array_t<segment_cache_item_t*>& list, segment_cache_item_t* batch) {
    if (contains(list, batch))
        return true;
    // Inserting before position count() appends, so the work lists keep the order in which batches
    // were added.
    return list.prepend_copy(list.count(), batch) != nullptr;
}
void remove_value(array_t<segment_cache_item_t*>& list, segment_cache_item_t* batch) {
    // Walking from the back means that a removal disturbs only places already visited.
    for (uint32_t i = list.count(); i-- > 0;)
        if (list[i] == batch)
            list.remove(i);
}

// Removes the first n elements in one pass (the unbudgeted flush takes whole lists at once).
template <typename T>
void drop_front(array_t<T>& list, uint32_t n) {
    if (n == 0)
        return;
    // n must not exceed the count, or this unsigned subtraction wraps; the callers pass a minimum
    // with the count. With 10 elements and n = 4, elements 4 to 9 move to 0 to 5 and the list
    // shrinks to 6.
    const uint32_t left = list.count() - n;
    for (uint32_t i = 0; i < left; ++i)
        list[i] = std::move(list[n + i]);
    list.resize(left);
}

// Accepts the null that a link to a deleted item yields, so callers handle a lost item and a lost
// segment with one test.
segment_t* segment_of(segment_item_u* item) {
    return item ? item->get_segment() : nullptr;
}

// Compares the same two pointers that form the table key, so the parts counted together in
// new_parts_fit are those that find_batch leads to one batch.
bool same_key(const r_proto_t* a, const r_proto_t* b) {
    return a->material.get() == b->material.get() && a->packets == b->packets;
}

// Whether the drawable parts of the segment that are new to the cache fit their batches: the
// new parts of one key are counted together, on top of what the key's batch holds. Parts of one
// key that pass a batch on their own never fit: the segment is marked uncacheable with one
// warning, and no cache tries it again. A batch too full for them leaves them out for now.
template <typename B, typename N>
bool new_parts_fit(segment_t& segment, B&& batch_of, N&& is_new) {
    if (segment.flags & SEGMENT_UNCACHEABLE)
        return false;
    for (uint32_t part = 0; part < segment.part_count; ++part) {
        if (!segment.part_drawable(part) || !is_new(part))
            continue;
        // Bytes of all new parts that share this part's key, itself included. With 60,000 vertices
        // in the batch and two new parts of 3,000, each alone would fit at 63,000, but together
        // they reach 66,000 and are refused.
        int64_t own = 0;
        for (uint32_t other = 0; other < segment.part_count; ++other)
            if (segment.part_drawable(other) && is_new(other) &&
                same_key(segment.protos[other], segment.protos[part]))
                own += int64_t(segment.vertex_counts[other]) * int64_t(sizeof(pnct_vertex_t));
        if (own > BATCH_VERTEX_BYTES_MAX) {
            msg_warning("[segment_cache] The parts of one material would pass %u vertices in a "
                        "batch; the item is left out of the cache.",
                        SEGMENT_CACHE_BATCH_VERTICES);
            segment.flags |= SEGMENT_UNCACHEABLE;
            return false;
        }
        // Without a batch yet, the limit on the new parts alone is enough, as the batch to be
        // created starts empty.
        const segment_cache_item_t* batch = batch_of(segment.protos[part]);
        if (batch && int64_t(batch->vertex_bytes) + own > BATCH_VERTEX_BYTES_MAX)
            return false;
    }
    return true;
}

// The vertex fill's walk: every entry whose segment exists and whose part has vertices that fit
// the batch, in entry order, with the vertex base the part starts at. Both fills walk alike, so
// index bases always match the vertices written.
template <typename F>
void walk_parts(segment_cache_item_t& batch, uint32_t vertex_room, F&& visit) {
    // Parts of 100, 50 and 30 vertices get the bases 0, 100 and 150. A skipped part does not
    // advance the base, so later parts close the gap.
    uint32_t base = 0;
    for (item_info_t& entry : batch.entries) {
        segment_t* segment = segment_of(entry.item.get());
        if (!segment || !segment->vertex_counts || entry.part >= segment->part_count)
            continue;
        const uint32_t v = segment->vertex_counts[entry.part];
        // The sum is taken in 64 bits so that a large count cannot wrap and pass the test.
        if (v == 0 || uint64_t(base) + v > vertex_room)
            continue;
        visit(entry, *segment, base);
        base += v;
    }
}

// The argument is the batch that new_buffer stored as a void pointer, so it must be cast back to
// exactly that type.
void buffer_fill_vertices(gfx_buffer_t* buffer) {
    static_cast<segment_cache_item_t*>(buffer->refill_arg)->fill_vertices();
}
void buffer_fill_indices(gfx_buffer_t* buffer) {
    static_cast<segment_cache_item_t*>(buffer->refill_arg)->fill_indices();
}
void buffer_fill_indices_culled(gfx_buffer_t* buffer) {
    static_cast<segment_cache_item_t*>(buffer->refill_arg)->fill_indices_culled();
}

// Hands the assembled bytes to the buffer's device storage; nothing without one.
void upload(gfx_buffer_t* buffer, const uint8_t* data) {
    // The storage is given no size, which is why the fills make the scratch area at least as large
    // as the buffer.
    if (buffer && buffer->storage && data)
        buffer->storage->fill(data);
}

// A new buffer of size bytes whose fill is fill, or null.
gfx_buffer_t* new_buffer(uint32_t size, uint32_t flags, segment_cache_item_t* batch,
                         void (*fill)(gfx_buffer_t*)) {
    gfx_buffer_t* buffer = gfx_buffer_create(size, flags);
    if (!buffer)
        return nullptr;
    // The buffer holds a plain pointer to its batch and does not keep it alive, so it must not be
    // refilled once the batch is gone.
    buffer->refill_arg = batch;
    buffer->refill_callback = fill;
    return buffer;
}

} // namespace

// Scratch area.

uint8_t* segment_cache_scratch(size_t n) {
    // A request for 0 bytes also ends here, and returns null while nothing has been allocated.
    if (n <= g_scratch_capacity)
        return g_scratch;
    // Rounds up to whole steps: 40,000 bytes become (40,000 + 32,767) / 32,768 = 2 steps, or
    // 65,536 bytes.
    const size_t capacity = (n + SEGMENT_CACHE_SCRATCH_STEP - 1) / SEGMENT_CACHE_SCRATCH_STEP *
                            SEGMENT_CACHE_SCRATCH_STEP;
    // The old block goes before the new one is requested, so the two are never held together. Its
    // contents are lost, so a fill must ask for its full size before it writes.
    mm_sys_free(g_scratch);
    g_scratch = nullptr;
    g_scratch_capacity = 0;
    // The allocator takes a 32-bit size, and a larger capacity would be cut short by the cast
    // below.
    if (capacity > UINT32_MAX)
        return nullptr;
    g_scratch = static_cast<uint8_t*>(mm_sys_alloc(uint32_t(capacity)));
    if (!g_scratch) {
        msg_error("[segment_cache] Unable to allocate %zu bytes of scratch memory.", capacity);
        return nullptr;
    }
    g_scratch_capacity = capacity;
    return g_scratch;
}

size_t segment_cache_scratch_capacity() {
    return g_scratch_capacity;
}

// Other caches may still be in use when one cache calls this: their next fill allocates the area
// again, as no fill keeps the pointer after it returns.
void segment_cache_scratch_free() {
    mm_sys_free(g_scratch);
    g_scratch = nullptr;
    g_scratch_capacity = 0;
}

void segment_cache_invalidate(gfx_buffer_t* buffer) {
    if (!buffer)
        return;
    // Without device storage the callback is called directly. It still computes the counts that
    // the proto's streams report, and upload then has nothing to copy to.
    if (buffer->storage)
        buffer->storage->refill();
    else if (buffer->refill_callback)
        buffer->refill_callback(buffer);
}

// Batches.

segment_cache_item_t::~segment_cache_item_t() {
    // The proto is null when create_batch gives up because no proto could be made.
    if (proto)
        gfx_proto_release(proto);
}

// Checks neither for a duplicate entry nor for the vertex limit; touch_item and insert_item do
// that first. Only the totals grow here, so the batch needs new buffers before its next fill.
bool segment_cache_item_t::add_part(segment_item_u* item, const segment_t* segment, uint32_t part) {
    K_ASSERT(part < segment->part_count, "Index outside array boundaries.");
    item_info_t* entry = entries.grow_by(1) ? &entries[entries.count() - 1] : nullptr;
    if (!entry)
        return false;
    entry->item = item;
    entry->part = part;
    entry->age = 0;
    entry->visible = 0;
    vertex_bytes += int32_t(segment->vertex_counts[part] * sizeof(pnct_vertex_t));
    index_bytes += int32_t(segment->index_counts[part] * sizeof(uint16_t));
    dirty = 1;
    return true;
}

void segment_cache_item_t::remove_part(segment_item_u* item, const segment_t* segment,
                                       uint32_t part) {
    // Matched as stored: the item of a segment being destroyed may already be dead.
    for (uint32_t i = 0; i < entries.count(); ++i) {
        if (entries[i].item.stored() != item || entries[i].part != part)
            continue;
        entries.remove(i);
        // The totals can be lowered only while the segment's counts can be read. Without them the
        // bytes stay, which leaves later buffers larger than their contents need.
        if (segment && part < segment->part_count) {
            vertex_bytes -= int32_t(segment->vertex_counts[part] * sizeof(pnct_vertex_t));
            index_bytes -= int32_t(segment->index_counts[part] * sizeof(uint16_t));
        }
        dirty = 1;
        return;
    }
}

bool segment_cache_item_t::touch_part(segment_item_u* item, uint32_t part) {
    for (item_info_t& entry : entries)
        if (entry.item.get() == item && entry.part == part) {
            entry.age = 0;
            return true;
        }
    return false;
}

// Makes an empty buffer; the data arrives when it is next invalidated. On failure the old buffer
// stays bound to the stream, because nothing is replaced until the new one exists.
bool segment_cache_item_t::create_vertex_buffer() {
    gfx_buffer_t* buffer = new_buffer(uint32_t(std::max(vertex_bytes, 0)), VERTEX_BUFFER_FLAGS,
                                      this, &buffer_fill_vertices);
    if (!buffer)
        return false;
    // The stream holds the one reference; the old buffer goes with its last one.
    proto->streams[0].set_buffer(buffer);
    vertex_buffer = buffer;
    return true;
}

// The fill is chosen once, when the buffer is made: the main cache asks for active parts, the
// near-field cache for parts in view. Changing the choice takes a new buffer.
bool segment_cache_item_t::create_index_buffer(bool culling) {
    gfx_buffer_t* buffer = new_buffer(uint32_t(std::max(index_bytes, 0)), INDEX_BUFFER_FLAGS, this,
                                      culling ? &buffer_fill_indices_culled : &buffer_fill_indices);
    if (!buffer)
        return false;
    proto->indices[0].set_buffer(buffer);
    index_buffer = buffer;
    return true;
}

void segment_cache_item_t::fill_vertices() {
    // After a part is removed the totals can be smaller than the buffer, which is not remade at
    // once. Taking the larger size keeps the upload within the scratch area.
    const size_t room = std::max<size_t>(size_t(std::max(vertex_bytes, 0)),
                                         vertex_buffer ? vertex_buffer->size : 0);
    uint8_t* out = segment_cache_scratch(room);
    vertex_count = 0;
    if (out) {
        // Limits the walk to whole vertices within the batch's byte total. fill_index_data must
        // work out the same room, or the two walks could skip different parts and their bases
        // would disagree.
        const uint32_t vertex_room =
            uint32_t(std::min<size_t>(size_t(std::max(vertex_bytes, 0)) / sizeof(pnct_vertex_t),
                                      size_t(SEGMENT_CACHE_BATCH_VERTICES) + 1));
        walk_parts(*this, vertex_room, [&](item_info_t& entry, segment_t& segment, uint32_t base) {
            const uint32_t v = segment.vertex_counts[entry.part];
            memcpy(out + size_t(base) * sizeof(pnct_vertex_t), segment.vertex_data[entry.part],
                   size_t(v) * sizeof(pnct_vertex_t));
            // The last part visited leaves the total: for parts of 100 and 50 vertices it is set
            // to 100, then to 100 + 50 = 150.
            vertex_count = base + v;
        });
        upload(vertex_buffer, out);
    }
    vertex_source.count = vertex_count;
    // refill reads this flag to decide whether a batch needs its vertices rewritten before its
    // indices.
    dirty = 0;
}

namespace {

// The index fills: the parts pick(entry, segment) accepts, their indices moved by their base.
template <typename P>
void fill_index_data(segment_cache_item_t& batch, P&& pick) {
    const size_t room = std::max<size_t>(size_t(std::max(batch.index_bytes, 0)),
                                         batch.index_buffer ? batch.index_buffer->size : 0);
    uint8_t* scratch = segment_cache_scratch(room);
    batch.index_count = 0;
    if (scratch) {
        auto* out = reinterpret_cast<uint16_t*>(scratch);
        const size_t index_room = room / sizeof(uint16_t);
        const uint32_t vertex_room = uint32_t(
            std::min<size_t>(size_t(std::max(batch.vertex_bytes, 0)) / sizeof(pnct_vertex_t),
                             size_t(SEGMENT_CACHE_BATCH_VERTICES) + 1));
        walk_parts(batch, vertex_room, [&](item_info_t& entry, segment_t& segment, uint32_t base) {
            // Returning leaves out only this part's indices. The walk still advances the base,
            // because the part's vertices remain in the vertex buffer.
            if (!pick(entry, segment))
                return;
            const uint32_t n = segment.index_counts[entry.part];
            // A part that does not fit is left out whole rather than cut off in the middle of a
            // triangle; a smaller one after it may still be taken.
            if (batch.index_count + size_t(n) > index_room)
                return;
            const uint16_t* in = segment.index_data[entry.part];
            uint16_t* to = out + batch.index_count;
            // The cast loses nothing: a visited part has at least one vertex and ends within
            // 65,536, so its base is at most 65,535.
            const auto shift = uint16_t(base);
            for (uint32_t i = 0; i < n; ++i)
                to[i] = uint16_t(in[i] + shift);
            batch.index_count += n;
        });
        upload(batch.index_buffer, scratch);
    }
    batch.index_source.count = batch.index_count;
}

} // namespace

// The active flag is read during the fill and not stored in the entry, so switching a segment
// shows only after refresh_item has listed the batch and refill has run.
void segment_cache_item_t::fill_indices() {
    fill_index_data(*this, [](item_info_t&, segment_t& segment) {
        return (segment.flags & SEGMENT_ACTIVE) != 0;
    });
}

void segment_cache_item_t::fill_indices_culled() {
    fill_index_data(*this, [this](item_info_t& entry, segment_t& segment) {
        // Visibility is tested anew only while cull() has the flag set. A refill at another time,
        // perhaps under a different view, reuses the last results; entries never tested count as
        // invisible.
        if (cull)
            entry.visible = gfx_view_sphere_visible(
                {segment.part_centres[entry.part], segment.part_radii[entry.part]}, nullptr);
        return entry.visible != 0;
    });
}

// The base cache.

const unit_attribute_t segment_cache_base_u::attributes[] = {
    {&segment_cache_base_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t segment_cache_base_u::descriptor =
    unit_describe("segment_cache_base", "segment_cache_base_u", &unit_create<segment_cache_base_u>,
                  &unit_t::descriptor, segment_cache_base_u::attributes);
const unit_descriptor_t* segment_cache_base_u::get_descriptor() const {
    return &descriptor;
}

// The call is qualified because the derived part no longer exists at this point. After the main
// cache's own destructor it finds no batches left.
segment_cache_base_u::~segment_cache_base_u() {
    segment_cache_base_u::clear();
}

void segment_cache_base_u::destroy() {
    // This call is virtual, so destroying a main cache empties its work lists as well as its
    // batches.
    clear();
    unit_t::destroy();
}

segment_cache_item_t* segment_cache_base_u::find_batch(const r_proto_t* proto) const {
    // The table is searched by the raw bytes of the key. It consists of two pointers, so equal
    // pointers give equal bytes; a member that introduced padding would break this.
    const segment_cache_key_t key = {proto->material.get(), proto->packets};
    const string_hash_t::entry_t* entry =
        table.find(reinterpret_cast<const char*>(&key), sizeof key);
    return entry ? static_cast<segment_cache_item_t*>(string_ptr_map_t::value_of(entry)) : nullptr;
}

segment_cache_item_t* segment_cache_base_u::create_batch(const r_proto_t* proto) {
    auto* batch = new (std::nothrow) segment_cache_item_t;
    if (!batch)
        return nullptr;
    batch->key = {proto->material.get(), proto->packets};
    batch->proto = gfx_proto_create();
    if (!batch->proto) {
        delete batch;
        return nullptr;
    }
    batch->proto->set_material(proto->material.get());
    batch->proto->packets = proto->packets;
    batch->proto->primitive = PRIM_TRIANGLES;
    // Both streams start without a buffer and point at the counts inside the batch, so the batch
    // must stay at one address. The create functions later bind buffers to streams[0] and
    // indices[0].
    const buffer_ref_t vertices(&batch_vertex_format, nullptr, &batch->vertex_source, 0xFFFFFFFF);
    const buffer_ref_t indices(&batch_index_format, nullptr, &batch->index_source, 0xFFFFFFFF);
    // Entering the key in the table comes last and linking follows it, so after a failure neither
    // refers to the batch, and deleting it, which releases the proto, is enough.
    if (!batch->proto->add_buffer_ref(vertices) ||
        !batch->proto->indices.prepend_copy(batch->proto->indices.count(), indices) ||
        !table.set(reinterpret_cast<const char*>(&batch->key), sizeof batch->key, batch)) {
        delete batch;
        return nullptr;
    }
    batch->prev = tail;
    if (tail)
        tail->next = batch;
    else
        head = batch;
    tail = batch;
    return batch;
}

void segment_cache_base_u::free_batch(segment_cache_item_t* batch) {
    // The key lives inside the batch, so the table entry has to be removed before the batch is
    // deleted.
    if (string_hash_t::entry_t* entry =
            table.find(reinterpret_cast<const char*>(&batch->key), sizeof batch->key))
        table.remove(entry);
    if (batch->prev)
        batch->prev->next = batch->next;
    else
        head = batch->next;
    if (batch->next)
        batch->next->prev = batch->prev;
    else
        tail = batch->prev;
    delete batch;
}

void segment_cache_base_u::clear() {
    // Each call moves head on to the next batch, which ends the loop. The qualified call skips the
    // override's search of the work lists, which segment_cache_u::clear has emptied beforehand.
    while (head)
        segment_cache_base_u::free_batch(head);
    table.clear();
    segment_cache_scratch_free();
}

void segment_cache_base_u::queue_batches() {
    for (segment_cache_item_t* batch = head; batch; batch = batch->next) {
        // The count is 0 before the first index fill, and also when the last fill accepted no
        // part, for example when everything lay outside the view.
        if (batch->index_count == 0)
            continue;
        if (r_queue_t* queue = gfx_get_proto_queue(batch->proto))
            gfx_queue_proto_in(batch->proto, queue);
    }
}

// New entries only mark their batch dirty. They cannot be drawn until age_and_rebuild has made the
// buffers and cull has filled the indices.
void segment_cache_base_u::touch_item(segment_t* segment) {
    segment_item_u* item = segment ? segment->item.get() : nullptr;
    if (!item || !segment->protos)
        return;
    // The parts held already are marked fresh; the others are added only when all of them fit.
    bool any_new = false;
    for (uint32_t part = 0; part < segment->part_count; ++part) {
        if (!segment->part_drawable(part))
            continue;
        segment_cache_item_t* batch = find_batch(segment->protos[part]);
        // touch_part does the work here: it resets the age of a held part, so held parts stay
        // fresh even if the new ones are refused below.
        if (!batch || !batch->touch_part(item, part))
            any_new = true;
    }
    if (!any_new)
        return;
    auto batch_of = [this](const r_proto_t* proto) { return find_batch(proto); };
    // Looks the batch up on each call, so the insertion loop below also takes account of batches
    // created for earlier parts of this segment.
    auto is_new = [&](uint32_t part) {
        const segment_cache_item_t* batch = find_batch(segment->protos[part]);
        if (!batch)
            return true;
        for (const item_info_t& entry : batch->entries)
            if (entry.item.stored() == item && entry.part == part)
                return false;
        return true;
    };
    if (!new_parts_fit(*segment, batch_of, is_new))
        return;
    for (uint32_t part = 0; part < segment->part_count; ++part) {
        if (!segment->part_drawable(part) || !is_new(part))
            continue;
        segment_cache_item_t* batch = find_batch(segment->protos[part]);
        if (!batch)
            batch = create_batch(segment->protos[part]);
        if (batch)
            batch->add_part(item, segment, part);
    }
}

void segment_cache_base_u::detach_item(segment_item_u* item) {
    detach_parts(segment_of(item), item);
}

void segment_cache_base_u::detach_segment(segment_t* segment) {
    // Uses the stored pointer because the item may already be dead, and a live lookup would then
    // match no entry.
    if (segment)
        detach_parts(segment, segment->item.stored());
}

// Finds batches through the protos and subtracts the present counts, so it must run before the
// segment's protos or counts change. An emptied batch stays listed until age_and_rebuild frees it.
void segment_cache_base_u::detach_parts(segment_t* segment, segment_item_u* item) {
    if (!segment || !segment->protos)
        return;
    for (uint32_t part = 0; part < segment->part_count; ++part)
        if (segment->part_drawable(part))
            if (segment_cache_item_t* batch = find_batch(segment->protos[part]))
                batch->remove_part(item, segment, part);
}

void segment_cache_base_u::age_and_rebuild() {
    for (segment_cache_item_t* batch = head; batch;) {
        // Read ahead because free_batch below may delete this batch.
        segment_cache_item_t* next = batch->next;
        for (uint32_t i = batch->entries.count(); i-- > 0;) {
            item_info_t& entry = batch->entries[i];
            // With a limit of 2, an entry touched just before a pass leaves it with age 1. Without
            // further touches the next pass makes it 2, and the one after makes it 3 and drops it.
            if (++entry.age <= SEGMENT_CACHE_MAX_AGE)
                continue;
            // The bytes must be subtracted before the entry is removed, since the entry is a
            // reference into the array.
            if (segment_t* segment = segment_of(entry.item.get())) {
                if (entry.part < segment->part_count) {
                    batch->vertex_bytes -=
                        int32_t(segment->vertex_counts[entry.part] * sizeof(pnct_vertex_t));
                    batch->index_bytes -=
                        int32_t(segment->index_counts[entry.part] * sizeof(uint16_t));
                }
            } else {
                msg_info("[segment_cache] Removing deleted segment.");
            }
            batch->entries.remove(i);
            batch->dirty = 1;
        }
        if (batch->dirty) {
            // A batch without entries goes too, even when the totals of parts whose segments
            // were deleted stayed in it.
            if (batch->entries.count() != 0 && batch->vertex_bytes > 0 && batch->index_bytes > 0 &&
                batch->create_vertex_buffer() && batch->create_index_buffer(true)) {
                // Only the vertices are written here. The new index buffer depends on the view and
                // stays unfilled until cull runs.
                segment_cache_invalidate(batch->vertex_buffer);
            } else {
                free_batch(batch);
            }
        }
        batch = next;
    }
}

// Works on the view current at the call, so it has to run again after each change of view and
// before the batches are queued. The flag is raised only around the refill, to let
// fill_indices_culled test visibility.
void segment_cache_base_u::cull() {
    for (segment_cache_item_t* batch = head; batch; batch = batch->next) {
        batch->cull = 1;
        segment_cache_invalidate(batch->index_buffer);
        batch->cull = 0;
    }
}

// The main cache.

const unit_attribute_t segment_cache_u::attributes[] = {
    {&segment_cache_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t segment_cache_u::descriptor =
    unit_describe("segment_cache", "segment_cache_u", &unit_create<segment_cache_u>,
                  &segment_cache_base_u::descriptor, segment_cache_u::attributes);
const unit_descriptor_t* segment_cache_u::get_descriptor() const {
    return &descriptor;
}

segment_cache_u::~segment_cache_u() {
    segment_cache_u::clear();
}

// The work lists hold plain batch pointers, so they are emptied before the base deletes the
// batches.
void segment_cache_u::clear() {
    pending_items.clear();
    pending_batches.clear();
    rebuild_list.clear();
    vertex_refill_list.clear();
    index_refill_list.clear();
    segment_cache_base_u::clear();
}

// A batch can be waiting in several lists at once. It must leave each of them before deletion, or
// a later rebuild or refill would use a dangling pointer.
void segment_cache_u::free_batch(segment_cache_item_t* batch) {
    remove_value(pending_batches, batch);
    remove_value(rebuild_list, batch);
    remove_value(vertex_refill_list, batch);
    remove_value(index_refill_list, batch);
    segment_cache_base_u::free_batch(batch);
}

void segment_cache_u::queue_item(segment_item_u* item) {
    if (!item)
        return;
    // An entry holds a live item exactly when it stores it (no entry holds a dead one as live),
    // so the scan compares the stored pointers without visiting every unit.
    if (item->is_alive())
        for (const link_ptr_t<segment_item_u>& pending : pending_items)
            if (pending.stored() == item)
                return;
    pending_items.prepend_copy(pending_items.count(), link_ptr_t<segment_item_u>(item));
}

void segment_cache_u::take_pending(uint32_t batch_budget, uint32_t item_budget) {
    // With 10 batches waiting and a budget of 4, the first 4 are taken and 6 stay for later calls.
    // A budget of UINT32_MAX takes the whole list.
    const uint32_t batches = std::min(pending_batches.count(), batch_budget);
    for (uint32_t i = 0; i < batches; ++i) {
        // These batches were listed by remove_parts after losing a part, so their buffers are
        // still large enough and need refilling but no rebuilding.
        add_unique(vertex_refill_list, pending_batches[i]);
        add_unique(index_refill_list, pending_batches[i]);
    }
    drop_front(pending_batches, batches);

    // Items taken leave the list whether or not they were inserted, before any is inserted.
    const uint32_t items = std::min(pending_items.count(), item_budget);
    array_dyn_t<link_ptr_t<segment_item_u>> batch_of_items;
    for (uint32_t i = 0; i < items; ++i)
        batch_of_items.prepend_move(batch_of_items.count(), pending_items[i]);
    drop_front(pending_items, items);
    for (const link_ptr_t<segment_item_u>& item : batch_of_items)
        if (segment_item_u* live = item.get())
            insert_item(live);
}

void segment_cache_u::update() {
    // Only fills the rebuild and refill lists; recreate_buffers and refill have to follow before
    // the changes reach the buffers.
    take_pending(SEGMENT_CACHE_BATCHES_PER_FRAME, SEGMENT_CACHE_ITEMS_PER_FRAME);
}

// recreate_buffers must precede refill: a batch that gained parts has larger totals than its old
// buffers, and its new buffers hold no data until they are refilled.
void segment_cache_u::flush_pending() {
    take_pending(UINT32_MAX, UINT32_MAX);
    recreate_buffers();
    refill();
}

void segment_cache_u::insert_item(segment_item_u* item) {
    segment_t* segment = segment_of(item);
    // The cached flag prevents a second insertion, which would enter each part twice, since
    // add_part does not look for duplicates.
    if (!segment || !segment->protos || (segment->flags & SEGMENT_CACHED))
        return;
    // The cached flag is clear, so every part counts as new. If they do not fit, nothing is
    // inserted, and the item stays out until it is queued or inserted again.
    if (!new_parts_fit(
            *segment, [this](const r_proto_t* proto) { return find_batch(proto); },
            [](uint32_t) { return true; }))
        return;
    for (uint32_t part = 0; part < segment->part_count; ++part) {
        if (!segment->part_drawable(part))
            continue;
        segment_cache_item_t* batch = find_batch(segment->protos[part]);
        if (!batch)
            batch = create_batch(segment->protos[part]);
        if (!batch || !batch->add_part(item, segment, part))
            continue;
        add_unique(rebuild_list, batch);
        add_unique(vertex_refill_list, batch);
        add_unique(index_refill_list, batch);
        // The refill lists now cover this batch, so leaving it pending would only spend a place in
        // a later frame's budget on a second refill.
        remove_value(pending_batches, batch);
    }
    segment->flags |= SEGMENT_CACHED;
}

void segment_cache_u::remove_item(segment_item_u* item) {
    remove_parts(segment_of(item), item);
}

void segment_cache_u::remove_segment(segment_t* segment) {
    if (segment)
        remove_parts(segment, segment->item.stored());
}

void segment_cache_u::remove_parts(segment_t* segment, segment_item_u* item) {
    if (!segment)
        return;
    for (uint32_t i = 0; i < pending_items.count(); ++i)
        if (pending_items[i].stored() == item) {
            // An item still waiting is simply taken off the list, with no batch to correct.
            pending_items.remove(i);
            return;
        }
    if (!(segment->flags & SEGMENT_CACHED))
        return;
    if (segment->protos)
        for (uint32_t part = 0; part < segment->part_count; ++part) {
            if (!segment->part_drawable(part))
                continue;
            // Looked up afresh for each part, so a batch freed for an earlier part is not touched
            // again.
            segment_cache_item_t* batch = find_batch(segment->protos[part]);
            if (!batch)
                continue;
            batch->remove_part(item, segment, part);
            // A batch that still has parts waits for its refill within the per-frame budget, and
            // its buffers keep the old contents until then. An empty one is freed at once.
            if (batch->entries.count() != 0)
                add_unique(pending_batches, batch);
            else
                free_batch(batch);
        }
    segment->flags &= ~SEGMENT_CACHED;
}

void segment_cache_u::refresh_item(segment_item_u* item) {
    segment_t* segment = segment_of(item);
    if (!segment || !segment->protos)
        return;
    // A waiting item needs nothing: when it is inserted, its batches are listed for a full refill
    // and the fill reads the active flag then.
    for (const link_ptr_t<segment_item_u>& pending : pending_items)
        if (pending.get() == item)
            return;
    for (uint32_t part = 0; part < segment->part_count; ++part)
        if (segment->part_drawable(part))
            if (segment_cache_item_t* batch = find_batch(segment->protos[part]))
                add_unique(index_refill_list, batch);
}

// The buffers are not resized here, so the parts must keep the vertex and index counts they were
// inserted with; otherwise the byte totals no longer match.
void segment_cache_u::refresh_item_geometry(segment_item_u* item) {
    segment_t* segment = segment_of(item);
    if (!segment || !segment->protos || !(segment->flags & SEGMENT_CACHED))
        return;
    for (uint32_t part = 0; part < segment->part_count; ++part)
        if (segment->part_drawable(part))
            if (segment_cache_item_t* batch = find_batch(segment->protos[part])) {
                add_unique(index_refill_list, batch);
                add_unique(vertex_refill_list, batch);
            }
}

void segment_cache_u::recreate_buffers() {
    for (segment_cache_item_t* batch : rebuild_list) {
        batch->create_vertex_buffer();
        // False selects the fill by active flag, as the main cache does not cull its parts by
        // view.
        batch->create_index_buffer(false);
    }
    rebuild_list.clear();
}

void segment_cache_u::refill() {
    // A dirty batch has gained or lost parts since its last vertex fill, so the bases may have
    // moved. Writing only its indices would point them at the old vertex layout.
    for (segment_cache_item_t* batch : index_refill_list)
        if (batch->dirty)
            add_unique(vertex_refill_list, batch);
    // Vertices go first, and the index fills then repeat the same walk over the same entries,
    // which gives them matching bases.
    for (segment_cache_item_t* batch : vertex_refill_list)
        segment_cache_invalidate(batch->vertex_buffer);
    vertex_refill_list.clear();
    for (segment_cache_item_t* batch : index_refill_list)
        segment_cache_invalidate(batch->index_buffer);
    index_refill_list.clear();
}

// The near-field cache.

const unit_attribute_t segment_cache_cube_u::attributes[] = {
    {&segment_cache_cube_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t segment_cache_cube_u::descriptor =
    unit_describe("segment_cache_cube", "segment_cache_cube_u", &unit_create<segment_cache_cube_u>,
                  &segment_cache_base_u::descriptor, segment_cache_cube_u::attributes);
const unit_descriptor_t* segment_cache_cube_u::get_descriptor() const {
    return &descriptor;
}

bool segment_cache_classes_apply(reg_phase_t& reg) {
    // Base classes stand before the classes derived from them.
    static const unit_descriptor_t* const classes[] = {
        &segment_item_u::descriptor,
        &segment_cache_base_u::descriptor,
        &segment_cache_u::descriptor,
        &segment_cache_cube_u::descriptor,
    };
    bool ok = true;
    // The call comes before the test of ok, so one failure does not keep the remaining classes
    // from being applied.
    for (const unit_descriptor_t* d : classes)
        ok = reg.apply_unit_type(d) && ok;
    return ok;
}

} // namespace kelvo
