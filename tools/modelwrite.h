// The model writer behind tools/modelwrite: turns a model described in memory (or in the text
// descriptions below) into the bytes of ".kmg" geometry, ".kmd" descriptors, ".kmc" collision
// and ".kma" animation files and ".kdd" prefab descriptors, in exactly the record layouts the
// engine reads (src/models/model_files.h, src/world/defs/prefab_files.h). Header only, so that the tests build their fixtures with the
// tool's own code.
//
// Files are laid out header first, then the tables, then the data; every table and stream
// starts on a 4-byte boundary. Names that cannot be packed are written as the empty token.
//
// Text descriptions: one statement per line, words separated by blanks; blank lines and lines
// starting with "#" are skipped.
//   ".kmg": part NAME                             starts a part (its pieces and locators follow)
//           box MATERIAL SX SY SZ [CX CY CZ]      a box piece centred on the origin or on C
//           quad MATERIAL SX SZ                   a quad piece in the x-z plane facing +y
//           cylinder MATERIAL RADIUS WIDTH SEGMENTS   a capped cylinder along x
//           tile U V                              later boxes and quads repeat their image
//                                                 every U metres across and V metres up each
//                                                 face, from its bottom left corner (0: once
//                                                 over the face; both 0 at the start; else
//                                                 0.01 to 10000)
//   Each face of a box, the quad and each cylinder cap carry the whole image (or its tiles),
//   upright and unmirrored seen from outside: the top of the image up (+y) on side faces and
//   caps, towards -z on faces up, towards +z on faces down.
//           strip MATERIAL LENGTH WIDTH SEGMENTS  a strip from x = 0 to LENGTH, skinned from
//                                                 bone 0 to bone 1 along its length
//           locator NAME FULL|- X Y Z [SCALE [QW QX QY QZ]]   FULL "-": no full name
//           bone PARENT|- X Y Z                   rest translation from the parent
//           bind BONE|-                           later boxes, quads and cylinders follow that
//                                                 bone wholly (a bone given before); "-": bone 0
//   ".kmd": materials N | look NAME PATH... (N paths) | variant NAME | part (the next part) |
//           int NAME VALUE... (one per variant) | text NAME VALUE (the rest of the line)
//   ".kmc": material N | box MAT SURFACE CX CY CZ SX SY SZ | sphere MAT SURFACE CX CY CZ R |
//           capsule MAT SURFACE CX CY CZ R LENGTH | plane MAT SURFACE A B C D
//   ".kma": name TEXT (at most 8 bytes) | tracks BONE... (once) |
//           key DURATION followed by QW QX QY QZ TX TY TZ for each track | length SECONDS
//   ".kdd": version N (15 when not given) |
//           node X Y Z DX DY DZ                   a node: position and direction into the prefab
//           entry LANE CURVE | exit LANE CURVE    the entry or exit curve of lane 1-8 of the
//                                                 last node (-1 elsewhere)
//           terrain X Y Z NX NY NZ                a terrain edge point of the last node
//           curve SX SY SZ EX EY EZ               a straight AI curve (tangents along it, length
//                                                 the distance) leading towards no node
//           curve SX SY SZ EX EY EZ TX TY TZ UX UY UZ   a turning AI curve leaving the start
//                                                 along T and reaching the end along U; its
//                                                 length is that of the game's cubic through
//                                                 them (tangents scaled by a third of it)
//           ends NODE... | next CURVE... | flags F | group G   of the last curve; predecessors
//                                                 follow from the successor lists
//           light X Y Z QW QX QY QZ NODE          a traffic light
//           navigation NAME                       a navigation entry
#pragma once

#include "kernel/math/vector.h"
#include "kernel/util/bezier.h"
#include "models/model_files.h"
#include "units/unit_token.h"
#include "world/defs/prefab_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace model_write {

using namespace kelvo;

// ---- the models in memory ----

struct piece_t {
    uint32_t material = 0;
    std::vector<vec3_t> positions;
    std::vector<vec3_t> normals;   // (0, 1, 0) for each vertex when empty
    std::vector<vec2_t> texcoords; // (0, 0) when empty
    std::vector<uint32_t> colors;  // 0xFFFFFFFF when empty
    std::vector<uint32_t> colors2; // optional: absent when empty
    std::vector<vec4_t> tangents;  // optional: absent when empty
    std::vector<uint16_t> indices;
    // Skinning, written when the geometry has bones: the set of each vertex, and sets x
    // weights_per_set weights and bone numbers. Without sets every vertex follows bone 0.
    uint32_t weights_per_set = 0;
    std::vector<uint16_t> vertex_sets;
    std::vector<uint8_t> weights;
    std::vector<uint8_t> bones;
    bool has_sphere = false; // else computed from the positions
    sphere_t sphere = {};
};

struct part_t {
    std::string name;
    uint32_t piece_count = 0;
    uint32_t piece_first = 0;
    uint32_t locator_count = 0;
    uint32_t locator_first = 0;
};

struct locator_t {
    std::string name;
    bool has_full_name = false;
    std::string full_name;
    placement_scale_t transform = {{0, 0, 0}, 1, {1, 0, 0, 0}};
};

struct bone_t {
    mat4_t inverse_bind = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    quat_t stretch = {1, 0, 0, 0};
    quat_t rotation = {1, 0, 0, 0};
    vec3_t translation = {0, 0, 0};
    vec3_t scale = {1, 1, 1};
    float scale_factor = 1;
    uint8_t parent = MODEL_BONE_NO_PARENT;
};

struct geometry_t {
    std::vector<piece_t> pieces;
    std::vector<part_t> parts;
    std::vector<locator_t> locators;
    std::vector<bone_t> bones;
};

// Attribute types 0 and 1 take one value per variant (missing ones are 0), type 5 its text.
struct attribute_t {
    std::string name;
    uint32_t type = MODEL_ATTRIBUTE_INT;
    std::vector<uint32_t> values;
    std::string text;
};

struct descriptor_t {
    uint32_t material_count = 0;
    std::vector<std::string> looks;
    std::vector<std::vector<std::string>> materials; // [look][material]; missing cells ""
    std::vector<std::string> variants;
    std::vector<std::vector<attribute_t>> parts; // the attributes of each part
};

