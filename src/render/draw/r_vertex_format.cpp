/*
 * Keeps the counts of buffer records right as references to vertex data are made, copied and
 * dropped, and turns a reference into a start and count to draw. Construction, assignment and
 * destruction all go through set_buffer, where the counts change. A format's accessor decides how
 * the other fields are read, so a span may start at a buffer offset or at a client address.
 */
#include "render/draw/r_vertex_format.h"

#include "render/front/gfx_buffer.h"

namespace kelvo {

const r_vertex_format_t r_vertex_format_empty = {0, 0, nullptr, &r_default_accessor};

r_data_span_t r_default_accessor(const buffer_ref_t& ref) {
    uintptr_t start = ref.offset;
    // Client data at 0x1000 with offset 12 starts at 0x100C.
    if (ref.buffer && ref.buffer == gfx_get_user_buffer())
        start += reinterpret_cast<uintptr_t>(ref.data);
    return {start, ref.count};
}

r_data_span_t r_draw_pair_accessor(const buffer_ref_t& ref) {
    const auto* pair = static_cast<const r_draw_pair_t*>(ref.data);
    if (!pair)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(pair->data), pair->count};
}

buffer_ref_t::buffer_ref_t() {
    set_buffer(gfx_get_user_buffer());
}

buffer_ref_t::buffer_ref_t(const r_vertex_format_t* vertex_format, gfx_buffer_t* target,
                           const void* client_data, uint32_t element_count, uint32_t byte_offset)
    : format(vertex_format ? vertex_format : &r_vertex_format_empty), offset(byte_offset),
      data(client_data), count(element_count) {
    set_buffer(target ? target : gfx_get_user_buffer());
}

buffer_ref_t::buffer_ref_t(const buffer_ref_t& other)
    : format(other.format), offset(other.offset), data(other.data), reserved(other.reserved),
      count(other.count) {
    set_buffer(other.buffer);
}

buffer_ref_t& buffer_ref_t::operator=(const buffer_ref_t& other) {
    if (&other == this)
        return *this;
    set_buffer(other.buffer);
    format = other.format;
    offset = other.offset;
    data = other.data;
    reserved = other.reserved;
    count = other.count;
    return *this;
}

void buffer_ref_t::set_buffer(gfx_buffer_t* target) {
    // Counted before the old one is dropped: setting the same buffer at count 1 goes 1, 2, 1 and
    // does not destroy it.
    if (target)
        ++target->references;
    gfx_buffer_t* old = buffer;
    buffer = target;
    // The shared user-memory record is kept even at count zero.
    if (old && --old->references <= 0 && old != gfx_get_user_buffer())
        gfx_buffer_destroy(old);
}

void buffer_refs_clear(array_t<buffer_ref_t>& refs) {
    for (uint32_t i = refs.count(); i-- > 0;)
        refs[i].release();
    refs.clear();
}

} // namespace kelvo
