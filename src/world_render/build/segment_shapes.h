// Helpers the item builders share: the first and last steps of a build, points and directions
// through a placement matrix, and the static triangle-mesh shapes that turn drawn or collision
// geometry into physics.
#pragma once

#include "kernel/math/math_types.h"
#include "segment/segment.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class material_u;
class physics_scene_t;
class segment_item_u;

// Every static world shape carries this surface material.
inline constexpr int32_t SEGMENT_SHAPE_MATERIAL = 2;
// The collision group of static world shapes whose material names none, and of walls and
// railing pieces.
inline constexpr int32_t SEGMENT_SHAPE_GROUP = 8;

// Positions (3 floats a vertex) and 32-bit triangle indices of one static mesh.
struct static_mesh_t {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    void add_vertex(const pnct_vertex_t& v) {
        vertices.insert(vertices.end(), v.position, v.position + 3);
    }
    void add_triangle(uint32_t a, uint32_t b, uint32_t c) {
        indices.insert(indices.end(), {a, b, c});
    }
};

// The first step of a build: the segment's kind and, unless detached, the item linked and the
// shadow maps that cover it attached.
void segment_begin_item_build(segment_t* segment, segment_item_u* item, int32_t kind,
                              bool detached);
// The last step of a building or model item build: the parts switched to the day or night
// building effects of the world's state and, unless detached, the item put on the main segment
// cache's pending list.
void segment_finish_item_build(segment_t* segment, segment_item_u* item, bool detached);

// p' = M p (row-major, translation in the fourth column).
inline vec3_t mat4_apply_point(const mat4_t& m, const vec3_t& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}
// The 3 x 3 part of M applied to v (no translation).
inline vec3_t mat4_apply_vector(const mat4_t& m, const vec3_t& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// The current world's physics scene; null without a world or scene.
physics_scene_t* segment_physics_scene();

// Appends count 16-bit triangle indices widened to 32 bits with offset added, each triangle's
// second and third index swapped (physics faces wind the other way round); a partial triangle
// at the end is left out.
void append_rewound_indices(std::vector<uint32_t>& out, const uint16_t* indices, uint32_t count,
                            uint32_t offset = 0);

// A fixed triangle mesh of world-space vertices (3 floats each) with the surface material
// SEGMENT_SHAPE_MATERIAL and the collision group, appended to the segment's shapes. Nothing
// when the scene makes no shape ("[phys] Unable to create shape!") or the mesh is refused; a
// shape that cannot be appended is destroyed.
void add_segment_trimesh(segment_t* segment, physics_scene_t* scene,
                         const std::vector<float>& vertices, const std::vector<uint32_t>& indices,
                         int32_t group);

inline void add_segment_trimesh(segment_t* segment, physics_scene_t* scene,
                                const static_mesh_t& mesh, int32_t group) {
    add_segment_trimesh(segment, scene, mesh.vertices, mesh.indices, group);
}

// The "col_group" of the material's substance; SEGMENT_SHAPE_GROUP without a material, a
// substance or a group the scene knows.
int32_t material_collision_group(material_u* material);

} // namespace kelvo
