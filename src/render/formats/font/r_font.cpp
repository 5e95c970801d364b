/*
 * Loads a bitmap font from its text file and draws its glyphs in batches. The unit's load builds a
 * font_t in the item's memory, has the file parsed into it and turns pixel rectangles into texture
 * coordinates by the size of page 0. Drawing enters through add_glyph, which selects the page,
 * appends six vertices and flushes a full batch; flush copies the vertices to a buffer and queues
 * one proto. A partly filled batch waits until the material changes or flush is called, so a run
 * of text has to end with a flush.
 */
#include "render/formats/font/r_font.h"

#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/r_text_format.h"
#include "render/front/gfx_buffer.h"

#include <cstring>
#include <new>

namespace kelvo {

const unit_attribute_t font_u::attributes[] = {
    {&font_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t font_u::descriptor = unit_describe(
    "font", "font_u", &unit_create<font_u>, &resource_unit_u::descriptor, font_u::attributes);

namespace {

// The file named path parsed into font; false with the error logged.
bool font_read(const char* path, font_t& font) {
    static const text_file_messages_t messages = {
        .cannot_open = "[font parse] can't open %s",
        .too_big = "[font parse] the file '%s' is bigger than we can handle: size %llu.",
        .no_memory = "[font parse] failed to allocate read buffer of size %zu.",
        .no_memory_gives_size = true,
        .cannot_read = "[font parse] error reading %s",
    };
    return text_file_parse(path, messages, [&](const char* text, uint32_t length) {
        return font_parse_text(path, text, length, font);
    });
}

// The pixel size of a page material's first texture; zeros when it has none (the glyphs then
// keep their pixels).
void font_page_size(c_item_t* material, uint32_t& width, uint32_t& height) {
    width = height = 0;
    material_lock_t locked(material);
    const material_t* m = locked.data();
    // The texture is tested first because get_size logs an error when there is none. A failed
    // get_size also ends in zeros, which load takes as "do not convert".
    if (m && m->texture[0].get() && !m->get_size(width, height))
        width = height = 0;
}

constexpr uint32_t FONT_GLYPH_VERTICES = 6;

constexpr r_vertex_element_t p2ct_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT2), R_ATTR_POSITION},
    {r_element_word(8, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(12, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};

r_data_span_t p2ct_accessor(const buffer_ref_t& ref) {
    return {0, ref.count * FONT_GLYPH_VERTICES};
}

r_packet_list_t* text_packets = nullptr;

} // namespace

const r_vertex_format_t p2ct_vertex_format = {sizeof(p2ct_vertex_t), 3, p2ct_elements,
                                              &p2ct_accessor};

// The list is read when a batch is flushed, so glyphs still waiting in a batch go out with the new
// list, not with the one set when they were added.
void font_set_packets(r_packet_list_t* packets) {
    text_packets = packets;
}

void font_t::set_page(uint32_t page, r_queue_t* queue) {
    if (page_count == 0) {
        msg_error("font: No materials defined!");
        return;
    }
    if (page >= page_count) {
        msg_error("font: Material index %u too high, falling back to 0!", page);
        page = 0;
    }
    c_item_t* material = pages[page].get();
    // Materials are compared, not page numbers, so pages sharing one material item also share a
    // batch. The flush has to come before current changes, because flush draws with current.
    if (material != current)
        flush(queue);
    current = material;
}

void font_t::add_glyph(r_queue_t* queue, uint32_t page, const font_rect_t& s, uint32_t color,
                       const font_rect_t& t) {
    set_page(page, queue);
    // The triangles share the diagonal from (x0, y1) to (x1, y0), so those two corners appear
    // twice.
    const p2ct_vertex_t quad[FONT_GLYPH_VERTICES] = {
        {s.x0, s.y1, color, t.x0, t.y1}, {s.x0, s.y0, color, t.x0, t.y0},
        {s.x1, s.y0, color, t.x1, t.y0}, {s.x0, s.y1, color, t.x0, t.y1},
        {s.x1, s.y0, color, t.x1, t.y0}, {s.x1, s.y1, color, t.x1, t.y1},
    };
    // A full batch is emptied at once, so batch_glyphs is at most 649 here: that glyph takes
    // vertices 3894 to 3899, the last of the 3900 that load allocated.
    const uint32_t first = batch_glyphs * FONT_GLYPH_VERTICES;
    for (uint32_t i = 0; i < FONT_GLYPH_VERTICES; ++i)
        batch[first + i] = quad[i];
    if (++batch_glyphs == FONT_BATCH_GLYPHS)
        flush(queue);
}

void font_t::flush(r_queue_t* queue) {
    // The count is reset before the early returns, so the batch is empty afterwards even when
    // nothing could be drawn, and add_glyph cannot write past its end.
    const uint32_t glyphs = batch_glyphs;
    batch_glyphs = 0;
    if (!queue || !current || glyphs == 0)
        return;
    const uint32_t bytes = glyphs * FONT_GLYPH_VERTICES * uint32_t(sizeof(p2ct_vertex_t));
    gfx_buffer_t* buffer = gfx_buffer_create(bytes, GFX_BUFFER_SYSTEM_MEMORY | GFX_BUFFER_VERTEX);
    // Each step gives null when the one before it failed, so the single test of proto covers the
    // buffer, its memory and the proto.
    void* memory = buffer && buffer->storage ? buffer->storage->open() : nullptr;
    r_proto_t* proto = memory ? gfx_proto_create() : nullptr;
    if (!proto) {
        gfx_buffer_destroy(buffer);
        return;
    }
    std::memcpy(memory, batch.data(), bytes);
    buffer->storage->close();
    proto->primitive = PRIM_TRIANGLES;
    proto->add_buffer_ref(buffer_ref_t(&p2ct_vertex_format, buffer, nullptr, glyphs));
    proto->set_material(current);
    proto->packets = text_packets;
    gfx_queue_proto_in(proto, queue);
    gfx_proto_release(proto); // the queue holds it now
}

c_item_t* font_t::get_material(uint32_t page) const {
    if (page_count == 0) {
        msg_error("font: No materials defined!");
        return nullptr;
    }
    if (page >= page_count) {
        msg_error("font: Material index %u too high!", page);
        return nullptr;
    }
    return pages[page].get();
}

void font_t::to_texture_coords(float width, float height) {
    // With a page 256 pixels wide, a glyph at x = 64 of width 16 gets u0 = 0.25 and u1 = 80 / 256
    // = 0.3125. The pixel position is overwritten, so a second run would divide coordinates that
    // are already divided.
    for (font_glyph_t& g : glyphs) {
        const float x = g.u0;
        const float y = g.v0;
        g.u0 = x / width;
        g.u1 = (x + float(g.width)) / width;
        g.v0 = y / height;
        g.v1 = (y + float(g.height)) / height;
    }
}

void font_t::release_pages() {
    // Tests before decrementing, so the unsigned index runs from 15 down to 0. The slots past
    // page_count are reset too.
    for (uint32_t i = FONT_PAGES_MAX; i-- > 0;)
        pages[i].reset();
    page_count = 0;
    current = nullptr;
}

const unit_descriptor_t* font_u::get_descriptor() const {
    return &descriptor;
}

bool font_u::load() {
    if (!item)
        return false;
    void* block = item->alloc_data(sizeof(font_t));
    if (!block)
        return false;
    auto* font = new (block) font_t;
    // The batch gets its full size up front because add_glyph writes by index and does not grow
    // it. If that fails, the file is not read. A font without pages still loads; set_page then
    // reports it.
    bool ok = font->batch.grow_by(FONT_BATCH_VERTICES) && font_read(item->name(), *font);
    if (ok && font->page_count != 0) {
        uint32_t width, height;
        font_page_size(font->pages[0].get(), width, height);
        if (width != 0 && height != 0)
            font->to_texture_coords(float(width), float(height));
        font->current = font->pages[0].get();
    }
    item->unfix_data();
    // Unloading also cleans up after a failed parse: it finds the font_t through data() and
    // releases the pages read so far.
    if (!ok)
        unload();
    return ok;
}

void font_u::unload() {
    // The font_t was made with placement new, so its destructor is called by hand, and this must
    // happen before the base class frees the memory under it.
    if (font_t* font = data()) {
        font->release_pages();
        font->~font_t();
    }
    resource_unit_u::unload();
}

} // namespace kelvo
