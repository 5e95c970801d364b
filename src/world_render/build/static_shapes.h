// Static triangle-mesh shapes of the world builders: fixed meshes of world-space positions in
// the world's physics scene, kept in the segment's shape list, which owns them.
#pragma once

#include "segment/segment.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class material_u;
class physics_scene_t;

// Group of world shapes whose material names none, and of walls and railing pieces; the
// scene's surface entry of every road, terrain and prefab shape.
inline constexpr int32_t STATIC_SHAPE_GROUP = 8;
inline constexpr int32_t STATIC_SHAPE_SURFACE = 2;

// Positions (3 floats a vertex) and 32-bit triangle indices of one mesh.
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

// The world's physics scene, or null.
physics_scene_t* static_shapes_scene();

// A fixed mesh with the group and surface STATIC_SHAPE_SURFACE appended to the segment's
// shapes. A shape the scene cannot make logs "[phys] Unable to create shape!"; a mesh the shape
// refuses or a list that cannot grow leaves no shape. True when the shape was added.
bool static_mesh_add(segment_t* segment, physics_scene_t* scene, const static_mesh_t& mesh,
                     int32_t group);

// 16-bit triangle indices widened, each triangle's second and third index swapped.
void static_mesh_append_rewound(std::vector<uint32_t>& out, const uint16_t* indices,
                                uint32_t count);

// The "col_group" of the material's substance; STATIC_SHAPE_GROUP without a material, a
// substance or a group the scene knows.
int32_t material_collision_group(material_u* material);

} // namespace kelvo
