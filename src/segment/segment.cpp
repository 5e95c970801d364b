/*
 * Builds, draws, ages and tears down the geometry of a map item. alloc_parts obtains one block
 * that holds the part arrays followed by the vertex and index data, and create_part_proto makes
 * protos that point back at the segment and read those arrays when drawn. render queues the extra
 * proto and the visible parts, while set_active passes a switch on to the item, the registered
 * world and the main cache. A program-wide clock supplies the stamps by which touch and lru_check
 * order one shared list and drop stale physics shapes. The world pointer, packet lists, clock and
 * list are state shared by all segments.
 */
#include "segment/segment.h"

#include "kernel/assert.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "physics/physics.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_viewport.h"
#include "segment/segment_cache.h"

#include <cstring>
#include <utility>

namespace kelvo {

namespace {

// The byte offsets repeat the field order of pnct_vertex_t: 12 bytes of position, 12 of normal, 4
// of colour, then the texture coordinate at 28. A change to that struct has to be made here as
// well.
constexpr r_vertex_element_t pnct_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT3), R_ATTR_NORMAL},
    {r_element_word(24, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
constexpr r_vertex_element_t index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};

// The data sources of part protos: the reference's data is the segment, its reserved word the
// part; both are read at draw time.
r_data_span_t part_vertex_accessor(const buffer_ref_t& ref) {
    const auto* segment = static_cast<const segment_t*>(ref.data);
    const uint32_t part = ref.reserved;
    // release_geometry sets part_count to 0 and the arrays to null, so a proto that is still drawn
    // afterwards gets an empty span instead of reading the freed block.
    if (!segment || !segment->vertex_data || part >= segment->part_count)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(segment->vertex_data[part]), segment->vertex_counts[part]};
}
r_data_span_t part_index_accessor(const buffer_ref_t& ref) {
    const auto* segment = static_cast<const segment_t*>(ref.data);
    const uint32_t part = ref.reserved;
    if (!segment || !segment->index_data || part >= segment->part_count)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(segment->index_data[part]), segment->index_counts[part]};
}

const r_vertex_format_t part_vertex_format = {sizeof(pnct_vertex_t), 4, pnct_elements,
                                              &part_vertex_accessor};
const r_vertex_format_t part_index_format = {sizeof(uint16_t), 1, index_elements,
                                             &part_index_accessor};

segment_world_t* g_world = nullptr;
r_packet_list_t* g_packet_lists[SEGMENT_PACKET_KINDS] = {};

// Rounds n up to a multiple of a, which must not be 0: 13 aligned to 8 gives 20 / 8 * 8 = 16.
constexpr size_t align_up(size_t n, size_t a) {
    return (n + a - 1) / a * a;
}

// Offsets of the part arrays inside the block, computed from the types so that every array is
// aligned for its elements whatever the pointer size.
struct part_arrays_layout_t {
    size_t index_counts, index_data, centres, radii, vertex_counts, vertex_data, protos, markers,
        end;
};

part_arrays_layout_t part_arrays_layout(uint32_t parts, uint32_t markers) {
    part_arrays_layout_t l;
    const size_t p = parts;
    size_t at = 0;
    // The running offset is captured by reference, so the order of the calls below is the order in
    // memory. With 3 parts and 8-byte pointers the index counts fill bytes 0 to 11 and the index
    // pointers start at 16.
    auto place = [&at](size_t count, size_t size, size_t alignment) {
        at = align_up(at, alignment);
        const size_t start = at;
        at += count * size;
        return start;
    };
    l.index_counts = place(p, sizeof(uint32_t), alignof(uint32_t));
    l.index_data = place(p, sizeof(uint16_t*), alignof(uint16_t*));
    l.centres = place(p, sizeof(vec3_t), alignof(vec3_t));
    l.radii = place(p, sizeof(float), alignof(float));
    l.vertex_counts = place(p, sizeof(uint32_t), alignof(uint32_t));
    // With markers there is one more slot, at index p, which points at the marker vertices.
    l.vertex_data =
        place(p + (markers > 0 ? 1 : 0), sizeof(pnct_vertex_t*), alignof(pnct_vertex_t*));
    l.protos = place(p, sizeof(r_proto_t*), alignof(r_proto_t*));
    l.markers = place(markers, sizeof(pnct_vertex_t), alignof(pnct_vertex_t));
    // Part data follows: aligned for vertices and for the next block's pointers alike.
    l.end = align_up(at, alignof(std::max_align_t));
    return l;
}

