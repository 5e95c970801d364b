// The record layouts of the four model files, as they are stored: ".kmg" geometry, ".kmd"
// descriptors, ".kmc" collision and ".kma" animation. All numbers are little-endian, every
// offset counts from the first byte of the file, and the files are read in place, so each
// record is pinned to its stored size and field positions. Records hold only 32-bit fields (or
// bytes), so a table that starts on a 4-byte boundary can be read through these types.
#pragma once

#include "kernel/math/math_types.h"
#include "units/unit_token.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelvo {

static_assert(std::endian::native == std::endian::little, "model files are read in place");

// A packed name (token_t) stored as its two 32-bit halves, low half first.
struct model_token_t {
    uint32_t low;
    uint32_t high;

    token_t get() const { return {uint64_t(high) << 32 | low}; }
    static model_token_t of(token_t t) { return {uint32_t(t.value), uint32_t(t.value >> 32)}; }
    friend bool operator==(model_token_t a, model_token_t b) {
        return a.low == b.low && a.high == b.high;
    }
};
static_assert(sizeof(model_token_t) == 8);

// An optional stream that is absent.
inline constexpr uint32_t MODEL_NO_STREAM = 0xFFFFFFFF;

// ---- ".kmg" geometry ----

inline constexpr uint32_t MODEL_GEOM_MAGIC = 0x4B6D6711; // "Kmg" and version 0x11
inline constexpr uint32_t MODEL_GEOM_HEADER_SIZE = 116;
inline constexpr uint8_t MODEL_BONE_NO_PARENT = 255;

struct model_geom_header_t {
    uint32_t magic; // MODEL_GEOM_MAGIC
    uint32_t piece_count;
    uint32_t part_count;
    uint32_t bone_count; // 0: never skinned
    uint32_t locator_count;
    sphere_t sphere; // of the whole geometry
    aabox_t box;
    uint32_t bone_offset;    // bone_count x model_bone_t
    uint32_t part_offset;    // part_count x model_part_t
    uint32_t locator_offset; // locator_count x model_locator_t
    uint32_t piece_offset;   // piece_count x model_piece_t
    uint32_t string_offset;  // pool of zero-terminated locator names
    uint32_t unused_50[3];
    uint32_t vertex_offset;
    uint32_t vertex_size_first;
    uint32_t unused_64;
    uint32_t vertex_size_second; // the vertex block is first + second bytes
    uint32_t index_offset;
    uint32_t index_size;
};
static_assert(sizeof(model_geom_header_t) == MODEL_GEOM_HEADER_SIZE);
static_assert(offsetof(model_geom_header_t, sphere) == 0x14);
static_assert(offsetof(model_geom_header_t, box) == 0x24);
static_assert(offsetof(model_geom_header_t, bone_offset) == 0x3C);
static_assert(offsetof(model_geom_header_t, string_offset) == 0x4C);
static_assert(offsetof(model_geom_header_t, vertex_offset) == 0x5C);
static_assert(offsetof(model_geom_header_t, vertex_size_second) == 0x68);
static_assert(offsetof(model_geom_header_t, index_size) == 0x70);

// The pieces and locators of a part are consecutive in their tables.
struct model_part_t {
    model_token_t name;
    uint32_t piece_count;
    uint32_t piece_first;
    uint32_t locator_count;
    uint32_t locator_first;
};
static_assert(sizeof(model_part_t) == 24);

struct model_locator_t {
    model_token_t name;
    placement_scale_t transform; // model space
    int32_t full_name;           // offset in the string pool, -1: none
};
static_assert(sizeof(model_locator_t) == 44);
static_assert(offsetof(model_locator_t, full_name) == 40);

// Stream offsets are file offsets; the vertex streams lie in the vertex block, the index stream
// in the index block. Optional streams are MODEL_NO_STREAM when absent.
struct model_piece_t {
    uint32_t index_count; // u16 indices, triangle list
    uint32_t vertex_count;
    uint32_t weights_per_set;
    uint32_t material; // column of the descriptor's material table
    sphere_t sphere;
    uint32_t unused_32[6];
    uint32_t positions;    // vertex_count x vec3_t
    uint32_t normals;      // vertex_count x vec3_t
    uint32_t texcoords;    // vertex_count x vec2_t
    uint32_t colors;       // vertex_count x u32
    uint32_t colors2;      // optional, vertex_count x u32
    uint32_t tangents;     // optional, vertex_count x vec4_t
    uint32_t indices;      // index_count x u16
    uint32_t weight_sets;  // vertex_count x u16: the set of each vertex
    uint32_t weights;      // sets x weights_per_set bytes (w / 255), a zero ends a set
    uint32_t bone_indices; // as the weights, one bone number per weight
};
static_assert(sizeof(model_piece_t) == 96);
static_assert(offsetof(model_piece_t, sphere) == 16);
static_assert(offsetof(model_piece_t, positions) == 56);
static_assert(offsetof(model_piece_t, colors2) == 72);
static_assert(offsetof(model_piece_t, indices) == 80);
static_assert(offsetof(model_piece_t, bone_indices) == 92);