struct primitive_t {
    uint32_t kind = MODEL_PRIM_BOX;
    uint32_t material = 0;
    float surface = 0;
    uint32_t extra[2] = {0, 0};
    vec3_t centre = {0, 0, 0};
    quat_t orientation = {1, 0, 0, 0};
    vec3_t sides = {1, 1, 1};
    float radius = 0.5f;
    float length = 1;
    vec4_t plane = {0, 1, 0, 0};
    uint32_t mesh = 0;
    uint32_t size = 0; // 0: the kind's own size; else stored as it is (padded with zeros)
};

struct mesh_t {
    std::vector<vec3_t> vertices;
    std::vector<uint16_t> indices;
};

// The list is ended with a record of kind 6.
struct collision_t {
    std::vector<uint32_t> materials;
    std::vector<primitive_t> primitives;
    std::vector<mesh_t> meshes;
};

struct animation_t {
    char name[8] = {};
    float length = -1;            // below 0: the sum of the durations
    std::vector<float> durations; // one per key
    std::vector<uint8_t> track_bones;
    std::vector<model_key_t> keys;         // key-major: durations.size() x track_bones.size()
    std::vector<vec3_t> root_translations; // one per key when given (flag 0x2)
    std::vector<quat_t> root_rotations;    // one per key when given (flag 0x4)
};

// ---- bytes ----

class out_t {
  public:
    uint32_t at() const { return uint32_t(bytes.size()); }
    void align(uint32_t n = 4) {
        while (bytes.size() % n)
            bytes += '\0';
    }
    template <typename T>
    uint32_t put(const T& value) {
        const uint32_t start = at();
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        return start;
    }
    template <typename T>
    uint32_t put_all(const std::vector<T>& values) {
        const uint32_t start = at();
        if (!values.empty())
            bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        return start;
    }
    uint32_t put_text(const std::string& text) {
        const uint32_t start = at();
        bytes.append(text.c_str(), text.size() + 1);
        return start;
    }
    template <typename T>
    T* record(uint32_t offset) {
        return reinterpret_cast<T*>(bytes.data() + offset);
    }

    std::string bytes;
};

inline model_token_t pack(const std::string& name) {
    token_t t;
    if (!token_from_range(name.data(), uint32_t(name.size()), t))
        t = {};
    return model_token_t::of(t);
}

// The box and the smallest centred sphere around the box centre of points.
inline void bounds(const std::vector<vec3_t>& points, aabox_t& box, sphere_t& sphere) {
    box = {{0, 0, 0}, {0, 0, 0}};
    if (!points.empty())
        box = {points[0], points[0]};
    for (const vec3_t& p : points) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    sphere.centre = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                     (box.min.z + box.max.z) / 2};
    float r2 = 0;
    for (const vec3_t& p : points) {
        const float dx = p.x - sphere.centre.x, dy = p.y - sphere.centre.y,
                    dz = p.z - sphere.centre.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    sphere.radius = std::sqrt(r2);
}

template <typename T>
std::vector<T> filled(const std::vector<T>& given, size_t n, T value) {
    return given.empty() ? std::vector<T>(n, value) : given;
}

inline std::string write_geometry(const geometry_t& g) {
    out_t out;
    model_geom_header_t h = {};
    h.magic = MODEL_GEOM_MAGIC;
    h.piece_count = uint32_t(g.pieces.size());
    h.part_count = uint32_t(g.parts.size());
    h.bone_count = uint32_t(g.bones.size());
    h.locator_count = uint32_t(g.locators.size());
    std::vector<vec3_t> all;
    for (const piece_t& p : g.pieces)
        all.insert(all.end(), p.positions.begin(), p.positions.end());
    bounds(all, h.box, h.sphere);
    out.put(h);

    h.bone_offset = out.at();
    for (const bone_t& b : g.bones) {
        model_bone_t r = {};
        r.inverse_bind = b.inverse_bind;
        r.stretch = b.stretch;
        r.rotation = b.rotation;
        r.translation = b.translation;
        r.scale = b.scale;
        r.scale_factor = b.scale_factor;
        r.parent = b.parent;
        out.put(r);
    }
    h.part_offset = out.at();
    for (const part_t& p : g.parts)
        out.put(model_part_t{pack(p.name), p.piece_count, p.piece_first, p.locator_count,
                             p.locator_first});
    h.locator_offset = out.at();
    std::string pool;
    for (const locator_t& l : g.locators) {
        int32_t name = -1;
        if (l.has_full_name) {
            name = int32_t(pool.size());
            pool.append(l.full_name.c_str(), l.full_name.size() + 1);
        }
        out.put(model_locator_t{pack(l.name), l.transform, name});
    }
    h.piece_offset = out.at();
    std::vector<model_piece_t> pieces(g.pieces.size());
    for (size_t i = 0; i < g.pieces.size(); ++i)
        out.put(pieces[i]); // filled below
    h.string_offset = out.at();
    out.bytes += pool;
    out.align();

    // The vertex block: the deformable streams of every piece (its first size), then the
    // static ones (its second size).
    h.vertex_offset = out.at();
    for (size_t i = 0; i < g.pieces.size(); ++i) {
        const piece_t& p = g.pieces[i];
        const size_t n = p.positions.size();
        model_piece_t& r = pieces[i];
        r.index_count = uint32_t(p.indices.size());
        r.vertex_count = uint32_t(n);
        r.material = p.material;
        if (p.has_sphere) {
            r.sphere = p.sphere;
        } else {
            aabox_t ignored;
            bounds(p.positions, ignored, r.sphere);
        }
        r.positions = out.put_all(p.positions);
        r.normals = out.put_all(filled(p.normals, n, vec3_t{0, 1, 0}));
        r.tangents = p.tangents.empty() ? MODEL_NO_STREAM : out.put_all(p.tangents);
    }
    h.vertex_size_first = out.at() - h.vertex_offset;
    for (size_t i = 0; i < g.pieces.size(); ++i) {
        const piece_t& p = g.pieces[i];
        const size_t n = p.positions.size();
        model_piece_t& r = pieces[i];
        r.texcoords = out.put_all(filled(p.texcoords, n, vec2_t{0, 0}));
        r.colors = out.put_all(filled(p.colors, n, 0xFFFFFFFFu));
        r.colors2 = p.colors2.empty() ? MODEL_NO_STREAM : out.put_all(p.colors2);
    }
    h.vertex_size_second = out.at() - h.vertex_offset - h.vertex_size_first;

    h.index_offset = out.at();
    for (size_t i = 0; i < g.pieces.size(); ++i) {
        pieces[i].indices = out.put_all(g.pieces[i].indices);
        out.align();
    }
    h.index_size = out.at() - h.index_offset;

    for (size_t i = 0; i < g.pieces.size(); ++i) {
        const piece_t& p = g.pieces[i];
        model_piece_t& r = pieces[i];
        r.weight_sets = r.weights = r.bone_indices = MODEL_NO_STREAM;
        if (g.bones.empty())
            continue;
        const bool given = !p.vertex_sets.empty();
        r.weights_per_set = given ? p.weights_per_set : 1;
        r.weight_sets =
            out.put_all(given ? p.vertex_sets : std::vector<uint16_t>(p.positions.size(), 0));
        out.align();
        r.weights = out.put_all(given ? p.weights : std::vector<uint8_t>{255});
        out.align();
        r.bone_indices = out.put_all(given ? p.bones : std::vector<uint8_t>{0});
        out.align();
    }
    *out.record<model_geom_header_t>(0) = h;
    for (size_t i = 0; i < pieces.size(); ++i)
        *out.record<model_piece_t>(h.piece_offset + uint32_t(i * sizeof(model_piece_t))) =
            pieces[i];
    return out.bytes;
}

