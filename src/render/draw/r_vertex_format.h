// Vertex layouts and references to vertex or index data.
//
// A vertex format is static data of one vertex layout: its stride, its elements (byte offset,
// kind, normalised flag, attribute slot) and an accessor that maps a reference to the start and
// count of the data to draw. A `buffer_ref_t` names the data: a format, an engine buffer record
// (counted; the user-memory record when the data is client memory), a byte offset, a data
// pointer and an element count.
//
// Attribute slots are the 16 vertex inputs the effect passes bind by slot number; the table
// below names, for each slot, the binding name a program's "#var" line gives it and the vertex
// array slot of the GL contexts (r_param.h) it feeds, so the render core and the GL program
// units speak of the same inputs.
#pragma once

#include "k3core/collections/arrays.h"
#include "render/formats/param/r_param.h"

#include <cstdint>

namespace kelvo {

struct gfx_buffer_t;
struct buffer_ref_t;

inline constexpr uint32_t R_ATTRIBUTE_SLOTS = 16;

enum r_attribute_slot_t : uint32_t {
    R_ATTR_POSITION = 0,
    R_ATTR_WEIGHT = 1,
    R_ATTR_NORMAL = 2,
    R_ATTR_COLOR = 3, // primary colour
    R_ATTR_SECONDARY_COLOR = 4,
    R_ATTR_FOG = 5,
    R_ATTR_TEXCOORD0 = 8, // 8-15: texture coordinates 0-7
};

struct r_attribute_slot_info_t {
    const char* binding; // the "#var" binding name of the input
    int32_t array_slot;  // the GL context's vertex array slot (r_param.h)
};

// Indexed by attribute slot. Slots without a conventional array feed generic attributes.
inline constexpr r_attribute_slot_info_t r_attribute_slots[R_ATTRIBUTE_SLOTS] = {
    {"POSITION", R_SLOT_POSITION},      {"ATTR1", R_SLOT_ATTR + 1},
    {"NORMAL", R_SLOT_NORMAL},          {"COLOR0", R_SLOT_COLOR},
    {"COLOR1", R_SLOT_COLOR + 1},       {"ATTR5", R_SLOT_ATTR + 5},
    {"ATTR6", R_SLOT_ATTR + 6},         {"ATTR7", R_SLOT_ATTR + 7},
    {"TEXCOORD0", R_SLOT_TEXCOORD},     {"TEXCOORD1", R_SLOT_TEXCOORD + 1},
    {"TEXCOORD2", R_SLOT_TEXCOORD + 2}, {"TEXCOORD3", R_SLOT_TEXCOORD + 3},
    {"TEXCOORD4", R_SLOT_TEXCOORD + 4}, {"TEXCOORD5", R_SLOT_TEXCOORD + 5},
    {"TEXCOORD6", R_SLOT_TEXCOORD + 6}, {"TEXCOORD7", R_SLOT_TEXCOORD + 7},
};

// Element kinds.
enum r_element_kind_t : uint32_t {
    R_ELEM_UBYTE3 = 1,
    R_ELEM_UBYTE4 = 2,
    R_ELEM_SHORT1 = 3,
    R_ELEM_INT1 = 4,
    R_ELEM_FLOAT1 = 5,
    R_ELEM_FLOAT2 = 6,
    R_ELEM_FLOAT3 = 7,
    R_ELEM_FLOAT4 = 8,
};

inline constexpr uint32_t R_ELEM_NORMALIZED = 0x4000;

// The packed word of an element: bits 0-7 byte offset, bits 8-13 kind, bit 14 normalised.
constexpr uint32_t r_element_word(uint32_t offset, uint32_t kind, bool normalized = false) {
    return (offset & 0xFF) | ((kind & 0x3F) << 8) | (normalized ? R_ELEM_NORMALIZED : 0);
}

struct r_vertex_element_t {
    uint32_t word; // r_element_word
    uint32_t slot; // attribute slot

    uint32_t offset() const { return word & 0xFF; }
    uint32_t kind() const { return (word >> 8) & 0x3F; }
    bool normalized() const { return (word & R_ELEM_NORMALIZED) != 0; }
};

// Where the data of a reference starts (a byte offset into its buffer, or a client address)
// and how many vertices or indices it holds.
struct r_data_span_t {
    uintptr_t start;
    uint32_t count;
};

struct r_vertex_format_t {
    uint32_t stride;
    uint32_t element_count;
    const r_vertex_element_t* elements;
    r_data_span_t (*accessor)(const buffer_ref_t& ref);
};

// The default accessor: the reference's offset (added to its data pointer for the user-memory
// record) and its element count.
r_data_span_t r_default_accessor(const buffer_ref_t& ref);
// The accessor of references whose data points at an r_draw_pair_t the owner rewrites before
// each draw.
r_data_span_t r_draw_pair_accessor(const buffer_ref_t& ref);

struct r_draw_pair_t {
    const void* data;
    uint32_t count;
};

// No elements, stride 0: the format of a reference nobody described.
extern const r_vertex_format_t r_vertex_format_empty;

// A counted reference to vertex or index data, copied by value.
struct buffer_ref_t {
    // The empty format over the user-memory record.
    buffer_ref_t();
    // buffer null: the user-memory record.
    buffer_ref_t(const r_vertex_format_t* format, gfx_buffer_t* buffer, const void* data,
                 uint32_t count, uint32_t offset = 0);
    buffer_ref_t(const buffer_ref_t& other);
    buffer_ref_t& operator=(const buffer_ref_t& other);
    ~buffer_ref_t() { release(); }

    // Points at buffer (counted; the old one dropped).
    void set_buffer(gfx_buffer_t* target);
    // Drops the buffer, leaving the reference without one.
    void release() { set_buffer(nullptr); }
    r_data_span_t span() const { return format->accessor(*this); }

    const r_vertex_format_t* format = &r_vertex_format_empty;
    gfx_buffer_t* buffer = nullptr;
    uint32_t offset = 0;
    const void* data = nullptr;
    uint32_t reserved = 0;
    uint32_t count = 0; // 0xFFFFFFFF where the accessor reads the count elsewhere
};

// Drops every reference's buffer from the last to the first, then empties the array (its
// storage stays).
void buffer_refs_clear(array_t<buffer_ref_t>& refs);

} // namespace kelvo