// Parents come before their children.
struct model_bone_t {
    uint32_t unused_0[2];
    float unused_8[16];
    mat4_t inverse_bind;
    quat_t stretch; // axes of the scale
    quat_t rotation;
    vec3_t translation;
    vec3_t scale;
    float scale_factor;
    uint8_t parent; // MODEL_BONE_NO_PARENT: none
    uint8_t unused_197[3];
};
static_assert(sizeof(model_bone_t) == 200);
static_assert(offsetof(model_bone_t, inverse_bind) == 72);
static_assert(offsetof(model_bone_t, stretch) == 136);
static_assert(offsetof(model_bone_t, translation) == 168);
static_assert(offsetof(model_bone_t, scale_factor) == 192);
static_assert(offsetof(model_bone_t, parent) == 196);

// ---- ".kmd" descriptor ----

inline constexpr uint32_t MODEL_DESC_VERSION = 4;
inline constexpr uint32_t MODEL_DESC_HEADER_SIZE = 0x3C;

struct model_desc_header_t {
    uint32_t version; // MODEL_DESC_VERSION
    uint32_t material_count;
    uint32_t look_count;
    uint32_t unused_0c;
    uint32_t variant_count;
    uint32_t part_count; // equals the geometry's
    uint32_t unused_18;
    uint32_t variant_row_size;
    uint32_t unused_20;
    uint32_t look_offset;      // look_count x model_token_t
    uint32_t variant_offset;   // variant_count x model_token_t
    uint32_t range_offset;     // part_count x model_attribute_range_t
    uint32_t row_offset;       // variant_count rows of variant_row_size bytes
    uint32_t attribute_offset; // model_attribute_t records
    uint32_t material_offset;  // look_count x material_count u32 file offsets of texts
};
static_assert(sizeof(model_desc_header_t) == MODEL_DESC_HEADER_SIZE);
static_assert(offsetof(model_desc_header_t, variant_row_size) == 0x1C);
static_assert(offsetof(model_desc_header_t, look_offset) == 0x24);
static_assert(offsetof(model_desc_header_t, material_offset) == 0x38);

// The attributes of one part: records [first, end).
struct model_attribute_range_t {
    uint32_t first;
    uint32_t end;
};
static_assert(sizeof(model_attribute_range_t) == 8);

// Attribute types read by this system.
inline constexpr uint32_t MODEL_ATTRIBUTE_INT = 0;  // value: byte position in a variant row
inline constexpr uint32_t MODEL_ATTRIBUTE_UINT = 1; // as MODEL_ATTRIBUTE_INT
inline constexpr uint32_t MODEL_ATTRIBUTE_TEXT = 5; // value: file offset of a text

struct model_attribute_t {
    model_token_t name;
    uint32_t type;
    uint32_t value;
};
static_assert(sizeof(model_attribute_t) == 16);

// ---- ".kmc" collision ----

inline constexpr uint32_t MODEL_COLL_VERSION = 5;
inline constexpr uint32_t MODEL_COLL_HEADER_SIZE = 0x28;

struct model_coll_header_t {
    uint32_t version; // MODEL_COLL_VERSION
    uint32_t unused_04[2];
    uint32_t material_count;
    uint32_t unused_10[3];
    uint32_t material_offset; // material_count x u32 physics material
    uint32_t mesh_offset;     // model_coll_mesh_t records
    uint32_t first_offset;    // offset of the u32 that holds the first record's offset
};
static_assert(sizeof(model_coll_header_t) == MODEL_COLL_HEADER_SIZE);
static_assert(offsetof(model_coll_header_t, material_count) == 0x0C);
static_assert(offsetof(model_coll_header_t, material_offset) == 0x1C);