inline std::string write_descriptor(const descriptor_t& d) {
    out_t out;
    model_desc_header_t h = {};
    h.version = MODEL_DESC_VERSION;
    h.material_count = d.material_count;
    h.look_count = uint32_t(d.looks.size());
    h.variant_count = uint32_t(d.variants.size());
    h.part_count = uint32_t(d.parts.size());
    out.put(h);
    h.look_offset = out.at();
    for (const std::string& look : d.looks)
        out.put(pack(look));
    h.variant_offset = out.at();
    for (const std::string& variant : d.variants)
        out.put(pack(variant));

    // One 4-byte column of the variant rows for every integer attribute.
    std::vector<model_attribute_t> records;
    std::vector<std::vector<uint32_t>> columns;
    std::vector<std::string> texts; // of the string attributes, by record
    h.range_offset = out.at();
    for (const std::vector<attribute_t>& part : d.parts) {
        out.put(model_attribute_range_t{uint32_t(records.size()),
                                        uint32_t(records.size() + part.size())});
        for (const attribute_t& a : part) {
            model_attribute_t r = {pack(a.name), a.type, 0};
            if (a.type == MODEL_ATTRIBUTE_INT || a.type == MODEL_ATTRIBUTE_UINT) {
                r.value = uint32_t(columns.size() * 4);
                columns.push_back(a.values);
            }
            records.push_back(r);
            texts.push_back(a.type == MODEL_ATTRIBUTE_TEXT ? a.text : std::string());
        }
    }
    h.variant_row_size = uint32_t(columns.size() * 4);
    h.attribute_offset = out.at();
    for (const model_attribute_t& r : records)
        out.put(r);
    h.row_offset = out.at();
    for (size_t v = 0; v < d.variants.size(); ++v)
        for (const std::vector<uint32_t>& column : columns)
            out.put(uint32_t(v < column.size() ? column[v] : 0));
    h.material_offset = out.at();
    for (size_t i = 0; i < size_t(h.look_count) * h.material_count; ++i)
        out.put(uint32_t(0)); // filled below
    for (size_t l = 0; l < d.looks.size(); ++l)
        for (uint32_t m = 0; m < d.material_count; ++m) {
            const std::string path =
                l < d.materials.size() && m < d.materials[l].size() ? d.materials[l][m] : "";
            const uint32_t at = out.put_text(path);
            *out.record<uint32_t>(h.material_offset + uint32_t((l * h.material_count + m) * 4)) =
                at;
        }
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].type == MODEL_ATTRIBUTE_TEXT)
            out.record<model_attribute_t>(h.attribute_offset + uint32_t(i * 16))->value =
                out.put_text(texts[i]);
    out.align();
    *out.record<model_desc_header_t>(0) = h;
    return out.bytes;
}

inline uint32_t primitive_size(uint32_t kind) {
    const uint32_t size = model_prim_size(kind);
    return size != 0 ? size : uint32_t(sizeof(model_prim_t));
}

inline std::string write_collision(const collision_t& c) {
    out_t out;
    model_coll_header_t h = {};
    h.version = MODEL_COLL_VERSION;
    h.material_count = uint32_t(c.materials.size());
    out.put(h);
    h.material_offset = out.put_all(c.materials);
    h.first_offset = out.put(uint32_t(0)); // filled below
    h.mesh_offset = out.at();
    std::vector<model_coll_mesh_t> meshes(c.meshes.size());
    for (const model_coll_mesh_t& m : meshes)
        out.put(m);
    for (size_t i = 0; i < c.meshes.size(); ++i) {
        meshes[i].vertex_count = uint32_t(c.meshes[i].vertices.size());
        meshes[i].index_count = uint32_t(c.meshes[i].indices.size());
        meshes[i].vertices = out.put_all(c.meshes[i].vertices);
        meshes[i].indices = out.put_all(c.meshes[i].indices);
        out.align();
        *out.record<model_coll_mesh_t>(h.mesh_offset + uint32_t(i * 16)) = meshes[i];
    }
    *out.record<uint32_t>(h.first_offset) = out.at();
    for (const primitive_t& p : c.primitives) {
        const uint32_t natural = primitive_size(p.kind);
        const model_prim_t head = {
            p.kind, p.size ? p.size : natural, p.material, p.surface, {p.extra[0], p.extra[1]}};
        const uint32_t start = out.at();
        switch (p.kind) {
        case MODEL_PRIM_BOX:
            out.put(model_prim_box_t{head, p.centre, p.orientation, p.sides});
            break;
        case MODEL_PRIM_SPHERE:
            out.put(model_prim_sphere_t{head, p.centre, p.radius});
            break;
        case MODEL_PRIM_CAPSULE:
            out.put(model_prim_capsule_t{head, p.centre, p.orientation, p.radius, p.length});
            break;
        case MODEL_PRIM_PLANE:
            out.put(model_prim_plane_t{head, p.plane});
            break;
        case MODEL_PRIM_MESH: {
            model_prim_t mesh_head = head;
            mesh_head.extra[0] = p.mesh;
            out.put(mesh_head);
            out.bytes.resize(start + natural);
            break;
        }
        default:
            out.put(head);
            break;
        }
        if (p.size > natural)
            out.bytes.resize(start + p.size, '\0');
    }
    out.put(model_prim_t{MODEL_PRIM_END, MODEL_PRIM_HEAD_SIZE, 0, 0, {0, 0}});
    out.bytes.resize(out.bytes.size() - (sizeof(model_prim_t) - MODEL_PRIM_HEAD_SIZE));
    *out.record<model_coll_header_t>(0) = h;
    return out.bytes;
}

