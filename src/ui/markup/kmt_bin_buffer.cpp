#include "ui/markup/kmt_bin_buffer.h"

#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "ui/markup/kmt_local.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvo {

namespace {

constexpr r_vertex_element_t ui_vertex_elements[] = {
    {r_element_word(offsetof(p2ct_vertex_t, x), R_ELEM_FLOAT2), R_ATTR_POSITION},
    {r_element_word(offsetof(p2ct_vertex_t, color), R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(offsetof(p2ct_vertex_t, u), R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};

// The batch records follow the count, aligned for their pointers; the vertices follow the
// records.
constexpr uint32_t records_offset() {
    const uint32_t align = uint32_t(alignof(kmt_batch_t));
    return (uint32_t(sizeof(uint32_t)) + align - 1) / align * align;
}
static_assert(alignof(kmt_batch_t) % alignof(p2ct_vertex_t) == 0);

void write_vertices(p2ct_vertex_t* v, const kmt_rect_t& q, const kmt_rect_t& t, uint32_t c) {
    v[0] = {q.left, q.bottom, c, t.left, t.bottom};
    v[1] = {q.left, q.top, c, t.left, t.top};
    v[2] = {q.right, q.top, c, t.right, t.top};
    v[3] = {q.left, q.bottom, c, t.left, t.bottom};
    v[4] = {q.right, q.top, c, t.right, t.top};
    v[5] = {q.right, q.bottom, c, t.right, t.bottom};
}

} // namespace

const r_vertex_format_t kmt_quad_vertex_format = {uint32_t(sizeof(p2ct_vertex_t)), 3,
                                                  ui_vertex_elements, &r_default_accessor};
const r_vertex_format_t kmt_batch_vertex_format = {uint32_t(sizeof(p2ct_vertex_t)), 3,
                                                   ui_vertex_elements, &r_draw_pair_accessor};

uint32_t kmt_bin_buffer::block_size_for(uint32_t batches, uint32_t items) {
    const uint64_t bytes = uint64_t(records_offset()) + uint64_t(batches) * sizeof(kmt_batch_t) +
                           uint64_t(items) * KMT_ITEM_VERTICES * sizeof(p2ct_vertex_t);
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

kmt_bin_buffer::kmt_bin_buffer() {
    reserve(uint32_t(sizeof(uint32_t)));
}

kmt_bin_buffer::~kmt_bin_buffer() {
    clear();
    std::free(block);
    kmt_bin_buffer_bytes_add(-int64_t(block_size));
}

bool kmt_bin_buffer::reserve(uint32_t bytes) {
    auto* grown = static_cast<uint8_t*>(std::realloc(block, bytes));
    if (!grown)
        return false;
    if (!block)
        std::memset(grown, 0, bytes);
    block = grown;
    kmt_bin_buffer_bytes_add(int64_t(bytes) - int64_t(block_size));
    block_size = bytes;
    return true;
}

kmt_batch_t* kmt_bin_buffer::records() const {
    return reinterpret_cast<kmt_batch_t*>(block + records_offset());
}

uint32_t kmt_bin_buffer::batch_count() const {
    uint32_t count = 0;
    if (block)
        std::memcpy(&count, block, sizeof count);
    return count;
}

const kmt_batch_t* kmt_bin_buffer::batch(uint32_t i) const {
    return i < batch_count() ? &records()[i] : nullptr;
}

void kmt_bin_buffer::add(kmt_buffer_t* buffer, float dx, float dy) {
    if (!buffer)
        return;
    // The counts for the block and the bounding box (as kmt_buffer_t::bounding_box) in one walk,
    // in locals: the items' bytes could alias the members for the compiler.
    kmt_rect_t box;
    uint32_t batches = 0, shown = 0;
    uint8_t* p = buffer->start;
    uint8_t* const end = buffer->end;
    if (p && p < end) {
        const kmt_item_t* item = kmt_buffer_t::item_at(p);
        int16_t page = item->page;
        box = item->quad;
        batches = 1;
        shown = item->hidden() ? 0 : 1;
        for (p = kmt_buffer_t::after(kmt_buffer_t::item_at(p)); p < end;
             p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
            item = kmt_buffer_t::item_at(p);
            batches += item->name() || item->page != page;
            page = item->page;
            shown += !item->hidden();
            kmt_box_widen(box, item->quad);
        }
    }
    estimate += batches;
    visible += shown;
    added.push_back(
        {buffer, dx, dy, {box.left + dx, box.right + dx, box.top + dy, box.bottom + dy}});
}

bool kmt_bin_buffer::build(const kmt_rect_t& clip) {
    release_built();
    const uint32_t needed = block_size_for(estimate, visible);
    if (needed > block_size && !reserve(needed)) {
        msg_error("<kmt_bin_buffer> cannot allocate enough memory to operate [%u bytes]", needed);
        added.clear();
        visible = estimate = 0;
        return false;
    }
    kmt_batch_t* batches = records();
    uint32_t count = 0;
    auto* vertex = reinterpret_cast<p2ct_vertex_t*>(block + records_offset() +
                                                    size_t(estimate) * sizeof(kmt_batch_t));
    // The resource of the last name item; buffers of one window mostly name the same font.
    kmt_hold_t last;
    // Locals, and vertex counts from the batch's first vertex when it closes: the vertices'
    // stores could alias the clip, the buffers and the records for the compiler.
    const kmt_rect_t cut = clip;
    for (const added_t& entry : added) {
        const kmt_rect_t box = entry.box;
        if (box.right < cut.left || box.left > cut.right || box.top < cut.bottom ||
            box.bottom > cut.top)
            continue;
        const bool inside = box.left >= cut.left && box.right <= cut.right && box.top <= cut.top &&
                            box.bottom >= cut.bottom;
        const float dx = entry.dx, dy = entry.dy;
        const kmt_hold_t* resource = nullptr; // none before the buffer's first name item
        kmt_batch_t* current = nullptr;
        p2ct_vertex_t* first = nullptr; // the current batch's first vertex
        const auto close_batch = [&] {
            if (current)
                current->draw.count = uint32_t(vertex - first);
        };
        bool have_page = false;
        int16_t page = 0;
        uint8_t* const end = entry.buffer->end;
        for (uint8_t* p = entry.buffer->start; p && p < end;
             p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
            const kmt_item_t* item = kmt_buffer_t::item_at(p);
            const char* name = item->name();
            if (name) {
                if (!last.loaded() || !last.holds(name))
                    last.set(name);
                resource = &last;
            }
            if ((name || !have_page || item->page != page) && count < estimate) {
                close_batch();
                current = new (&batches[count++]) kmt_batch_t;
                current->draw.data = vertex;
                first = vertex;
                c_item_t* material = nullptr;
                const font_t* f = resource ? resource->font() : nullptr;
                if (f)
                    material = f->get_material(uint32_t(item->page));
                else if (resource && resource->material())
                    material = resource->item();
                if (material) {
                    material->add_reference();
                    current->material = material;
                }
            }
            have_page = true;
            page = item->page;
            if (item->hidden() || !current || !current->material)
                continue;
            const kmt_rect_t& iq = item->quad;
            kmt_rect_t q = {iq.left + dx, iq.right + dx, iq.top + dy, iq.bottom + dy};
            kmt_rect_t t = item->tex;
            if (!inside && !kmt_clip_quad(q, cut, t, true))
                continue;
            write_vertices(vertex, q, t, item->color);
            vertex += KMT_ITEM_VERTICES;
        }
        close_batch();
    }
    std::memcpy(block, &count, sizeof count);
    added.clear();
    visible = estimate = 0;

    for (uint32_t i = 0; i < count; ++i) {
        kmt_batch_t& batch = batches[i];
        if (!batch.material || batch.draw.count == 0)
            continue;
        r_proto_t* proto = gfx_proto_create();
        if (!proto)
            continue;
        proto->set_material(batch.material);
        proto->primitive = PRIM_TRIANGLES;
        proto->packets = kmt_ortho_packets();
        proto->add_buffer_ref(
            buffer_ref_t(&kmt_batch_vertex_format, nullptr, &batch.draw, 0xFFFFFFFF));
        batch.proto = proto;
        built.push_back(proto);
    }
    return true;
}

void kmt_bin_buffer::queue(r_queue_t* queue) {
    for (r_proto_t* proto : built) {
        r_proto_t* fresh = gfx_proto_create();
        if (!fresh)
            return;
        fresh->set_material(proto->material.get());
        fresh->primitive = proto->primitive;
        fresh->append_buffer_refs(proto->streams);
        fresh->packets = proto->packets;
        gfx_queue_proto_in(fresh, queue);
        gfx_proto_release(fresh);
    }
}

void kmt_bin_buffer::clear() {
    release_built();
    visible = estimate = 0;
}

void kmt_bin_buffer::release_built() {
    const uint32_t count = batch_count();
    kmt_batch_t* batches = records();
    for (uint32_t i = 0; i < count; ++i) {
        if (batches[i].material)
            batches[i].material->drop_reference();
        batches[i] = kmt_batch_t{};
    }
    for (r_proto_t* proto : built)
        gfx_proto_release(proto);
    built.clear();
    if (block) {
        const uint32_t zero = 0;
        std::memcpy(block, &zero, sizeof zero);
    }
}

} // namespace kelvo