// Primitive kinds; MODEL_PRIM_END ends the list, other kinds are skipped by their size.
enum : uint32_t {
    MODEL_PRIM_BOX = 1,
    MODEL_PRIM_SPHERE = 2,
    MODEL_PRIM_CAPSULE = 3,
    MODEL_PRIM_PLANE = 4,
    MODEL_PRIM_MESH = 5,
    MODEL_PRIM_END = 6,
};

// The common head of every primitive record; the record is `size` bytes long.
struct model_prim_t {
    uint32_t kind;
    uint32_t size;
    uint32_t material; // index into the material table
    float surface;
    uint32_t extra[2]; // handed to the visitor as they are; for a mesh extra[0] is its index
};
static_assert(sizeof(model_prim_t) == 24);

struct model_prim_box_t {
    model_prim_t head;
    vec3_t centre;
    quat_t orientation;
    vec3_t sides;
};
static_assert(sizeof(model_prim_box_t) == 64);

struct model_prim_sphere_t {
    model_prim_t head;
    vec3_t centre;
    float radius;
};
static_assert(sizeof(model_prim_sphere_t) == 40);

struct model_prim_capsule_t {
    model_prim_t head;
    vec3_t centre;
    quat_t orientation;
    float radius;
    float length; // of the straight part
};
static_assert(sizeof(model_prim_capsule_t) == 60);

struct model_prim_plane_t {
    model_prim_t head;
    vec4_t plane; // a, b, c, d
};
static_assert(sizeof(model_prim_plane_t) == 40);

// A mesh record reads only its mesh index (at 16) beyond the common head's first 16 bytes.
inline constexpr uint32_t MODEL_PRIM_MESH_SIZE = 20;
inline constexpr uint32_t MODEL_PRIM_HEAD_SIZE = 8; // kind and size

// The bytes a record of a known kind holds (its fields included); 0 for kinds without fields of
// their own, which readers skip.
inline constexpr uint32_t model_prim_size(uint32_t kind) {
    switch (kind) {
    case MODEL_PRIM_BOX:
        return sizeof(model_prim_box_t);
    case MODEL_PRIM_SPHERE:
        return sizeof(model_prim_sphere_t);
    case MODEL_PRIM_CAPSULE:
        return sizeof(model_prim_capsule_t);
    case MODEL_PRIM_PLANE:
        return sizeof(model_prim_plane_t);
    case MODEL_PRIM_MESH:
        return MODEL_PRIM_MESH_SIZE;
    default:
        return 0;
    }
}

struct model_coll_mesh_t {
    uint32_t index_count;
    uint32_t vertex_count;
    uint32_t vertices; // vertex_count x vec3_t
    uint32_t indices;  // index_count x u16, triangle list
};
static_assert(sizeof(model_coll_mesh_t) == 16);

// ---- ".kma" animation ----

inline constexpr uint32_t MODEL_ANIM_VERSION = 3;
inline constexpr uint32_t MODEL_ANIM_HEADER_SIZE = 0x2C;
inline constexpr uint16_t MODEL_ANIM_ROOT_TRANSLATION = 0x2;
inline constexpr uint16_t MODEL_ANIM_ROOT_ROTATION = 0x4;

struct model_anim_header_t {
    uint32_t version; // MODEL_ANIM_VERSION
    uint8_t name[8];  // handed out as it is
    uint16_t key_count;
    uint16_t flags;
    uint32_t track_count;
    float length;                     // seconds
    uint32_t duration_offset;         // key_count x f32
    uint32_t track_bone_offset;       // track_count bytes
    uint32_t key_offset;              // key_count x track_count model_key_t, key-major
    uint32_t root_translation_offset; // key_count x vec3_t (flag 0x2)
    uint32_t root_rotation_offset;    // key_count x quat_t (flag 0x4)
};
static_assert(sizeof(model_anim_header_t) == MODEL_ANIM_HEADER_SIZE);
static_assert(offsetof(model_anim_header_t, key_count) == 0x0C);
static_assert(offsetof(model_anim_header_t, duration_offset) == 0x18);
static_assert(offsetof(model_anim_header_t, root_rotation_offset) == 0x28);

// The same four components as a bone's rest pose.
struct model_key_t {
    quat_t stretch;
    quat_t rotation;
    vec3_t translation;
    vec3_t scale;
};
static_assert(sizeof(model_key_t) == 56);

} // namespace kelvo