inline std::string write_animation(const animation_t& a) {
    out_t out;
    model_anim_header_t h = {};
    h.version = MODEL_ANIM_VERSION;
    memcpy(h.name, a.name, sizeof h.name);
    h.key_count = uint16_t(a.durations.size());
    h.track_count = uint32_t(a.track_bones.size());
    float sum = 0;
    for (float d : a.durations)
        sum += d;
    h.length = a.length < 0 ? sum : a.length;
    out.put(h);
    h.duration_offset = out.put_all(a.durations);
    h.key_offset = out.put_all(a.keys);
    if (!a.root_translations.empty()) {
        h.flags |= MODEL_ANIM_ROOT_TRANSLATION;
        h.root_translation_offset = out.put_all(a.root_translations);
    }
    if (!a.root_rotations.empty()) {
        h.flags |= MODEL_ANIM_ROOT_ROTATION;
        h.root_rotation_offset = out.put_all(a.root_rotations);
    }
    h.track_bone_offset = out.put_all(a.track_bones);
    out.align();
    *out.record<model_anim_header_t>(0) = h;
    return out.bytes;
}

// ---- shapes of the geometry descriptions ----

// How often a face repeats its image: once every u metres across and v metres up; 0 maps the
// whole image once onto the face's extent along that direction.
struct tile_t {
    float u = 0, v = 0;
};

// The image repeats along an edge of this length.
inline float repeats(float length, float tile) {
    return tile > 0 ? length / tile : 1.0f;
}

// A quad from origin along u and v. Its image stands upright seen from the normal's side, with
// u to the right and v up: images are stored top row first, so V falls from 1 at the origin
// (the image's bottom) towards the far v edge.
inline void add_quad(piece_t& p, vec3_t origin, vec3_t u, vec3_t v, vec3_t normal,
                     tile_t tile = {}) {
    const uint16_t base = uint16_t(p.positions.size());
    const vec2_t uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float ru = repeats(std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), tile.u);
    const float rv = repeats(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), tile.v);
    for (int i = 0; i < 4; ++i) {
        const float a = uv[i].x, b = uv[i].y;
        p.positions.push_back({origin.x + u.x * a + v.x * b, origin.y + u.y * a + v.y * b,
                               origin.z + u.z * a + v.z * b});
        p.normals.push_back(normal);
        p.texcoords.push_back({a * ru, 1 - b * rv});
    }
    for (uint16_t i : {0, 2, 1, 0, 3, 2})
        p.indices.push_back(uint16_t(base + i));
}

inline piece_t make_box(float sx, float sy, float sz, tile_t tile = {}) {
    piece_t p;
    const float x = sx / 2, y = sy / 2, z = sz / 2;
    add_quad(p, {-x, -y, z}, {sx, 0, 0}, {0, sy, 0}, {0, 0, 1}, tile);
    add_quad(p, {x, -y, -z}, {-sx, 0, 0}, {0, sy, 0}, {0, 0, -1}, tile);
    add_quad(p, {x, -y, z}, {0, 0, -sz}, {0, sy, 0}, {1, 0, 0}, tile);
    add_quad(p, {-x, -y, -z}, {0, 0, sz}, {0, sy, 0}, {-1, 0, 0}, tile);
    add_quad(p, {-x, y, z}, {sx, 0, 0}, {0, 0, -sz}, {0, 1, 0}, tile);
    add_quad(p, {-x, -y, -z}, {sx, 0, 0}, {0, 0, sz}, {0, -1, 0}, tile);
    return p;
}

inline piece_t make_quad(float sx, float sz, tile_t tile = {}) {
    piece_t p;
    add_quad(p, {-sx / 2, 0, sz / 2}, {sx, 0, 0}, {0, 0, -sz}, {0, 1, 0}, tile);
    return p;
}

inline piece_t make_cylinder(float radius, float width, uint32_t segments) {
    piece_t p;
    const float x = width / 2;
    for (uint32_t i = 0; i < segments; ++i) {
        const float a0 = 2 * float(M_PI) * float(i) / float(segments);
        const float a1 = 2 * float(M_PI) * float(i + 1) / float(segments);
        const vec3_t p0 = {0, radius * std::cos(a0), radius * std::sin(a0)};
        const vec3_t p1 = {0, radius * std::cos(a1), radius * std::sin(a1)};
        const float am = (a0 + a1) / 2;
        add_quad(p, {-x, p0.y, p0.z}, {width, 0, 0}, {0, p1.y - p0.y, p1.z - p0.z},
                 {0, std::cos(am), std::sin(am)});
        // The two cap triangles of this segment.
        for (float side : {-1.0f, 1.0f}) {
            const uint16_t base = uint16_t(p.positions.size());
            for (vec3_t q : {vec3_t{0, 0, 0}, p0, p1}) {
                p.positions.push_back({side * x, q.y, q.z});
                p.normals.push_back({side, 0, 0});
                // Upright and unmirrored seen from outside the cap, as the quads.
                p.texcoords.push_back(
                    {0.5f - side * q.z / radius / 2, 0.5f - q.y / radius / 2});
            }
            if (side > 0)
                p.indices.insert(p.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
            else
                p.indices.insert(p.indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1)});
        }
    }
    return p;
}