list_dyn_t<segment_t*>* g_lru = nullptr;

segment_clock_source_fn_t g_clock_source = nullptr;
// The accumulated time is kept apart from the last raw reading, so the source can be replaced
// without a jump in the count. While g_clock_read is false, the next advance only records a
// baseline.
uint64_t g_clock = 0;
uint64_t g_clock_last_reading = 0;
bool g_clock_read = false;

uint64_t clock_reading() {
    return g_clock_source ? g_clock_source() : sys_time_us();
}

// Relinks the existing node instead of erasing and inserting, so nothing is allocated and the
// segment's lru_node stays valid. The end link acts as the head: its next is the first node. The
// neighbours must be joined before the node's own links are overwritten.
void move_to_front(list_dyn_t<segment_t*>& list, list_dyn_t<segment_t*>::link_t* node) {
    using link_t = list_dyn_t<segment_t*>::link_t;
    link_t* head = list.end();
    if (head->next == node)
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

} // namespace

const r_vertex_format_t pnct_vertex_format = {sizeof(pnct_vertex_t), 4, pnct_elements,
                                              &r_default_accessor};
const r_vertex_format_t index16_format = {sizeof(uint16_t), 1, index_elements, &r_default_accessor};

const unit_attribute_t segment_item_u::attributes[] = {
    {&segment_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t segment_item_u::descriptor = unit_describe(
    "segment_item", "segment_item_u", nullptr, &unit_t::descriptor, segment_item_u::attributes);
const unit_descriptor_t* segment_item_u::get_descriptor() const {
    return &descriptor;
}

void segment_set_world(segment_world_t* world) {
    g_world = world;
}
segment_world_t* segment_get_world() {
    return g_world;
}

void segment_set_packet_list(int32_t kind, r_packet_list_t* list) {
    K_ASSERT(kind >= 0 && kind < SEGMENT_PACKET_KINDS, "Index outside array boundaries.");
    g_packet_lists[kind] = list;
}
r_packet_list_t* segment_packet_list(int32_t kind) {
    // Unlike the setter, which asserts, a kind outside the range falls back to the default list.
    // The result is null while that list has not been set.
    if (kind < 0 || kind >= SEGMENT_PACKET_KINDS)
        kind = SEGMENT_PACKETS_DEFAULT;
    return g_packet_lists[kind];
}

uint64_t segment_clock_advance() {
    const uint64_t reading = clock_reading();
    // A source that went backwards (a replaced source) adds nothing.
    if (g_clock_read && reading > g_clock_last_reading)
        g_clock += reading - g_clock_last_reading;
    // The baseline moves even when nothing was added. Readings of 100, 150, 120 and 170 on a fresh
    // clock add 0, 50, 0 and 50, so the clock ends at 100.
    g_clock_last_reading = reading;
    g_clock_read = true;
    return g_clock;
}

uint64_t segment_clock_now() {
    return g_clock;
}

void segment_clock_set_source(segment_clock_source_fn_t source) {
    g_clock_source = source;
    // Only the baseline is dropped. The count goes on from its current value, so stamps already
    // given to segments remain comparable.
    g_clock_read = false;
}

list_dyn_t<segment_t*>& segment_lru_list() {
    // Never freed: segments may outlive static destruction order.
    if (!g_lru)
        g_lru = new list_dyn_t<segment_t*>();
    return *g_lru;
}

size_t segment_part_arrays_size(uint32_t parts, uint32_t markers) {
    return part_arrays_layout(parts, markers).end;
}

size_t segment_part_data_size(uint32_t vertices, uint32_t indices) {
    // Three vertices and three indices take 108 + 6 = 114 bytes, padded to 116 for the 4-byte
    // alignment of the next part's vertices.
    return align_up(size_t(vertices) * sizeof(pnct_vertex_t) + size_t(indices) * sizeof(uint16_t),
                    alignof(pnct_vertex_t));
}

segment_t::segment_t(bool in_lru) {
    if (in_lru) {
        list_dyn_t<segment_t*>& list = segment_lru_list();
        lru_node = list.insert_before(list.first(), this);
        // A failed insertion leaves lru_node null and the segment usable: touch, lru_check and the
        // destructor test the node before using it.
        if (!lru_node)
            msg_error("[segment] Unable to add a segment to the LRU list.");
    }
}

shadow_data_t::shadow_data_t(shadow_data_t&& other) noexcept
    : origin_x(other.origin_x), inverse_size_x(other.inverse_size_x), origin_z(other.origin_z),
      inverse_size_z(other.inverse_size_z), width(other.width), height(other.height),
      grid(other.grid), image(other.image), city(std::move(other.city)) {
    // The fix on the image moves with the pointer. Clearing the source keeps its destructor from
    // releasing the same fix a second time.
    other.grid = nullptr;
    other.image = nullptr;
}

shadow_data_t& shadow_data_t::operator=(shadow_data_t&& other) noexcept {
    // Without this test, assigning an entry to itself would release its fix and still keep the
    // image pointer.
    if (this != &other) {
        if (image)
            image->unfix_data();
        origin_x = other.origin_x;
        inverse_size_x = other.inverse_size_x;
        origin_z = other.origin_z;
        inverse_size_z = other.inverse_size_z;
        width = other.width;
        height = other.height;
        grid = std::exchange(other.grid, nullptr);
        image = std::exchange(other.image, nullptr);
        city = std::move(other.city);
    }
    return *this;
}

shadow_data_t::~shadow_data_t() {
    if (image)
        image->unfix_data();
}

segment_t::~segment_t() {
    // The world is told first, while the item link, sprites and geometry are still in place.
    // Queued sprites are then withdrawn before their array is cleared, and the item hears of the
    // end before the link to it is reset.
    if (g_world)
        g_world->segment_removed(this);
    shadow_data.clear();
    if ((flags & SEGMENT_ACTIVE) && sprites.count() != 0 && g_world)
        g_world->remove_segment_sprites(sprites);
    release_geometry();
    destroy_shapes();
    if (segment_item_u* owner = item.get())
        owner->deactivate();
    if (lru_node) {
        segment_lru_list().erase(lru_node);
        lru_node = nullptr;
    }
    sprites.clear();
    item.reset();
}

void segment_t::touch(uint64_t now) {
    last_use = now;
    if (lru_node)
        move_to_front(segment_lru_list(), lru_node);
}

void segment_t::stamp() {
    touch(segment_clock_advance());
}

void segment_t::lru_check(uint64_t now) {
    if (!(flags & SEGMENT_SHAPES))
        return;
    // Moving to the front does not renew last_use, so checks alone cannot keep shapes alive. A
    // segment last touched at 10,000,000 keeps them up to and including 11,500,000 and loses them
    // at the first check after that.
    if (now <= last_use + SEGMENT_SHAPES_KEEP_US) {
        if (lru_node)
            move_to_front(segment_lru_list(), lru_node);
        return;
    }
    destroy_shapes();
}

void segment_t::destroy_shapes() {
    // Owned shapes go from the last to the first.
    while (shapes.count() != 0)
        shapes.remove(shapes.count() - 1);
    flags &= ~SEGMENT_SHAPES;
}

bool segment_t::part_drawable(uint32_t part) const {
    K_ASSERT(part < part_count, "Index outside array boundaries.");
    return protos[part] && index_counts[part] != 0;
}

bool segment_t::part_has_proto(uint32_t part) const {
    // The range test comes first because protos is null when there are no parts; part_count is
    // then 0 and the array is not read.
    return part < part_count && protos[part];
}

uint32_t segment_t::part_effect_flags(uint32_t part) const {
    // The lock object lives until the function returns, so the effect is reached and its flags are
    // copied out while the material is still held.
    material_lock_t locked(protos[part]->material.get());
    const material_t* m = locked.data();
    const effect_u* effect = m ? m->effect.get() : nullptr;
    return effect ? effect->flags : 0;
}

pnct_vertex_t* segment_t::markers() const {
    // The marker slot lies one past the parts and exists only when markers were laid out, so
    // marker_count must be tested before the slot is read.
    return marker_count != 0 && vertex_data ? vertex_data[part_count] : nullptr;
}

void segment_t::render(bool draw_parts) {
    if (extra_proto)
        gfx_queue_proto(extra_proto);
    segment_item_u* owner = item.get();
    // The cache draws the parts in this case, but the extra proto above has been queued already
    // and the item still gets its per-frame call.
    if (!draw_parts && (flags & SEGMENT_CACHED)) {
        if (owner)
            owner->active_update();
        return;
    }
    // A segment without part arrays returns here, so its item gets no active_update.
    if (!protos) {
        msg_warning("Empty segment ! (edge %d)",
                    g_world && owner ? g_world->item_index(owner) : -1);
        return;
    }
    for (uint32_t i = 0; i < part_count; ++i) {
        if (!part_drawable(i))
            continue;
        if (gfx_view_sphere_visible({part_centres[i], part_radii[i]}, nullptr))
            gfx_queue_proto(protos[i]);
    }
    if (owner)
        owner->active_update();
}

void segment_t::set_active(bool on) {
    // A repeated call with the same state ends here, which keeps the sprites from being queued or
    // removed twice. Below, the flag changes before anyone is told, so the item, the world and the
    // cache find the new state if they look at it.
    if (((flags & SEGMENT_ACTIVE) != 0) == on)
        return;
    if (on)
        flags |= SEGMENT_ACTIVE;
    else
        flags &= ~SEGMENT_ACTIVE;
    segment_item_u* owner = item.get();
    if (owner)
        owner->set_segment_active(on);
    if (sprites.count() != 0 && g_world) {
        if (on)
            g_world->queue_segment_sprites(sprites);
        else
            g_world->remove_segment_sprites(sprites);
    }
    if ((flags & SEGMENT_CACHED) && owner && g_world)
        if (segment_cache_u* cache = g_world->main_cache())
            cache->refresh_item(owner);
}

// The new proto is returned without being entered in protos; the caller does that, and
// release_geometry then releases it with the others. Its streams hold this segment's address, so
// the segment must outlive any drawing of the proto.
r_proto_t* segment_t::create_part_proto(int32_t part, c_item_t* material, int32_t packet_kind) {
    K_ASSERT(part >= 0 && uint32_t(part) < part_count, "Index outside array boundaries.");
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    proto->set_material(material);
    proto->packets = segment_packet_list(packet_kind);
    buffer_ref_t vertices(&part_vertex_format, nullptr, this, 0xFFFFFFFF);
    // The part number travels in the reserved word, where the accessors look for it. The vertex
    // and index pointers are not captured, so they may be filled in or changed after the proto is
    // made.
    vertices.reserved = uint32_t(part);
    buffer_ref_t indices(&part_index_format, nullptr, this, 0xFFFFFFFF);
    indices.reserved = uint32_t(part);
    if (!proto->add_buffer_ref(vertices) ||
        !proto->indices.prepend_copy(proto->indices.count(), indices)) {
        // A proto with only one of its two streams is given back rather than returned half built.
        gfx_proto_release(proto);
        return nullptr;
    }
    proto->primitive = PRIM_TRIANGLES;
    return proto;
}

// Sets pointers into memory the caller provides, which must be aligned for std::max_align_t and
// hold segment_part_arrays_size bytes. Earlier pointers are overwritten without being released,
// part_count is left to the caller, and the marker vertices themselves are not initialised.
size_t segment_t::init_part_arrays(void* block, segment_t* segment, uint32_t parts,
                                   uint32_t markers) {
    const part_arrays_layout_t l = part_arrays_layout(parts, markers);
    auto* base = static_cast<uint8_t*>(block);
    segment->index_counts = reinterpret_cast<uint32_t*>(base + l.index_counts);
    segment->index_data = reinterpret_cast<uint16_t**>(base + l.index_data);
    segment->part_centres = reinterpret_cast<vec3_t*>(base + l.centres);
    segment->part_radii = reinterpret_cast<float*>(base + l.radii);
    segment->vertex_counts = reinterpret_cast<uint32_t*>(base + l.vertex_counts);
    segment->vertex_data = reinterpret_cast<pnct_vertex_t**>(base + l.vertex_data);
    segment->protos = reinterpret_cast<r_proto_t**>(base + l.protos);
    for (uint32_t i = 0; i < parts; ++i) {
        segment->index_counts[i] = 0;
        segment->index_data[i] = nullptr;
        segment->part_centres[i] = {0.0f, 0.0f, 0.0f};
        segment->part_radii[i] = 0.0f;
        segment->vertex_counts[i] = 0;
        segment->vertex_data[i] = nullptr;
        segment->protos[i] = nullptr;
    }
    segment->marker_count = markers;
    // Without markers the extra slot does not exist, and this write would land on the first entry
    // of protos.
    if (markers > 0)
        segment->vertex_data[parts] = reinterpret_cast<pnct_vertex_t*>(base + l.markers);
    return l.end;
}

bool segment_t::alloc_parts(uint32_t parts, const uint32_t* part_vertices,
                            const uint32_t* part_indices, uint32_t markers) {
    // Releasing before any check means that every failure below leaves the segment empty rather
    // than with its old geometry.
    release_geometry();
    if (parts == 0)
        return false;
    size_t total = segment_part_arrays_size(parts, markers);
    for (uint32_t i = 0; i < parts; ++i) {
        if (part_vertices[i] > SEGMENT_PART_VERTICES_MAX) {
            msg_warning("[segment] Part %u has %u vertices, more than 16-bit indices address; "
                        "the segment is not built.",
                        i, part_vertices[i]);
            return false;
        }
        total += segment_part_data_size(part_vertices[i], part_indices[i]);
    }
    // The allocator is given a 32-bit size. A larger total is refused here, since the cast would
    // cut it down to a block too small for the layout.
    void* memory = total <= UINT32_MAX ? mm_sys_alloc(uint32_t(total)) : nullptr;
    if (!memory) {
        msg_error("[segment] Unable to allocate %zu bytes of segment geometry.", total);
        return false;
    }
    block = memory;
    block_size = total;
    // The returned size is the offset of the first part's data. The protos are all null at this
    // point, so no part is drawable until a builder enters them; the vertices and indices are also
    // still to be written.
    size_t at = init_part_arrays(block, this, parts, markers);
    part_count = parts;
    auto* base = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < parts; ++i) {
        vertex_counts[i] = part_vertices[i];
        index_counts[i] = part_indices[i];
        vertex_data[i] = reinterpret_cast<pnct_vertex_t*>(base + at);
        // Indices follow directly behind their own part's vertices. For 4 vertices and 6 indices
        // they start 144 bytes in and end at 156, where the next part begins. The step below must
        // use the same size function as the total above, or the parts would run past the block.
        index_data[i] = reinterpret_cast<uint16_t*>(
            base + at + size_t(part_vertices[i]) * sizeof(pnct_vertex_t));
        at += segment_part_data_size(part_vertices[i], part_indices[i]);
    }
    return true;
}

void segment_t::release_geometry() {
    if (block) {
        // The protos array lies inside the block, so the protos have to be released before the
        // block is freed.
        for (uint32_t i = 0; i < part_count; ++i)
            if (protos[i])
                gfx_proto_release(protos[i]);
        mm_sys_free(block);
    }
    // The extra proto is held outside the block and is released even when no block was allocated.
    // Resetting all fields below makes a second call do nothing, which alloc_parts and the
    // destructor rely on.
    if (extra_proto)
        gfx_proto_release(extra_proto);
    extra_proto = nullptr;
    block = nullptr;
    block_size = 0;
    part_centres = nullptr;
    part_radii = nullptr;
    part_count = 0;
    protos = nullptr;
    vertex_counts = nullptr;
    vertex_data = nullptr;
    index_counts = nullptr;
    index_data = nullptr;
    marker_count = 0;
}

} // namespace kelvo