// Weight sets: one per column of vertices, blending bone 0 into bone 1 along x.
inline piece_t make_strip(float length, float width, uint32_t segments) {
    piece_t p;
    p.weights_per_set = 2;
    for (uint32_t i = 0; i <= segments; ++i) {
        const float t = float(i) / float(segments);
        for (float z : {-width / 2, width / 2}) {
            p.positions.push_back({t * length, 0, z});
            p.normals.push_back({0, 1, 0});
            p.texcoords.push_back({t, z > 0 ? 1.0f : 0.0f});
            p.vertex_sets.push_back(uint16_t(i));
        }
        const uint8_t w1 = uint8_t(std::lround(t * 255));
        const uint8_t w0 = uint8_t(255 - w1);
        // Weights in falling order; a zero ends the set.
        if (w0 >= w1) {
            p.weights.insert(p.weights.end(), {w0, w1});
            p.bones.insert(p.bones.end(), {0, 1});
        } else {
            p.weights.insert(p.weights.end(), {w1, w0});
            p.bones.insert(p.bones.end(), {1, 0});
        }
        if (i < segments) {
            const uint16_t a = uint16_t(2 * i);
            p.indices.insert(p.indices.end(), {a, uint16_t(a + 1), uint16_t(a + 3), a,
                                               uint16_t(a + 3), uint16_t(a + 2)});
        }
    }
    return p;
}

// ---- prefab descriptors ----

struct prefab_node_t {
    vec3_t position = {0, 0, 0};
    vec3_t direction = {1, 0, 0};
    int32_t entry_curves[PREFAB_NODE_LANES] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t exit_curves[PREFAB_NODE_LANES] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<vec3_t> terrain_points;
    std::vector<vec3_t> terrain_normals;
    // The node's own terrain profiles: [pair][0 heights, 1 steps][entry].
    float profiles[2][2][PREFAB_PROFILE_VALUES] = {};
};

struct prefab_curve_t {
    uint32_t flags = 0;
    uint32_t end_nodes = 0;
    vec3_t start = {0, 0, 0};
    vec3_t end = {0, 0, 0};
    vec3_t start_tangent = {1, 0, 0};
    vec3_t end_tangent = {1, 0, 0};
    float length = 0;
    std::vector<int32_t> successors; // at most 4 are stored
    int32_t light_group = -1;
};

struct prefab_t {
    uint32_t version = PREFAB_DESC_VERSION;
    std::vector<prefab_node_t> nodes;
    std::vector<prefab_curve_t> curves;
    std::vector<prefab_desc_light_t> lights;
    std::vector<std::string> navigation;
};

// A straight curve from start to end: unit tangents along it, the distance as its length.
inline prefab_curve_t straight_curve(vec3_t start, vec3_t end) {
    prefab_curve_t c;
    c.start = start;
    c.end = end;
    const vec3_t d = {end.x - start.x, end.y - start.y, end.z - start.z};
    c.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (c.length > 0)
        c.start_tangent = c.end_tangent = {d.x / c.length, d.y / c.length, d.z / c.length};
    return c;
}

// A curve from start to end leaving along start_direction and arriving along end_direction
// (unit vectors made of both): the game draws it as the cubic with those tangents scaled by a
// third of the curve's length, so the length is found as the fixed point of that cubic's arc
// length. False for a zero direction.
inline bool turning_curve(vec3_t start, vec3_t end, vec3_t start_direction, vec3_t end_direction,
                          prefab_curve_t& out) {
    out = straight_curve(start, end);
    if (!vec3_normalize_safe(start_direction) || !vec3_normalize_safe(end_direction))
        return false;
    out.start_tangent = start_direction;
    out.end_tangent = end_direction;
    constexpr int SAMPLES = 256;
    for (int pass = 0; pass < 32; ++pass) {
        const float k = out.length / 3;
        const vec3_t c1 = start + start_direction * k, c2 = end - end_direction * k;
        float length = 0;
        vec3_t from = start;
        for (int i = 1; i <= SAMPLES; ++i) {
            const vec3_t to = bezier_point(start, c1, c2, end, float(i) / SAMPLES);
            length += std::sqrt(vec3_distance_sq(from, to));
            from = to;
        }
        out.length = length;
    }
    return true;
}

// The ".kdd" bytes: header, node records, curve records, lights, navigation, terrain points,
// terrain normals. The predecessors of a curve are the curves listing it as a successor (at most
// 4 of either are stored; the counts say how many).
inline std::string write_prefab(const prefab_t& p) {
    const uint32_t n = uint32_t(p.nodes.size()), c = uint32_t(p.curves.size());
    uint32_t terrain = 0;
    for (const prefab_node_t& node : p.nodes)
        terrain += uint32_t(node.terrain_points.size());
    prefab_desc_header_t h = {};
    h.version = p.version;
    h.node_count = n;
    h.curve_count = c;
    h.light_count = uint32_t(p.lights.size());
    h.navigation_count = uint32_t(p.navigation.size());
    h.node_offset = sizeof h;
    h.curve_offset = h.node_offset + n * uint32_t(sizeof(prefab_desc_node_t));
    h.light_offset = h.curve_offset + c * uint32_t(sizeof(prefab_desc_curve_t));
    h.navigation_offset = h.light_offset + h.light_count * uint32_t(sizeof(prefab_desc_light_t));
    h.terrain_point_offset =
        h.navigation_offset + h.navigation_count * uint32_t(sizeof(prefab_desc_navigation_t));
    h.terrain_normal_offset = h.terrain_point_offset + terrain * uint32_t(sizeof(vec3_t));
    std::string out(h.terrain_normal_offset + terrain * sizeof(vec3_t), '\0');
    memcpy(out.data(), &h, sizeof h);
    uint32_t first = 0;
    for (uint32_t d = 0; d < n; ++d) {
        const prefab_node_t& node = p.nodes[d];
        prefab_desc_node_t r = {};
        r.terrain_first = first;
        r.terrain_count = uint32_t(node.terrain_points.size());
        r.position = node.position;
        r.direction = node.direction;
        memcpy(r.entry_curves, node.entry_curves, sizeof r.entry_curves);
        memcpy(r.exit_curves, node.exit_curves, sizeof r.exit_curves);
        memcpy(r.first_heights, node.profiles[0][0], sizeof r.first_heights);
        memcpy(r.first_steps, node.profiles[0][1], sizeof r.first_steps);
        memcpy(r.second_heights, node.profiles[1][0], sizeof r.second_heights);
        memcpy(r.second_steps, node.profiles[1][1], sizeof r.second_steps);
        memcpy(out.data() + h.node_offset + d * sizeof r, &r, sizeof r);
        for (uint32_t k = 0; k < r.terrain_count; ++k) {
            const vec3_t normal =
                k < node.terrain_normals.size() ? node.terrain_normals[k] : vec3_t{0, 1, 0};
            memcpy(out.data() + h.terrain_point_offset + (first + k) * sizeof(vec3_t),
                   &node.terrain_points[k], sizeof(vec3_t));
            memcpy(out.data() + h.terrain_normal_offset + (first + k) * sizeof(vec3_t), &normal,
                   sizeof(vec3_t));
        }
        first += r.terrain_count;
    }
    for (uint32_t i = 0; i < c; ++i) {
        const prefab_curve_t& curve = p.curves[i];
        prefab_desc_curve_t r = {};
        r.flags = curve.flags;
        r.end_nodes = curve.end_nodes;
        r.start = curve.start;
        r.end = curve.end;
        r.start_tangent = curve.start_tangent;
        r.end_tangent = curve.end_tangent;
        r.length = curve.length;
        r.light_group = curve.light_group;
        for (int32_t& k : r.successors)
            k = PREFAB_NO_CURVE;
        for (int32_t& k : r.predecessors)
            k = PREFAB_NO_CURVE;
        for (int32_t s : curve.successors)
            if (r.successor_count < PREFAB_CURVE_LINKS)
                r.successors[r.successor_count++] = s;
        for (uint32_t j = 0; j < c; ++j)
            for (int32_t s : p.curves[j].successors)
                if (s == int32_t(i) && r.predecessor_count < PREFAB_CURVE_LINKS)
                    r.predecessors[r.predecessor_count++] = int32_t(j);
        memcpy(out.data() + h.curve_offset + i * sizeof r, &r, sizeof r);
    }
    for (uint32_t i = 0; i < h.light_count; ++i)
        memcpy(out.data() + h.light_offset + i * sizeof(prefab_desc_light_t), &p.lights[i],
               sizeof(prefab_desc_light_t));
    for (uint32_t i = 0; i < h.navigation_count; ++i) {
        prefab_desc_navigation_t r = {pack(p.navigation[i]), 0};
        memcpy(out.data() + h.navigation_offset + i * sizeof r, &r, sizeof r);
    }
    return out;
}

// ---- the text descriptions ----

// The words of each statement line with its line number.
struct statement_t {
    uint32_t line;
    std::vector<std::string> words;
    std::string rest; // the text after the first two words (for "text")
};

inline std::vector<statement_t> statements(const std::string& text) {
    std::vector<statement_t> out;
    std::istringstream lines(text);
    std::string line;
    for (uint32_t n = 1; std::getline(lines, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        statement_t s{n, {}, {}};
        for (std::string w; in >> w;)
            s.words.push_back(w);
        if (s.words.empty() || s.words[0][0] == '#')
            continue;
        std::istringstream again(line);
        std::string skip;
        again >> skip >> skip;
        std::getline(again >> std::ws, s.rest);
        out.push_back(s);
    }
    return out;
}

class parser_t {
  public:
    explicit parser_t(std::string& error_text) : error(error_text) {}

    bool fail(const statement_t& s, const std::string& what) {
        error = "line " + std::to_string(s.line) + ": " + what;
        return false;
    }
    bool count(const statement_t& s, size_t low, size_t high) {
        return (s.words.size() >= low && s.words.size() <= high) ||
               fail(s, "wrong number of values for '" + s.words[0] + "'");
    }
    bool number(const statement_t& s, size_t i, float& out) {
        char* end = nullptr;
        out = strtof(s.words[i].c_str(), &end);
        return (*end == 0 && std::isfinite(out)) || fail(s, "not a number: " + s.words[i]);
    }
    bool integer(const statement_t& s, size_t i, uint32_t high, uint32_t& out) {
        char* end = nullptr;
        const unsigned long v = strtoul(s.words[i].c_str(), &end, 10);
        if (*end != 0 || s.words[i][0] == '-' || v > high)
            return fail(s, "not a number from 0 to " + std::to_string(high) + ": " + s.words[i]);
        out = uint32_t(v);
        return true;
    }
    bool name(const statement_t& s, size_t i) {
        return token_text_is_valid(string(s.words[i].c_str())) ||
               fail(s, "not a name of at most 12 letters, digits or '_': " + s.words[i]);
    }
    bool numbers(const statement_t& s, size_t first, float* out, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!number(s, first + i, out[i]))
                return false;
        return true;
    }

    std::string& error;
};

inline bool parse_geometry(const std::string& text, geometry_t& g, std::string& error) {
    parser_t p(error);
    tile_t tile;
    int32_t bound = -1; // the bone later rigid pieces follow; -1: bone 0 by default
    for (const statement_t& s : statements(text)) {
        const std::string& w = s.words[0];
        float v[8] = {};
        uint32_t material = 0;
        if (w == "tile") {
            if (!p.count(s, 3, 3) || !p.numbers(s, 1, v, 2))
                return false;
            for (float size : {v[0], v[1]})
                if (size != 0 && !(size >= 0.01f && size <= 1e4f))
                    return p.fail(s, "a tile size is 0 or from 0.01 to 10000 metres");
            tile = {v[0], v[1]};
        } else if (w == "part") {
            if (!p.count(s, 2, 2) || !p.name(s, 1))
                return false;
            g.parts.push_back(
                {s.words[1], 0, uint32_t(g.pieces.size()), 0, uint32_t(g.locators.size())});
        } else if (w == "box" || w == "quad" || w == "cylinder" || w == "strip") {
            size_t values = w == "box" ? 3 : w == "quad" ? 2 : 3;
            if (g.parts.empty())
                return p.fail(s, "'" + w + "' before the first 'part'");
            // A box may name its centre.
            if (w == "box" && s.words.size() == 2 + 6)
                values = 6;
            if (!p.count(s, 2 + values, 2 + values) || !p.integer(s, 1, 0xFFFF, material) ||
                !p.numbers(s, 2, v, values))
                return false;
            piece_t piece;
            if (w == "box") {
                piece = make_box(v[0], v[1], v[2], tile);
                for (vec3_t& at : piece.positions)
                    at = {at.x + v[3], at.y + v[4], at.z + v[5]};
            } else if (w == "quad") {
                piece = make_quad(v[0], v[1], tile);
            } else {
                uint32_t segments = 0;
                if (!p.integer(s, 4, 256, segments) || segments < 3)
                    return p.fail(s, "from 3 to 256 segments");
                if (w == "strip" && g.bones.size() < 2)
                    return p.fail(s, "a strip needs two bones before it");
                piece = w == "cylinder" ? make_cylinder(v[0], v[1], segments)
                                        : make_strip(v[0], v[1], segments);
            }
            piece.material = material;
            if (bound >= 0 && w != "strip") {
                piece.weights_per_set = 1;
                piece.vertex_sets.assign(piece.positions.size(), 0);
                piece.weights = {255};
                piece.bones = {uint8_t(bound)};
            }
            g.pieces.push_back(piece);
            ++g.parts.back().piece_count;
        } else if (w == "locator") {
            if (g.parts.empty())
                return p.fail(s, "'locator' before the first 'part'");
            if (!p.count(s, 6, 11) ||
                (s.words.size() != 6 && s.words.size() != 7 && s.words.size() != 11))
                return p.fail(s, "locator NAME FULL|- X Y Z [SCALE [QW QX QY QZ]]");
            locator_t l;
            l.name = s.words[1];
            l.has_full_name = s.words[2] != "-";
            l.full_name = l.has_full_name ? s.words[2] : "";
            float t[8] = {0, 0, 0, 1, 1, 0, 0, 0};
            if (!p.name(s, 1) || !p.numbers(s, 3, t, s.words.size() - 3))
                return false;
            l.transform = {{t[0], t[1], t[2]}, t[3], {t[4], t[5], t[6], t[7]}};
            g.locators.push_back(l);
            ++g.parts.back().locator_count;
        } else if (w == "bind") {
            if (!p.count(s, 2, 2))
                return false;
            uint32_t bone = 0;
            if (s.words[1] == "-") {
                bound = -1;
            } else if (!p.integer(s, 1, 254, bone) || bone >= g.bones.size()) {
                return p.fail(s, "bind names a bone given before it");
            } else {
                bound = int32_t(bone);
            }
        } else if (w == "bone") {
            if (!p.count(s, 5, 5) || !p.numbers(s, 2, v, 3))
                return false;
            bone_t b;
            vec3_t world = {v[0], v[1], v[2]};
            if (s.words[1] != "-") {
                uint32_t parent = 0;
                if (!p.integer(s, 1, 254, parent) || parent >= g.bones.size())
                    return p.fail(s, "the parent must be an earlier bone");
                b.parent = uint8_t(parent);
                // The rest poses are translations only: the world position adds up.
                const mat4_t& pb = g.bones[parent].inverse_bind;
                world = {v[0] - pb.m[3], v[1] - pb.m[7], v[2] - pb.m[11]};
            }
            if (g.bones.size() >= 255)
                return p.fail(s, "at most 255 bones");
            b.translation = {v[0], v[1], v[2]};
            b.inverse_bind.m[3] = -world.x;
            b.inverse_bind.m[7] = -world.y;
            b.inverse_bind.m[11] = -world.z;
            g.bones.push_back(b);
        } else {
            return p.fail(s, "unknown statement '" + w + "'");
        }
    }
    return true;
}

inline bool parse_descriptor(const std::string& text, descriptor_t& d, std::string& error) {
    parser_t p(error);
    bool counted = false;
    for (const statement_t& s : statements(text)) {
        const std::string& w = s.words[0];
        if (w == "materials") {
            if (!p.count(s, 2, 2) || !p.integer(s, 1, 4096, d.material_count))
                return false;
            counted = true;
        } else if (w == "look") {
            if (!counted)
                return p.fail(s, "'look' before 'materials'");
            if (!p.count(s, 2 + d.material_count, 2 + d.material_count) || !p.name(s, 1))
                return false;
            d.looks.push_back(s.words[1]);
            d.materials.emplace_back(s.words.begin() + 2, s.words.end());
        } else if (w == "variant") {
            if (!p.count(s, 2, 2) || !p.name(s, 1))
                return false;
            d.variants.push_back(s.words[1]);
        } else if (w == "part") {
            if (!p.count(s, 1, 1))
                return false;
            d.parts.emplace_back();
        } else if (w == "int" || w == "text") {
            if (d.parts.empty())
                return p.fail(s, "'" + w + "' before the first 'part'");
            attribute_t a;
            if (s.words.size() < 2 || !p.name(s, 1))
                return p.fail(s, "'" + w + "' needs a name");
            a.name = s.words[1];
            if (w == "int") {
                if (!p.count(s, 2 + d.variants.size(), 2 + d.variants.size()))
                    return false;
                for (size_t i = 2; i < s.words.size(); ++i) {
                    uint32_t value = 0;
                    if (!p.integer(s, i, 0xFFFFFFFF, value))
                        return false;
                    a.values.push_back(value);
                }
            } else {
                a.type = MODEL_ATTRIBUTE_TEXT;
                a.text = s.rest;
            }
            d.parts.back().push_back(a);
        } else {
            return p.fail(s, "unknown statement '" + w + "'");
        }
    }
    if (d.looks.empty() || d.variants.empty()) {
        error = "a descriptor needs at least one look and one variant";
        return false;
    }
    return true;
}

inline bool parse_collision(const std::string& text, collision_t& c, std::string& error) {
    parser_t p(error);
    for (const statement_t& s : statements(text)) {
        const std::string& w = s.words[0];
        if (w == "material") {
            uint32_t m = 0;
            if (!p.count(s, 2, 2) || !p.integer(s, 1, 0xFFFFFFFF, m))
                return false;
            c.materials.push_back(m);
            continue;
        }
        const size_t values = w == "box" ? 6 : w == "sphere" ? 4 : w == "capsule" ? 5 : 4;
        if (w != "box" && w != "sphere" && w != "capsule" && w != "plane")
            return p.fail(s, "unknown statement '" + w + "'");
        primitive_t prim;
        float v[6] = {};
        if (!p.count(s, 3 + values, 3 + values) ||
            !p.integer(s, 1, uint32_t(c.materials.size()) - 1, prim.material) ||
            c.materials.empty() || !p.number(s, 2, prim.surface) || !p.numbers(s, 3, v, values))
            return c.materials.empty() ? p.fail(s, "no material before the primitive") : false;
        if (w == "box") {
            prim.kind = MODEL_PRIM_BOX;
            prim.centre = {v[0], v[1], v[2]};
            prim.sides = {v[3], v[4], v[5]};
        } else if (w == "sphere") {
            prim.kind = MODEL_PRIM_SPHERE;
            prim.centre = {v[0], v[1], v[2]};
            prim.radius = v[3];
        } else if (w == "capsule") {
            prim.kind = MODEL_PRIM_CAPSULE;
            prim.centre = {v[0], v[1], v[2]};
            prim.radius = v[3];
            prim.length = v[4];
        } else {
            prim.kind = MODEL_PRIM_PLANE;
            prim.plane = {v[0], v[1], v[2], v[3]};
        }
        c.primitives.push_back(prim);
    }
    return true;
}

inline bool parse_animation(const std::string& text, animation_t& a, std::string& error) {
    parser_t p(error);
    bool tracks = false;
    for (const statement_t& s : statements(text)) {
        const std::string& w = s.words[0];
        if (w == "name") {
            if (!p.count(s, 2, 2) || s.words[1].size() > 8)
                return p.fail(s, "name TEXT of at most 8 bytes");
            memcpy(a.name, s.words[1].data(), s.words[1].size());
        } else if (w == "tracks") {
            // The keys are laid out per track: a second list would leave them short.
            if (tracks)
                return p.fail(s, "'tracks' given twice");
            for (size_t i = 1; i < s.words.size(); ++i) {
                uint32_t bone = 0;
                if (!p.integer(s, i, 254, bone))
                    return false;
                a.track_bones.push_back(uint8_t(bone));
            }
            tracks = true;
        } else if (w == "key") {
            if (!tracks)
                return p.fail(s, "'key' before 'tracks'");
            const size_t n = a.track_bones.size();
            float duration = 0;
            if (!p.count(s, 2 + 7 * n, 2 + 7 * n) || !p.number(s, 1, duration))
                return false;
            for (size_t j = 0; j < n; ++j) {
                float v[7];
                if (!p.numbers(s, 2 + 7 * j, v, 7))
                    return false;
                a.keys.push_back(
                    {{1, 0, 0, 0}, {v[0], v[1], v[2], v[3]}, {v[4], v[5], v[6]}, {1, 1, 1}});
            }
            a.durations.push_back(duration);
            if (a.durations.size() > 0xFFFF)
                return p.fail(s, "at most 65535 keys");
        } else if (w == "length") {
            if (!p.count(s, 2, 2) || !p.number(s, 1, a.length))
                return false;
        } else {
            return p.fail(s, "unknown statement '" + w + "'");
        }
    }
    if (a.durations.size() < 2) {
        error = "an animation needs at least two keys";
        return false;
    }
    return true;
}

inline bool parse_prefab(const std::string& text, prefab_t& out, std::string& error) {
    parser_t p(error);
    for (const statement_t& s : statements(text)) {
        const std::string& w = s.words[0];
        float v[7] = {};
        uint32_t a = 0, b = 0;
        if (w == "version") {
            if (!p.count(s, 2, 2) || !p.integer(s, 1, 0xFFFFFFFF, out.version))
                return false;
        } else if (w == "node") {
            if (!p.count(s, 7, 7) || !p.numbers(s, 1, v, 6))
                return false;
            prefab_node_t node;
            node.position = {v[0], v[1], v[2]};
            node.direction = {v[3], v[4], v[5]};
            out.nodes.push_back(node);
        } else if (w == "entry" || w == "exit") {
            if (out.nodes.empty())
                return p.fail(s, "'" + w + "' before the first 'node'");
            if (!p.count(s, 3, 3) || !p.integer(s, 1, PREFAB_NODE_LANES, a) ||
                !p.integer(s, 2, 0x7FFFFFFF, b))
                return false;
            if (a == 0)
                return p.fail(s, "lanes are 1 to 8");
            int32_t* lanes = w == "entry" ? out.nodes.back().entry_curves
                                          : out.nodes.back().exit_curves;
            lanes[a - 1] = int32_t(b);
        } else if (w == "terrain") {
            if (out.nodes.empty())
                return p.fail(s, "'terrain' before the first 'node'");
            if (!p.count(s, 7, 7) || !p.numbers(s, 1, v, 6))
                return false;
            out.nodes.back().terrain_points.push_back({v[0], v[1], v[2]});
            out.nodes.back().terrain_normals.push_back({v[3], v[4], v[5]});
        } else if (w == "curve") {
            const size_t words = s.words.size();
            if (words != 7 && words != 13)
                return p.fail(s, "wrong number of values for 'curve'");
            float t[6] = {};
            if (!p.numbers(s, 1, v, 6) || (words == 13 && !p.numbers(s, 7, t, 6)))
                return false;
            prefab_curve_t curve = straight_curve({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
            if (words == 13 && !turning_curve({v[0], v[1], v[2]}, {v[3], v[4], v[5]},
                                              {t[0], t[1], t[2]}, {t[3], t[4], t[5]}, curve))
                return p.fail(s, "a curve direction is zero");
            out.curves.push_back(curve);
        } else if (w == "ends" || w == "next" || w == "flags" || w == "group") {
            if (out.curves.empty())
                return p.fail(s, "'" + w + "' before the first 'curve'");
            prefab_curve_t& curve = out.curves.back();
            const size_t most = w == "ends"   ? 1 + PREFAB_NODES_MAX
                                : w == "next" ? 1 + PREFAB_CURVE_LINKS
                                              : 2;
            if (!p.count(s, 2, most))
                return false;
            for (size_t i = 1; i < s.words.size(); ++i) {
                if (!p.integer(s, i, w == "ends" ? PREFAB_NODES_MAX - 1 : 0x7FFFFFFF, a))
                    return false;
                if (w == "ends")
                    curve.end_nodes |= 1u << (a + 1);
                else if (w == "next")
                    curve.successors.push_back(int32_t(a));
                else if (w == "flags")
                    curve.flags = a;
                else
                    curve.light_group = int32_t(a);
            }
        } else if (w == "light") {
            if (!p.count(s, 9, 9) || !p.numbers(s, 1, v, 7) ||
                !p.integer(s, 8, PREFAB_NODES_MAX - 1, a))
                return false;
            out.lights.push_back({{v[0], v[1], v[2]}, {v[3], v[4], v[5], v[6]}, a});
        } else if (w == "navigation") {
            if (!p.count(s, 2, 2) || !p.name(s, 1))
                return false;
            out.navigation.push_back(s.words[1]);
        } else {
            return p.fail(s, "unknown statement '" + w + "'");
        }
    }
    return true;
}

} // namespace model_write
