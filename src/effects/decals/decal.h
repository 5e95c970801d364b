// Projected decals: a textured patch laid onto existing geometry. An oriented box is placed in
// the world; every triangle of a triangle heap (kernel/util/triangle_subheap.h) that reaches
// into the box is clipped to it, and the pieces become a small mesh with texture coordinates
// from their place in the box. The projection runs along the box's y axis: the texture spreads
// over the box's x and z, turned only by the box's heading.
//
// The caller makes a mesh, sets the projection and the texture rectangle and builds. A build
// that reports nothing leaves an empty mesh for the caller to delete; otherwise the caller
// gives the mesh's proto its material, packets and colour and queues it each frame. A new build
// of the same decal uses a new mesh.
//
// A mesh's indices are 16-bit: a triangle that would take the mesh past 65,534 vertices is
// refused with "[projected_decal_builder_t::operator()] Decal index overflow!" and ends the
// build with what was added before it.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "render/draw/r_vertex_format.h"

#include <cstdint>

namespace kelvo {

struct kdop_node_t;
struct r_proto_t;
struct triangle_heap_t;

struct decal_vertex_t {
    vec3_t position; // world space
    uint32_t color;
    float u, v;
};
static_assert(sizeof(decal_vertex_t) == 24);

// The stream elements of decal_vertex_t and of 16-bit decal indices, for owners of their own
// decal buffers.
inline constexpr uint32_t DECAL_VERTEX_ELEMENTS = 3;
extern const r_vertex_element_t decal_vertex_elements[DECAL_VERTEX_ELEMENTS];
extern const r_vertex_element_t decal_index_elements[1];

// The projection box: centre, half extents and orientation. Only the orientation's heading
// turns the projection; the whole orientation places the box for the search.
struct decal_box_t {
    vec3_t centre;
    vec3_t half_extents;
    quat_t orientation;
};
static_assert(sizeof(decal_box_t) == 40);

// The built geometry and the proto that draws it straight from the two arrays (triangles).
// The proto reads the arrays' addresses and counts at each draw, so the mesh stays where it
// was made: no copies, no moves.
class decal_mesh_t {
  public:
    // The proto is null when the render core has none to give.
    decal_mesh_t();
    ~decal_mesh_t();
    decal_mesh_t(const decal_mesh_t&) = delete;
    decal_mesh_t& operator=(const decal_mesh_t&) = delete;

    // Writes color into every vertex.
    void set_color(uint32_t color);

    array_dyn_t<decal_vertex_t> vertices;
    array_dyn_t<uint16_t> indices;
    r_proto_t* proto; // one reference held
};

// The largest vertex count a decal mesh may reach.
inline constexpr uint32_t DECAL_VERTICES_MAX = 0xFFFE;
// A vertex closer to a clipping plane than this lies on it.
inline constexpr float DECAL_PLANE_EPSILON = 0.00001f;

class projected_decal_builder_t {
  public:
    // Places the box and computes the bounds the search uses.
    void set_projection(const decal_box_t& box);
    // Clips every triangle of target that reaches into the box into mesh, rebuilding the
    // target's top tree first when it has none or has changed. Whether the mesh holds at least
    // one index afterwards.
    bool build(triangle_heap_t& target, decal_mesh_t& mesh);
    // Clips one triangle (world positions) into the mesh of the running build; false only when
    // the mesh would pass DECAL_VERTICES_MAX (or cannot grow), which ends the build.
    bool add_triangle(const vec3_t& a, const vec3_t& b, const vec3_t& c);

    vec3_t centre = {0, 0, 0};
    quat_t heading = {1, 0, 0, 0}; // the box's rotation about (0, 1, 0)
    vec3_t extents = {0, 0, 0};
    vec3_t inverse_extents = {0, 0, 0};
    kdop_t bounds = {};
    decal_mesh_t* mesh = nullptr; // while a build runs
    // Left u, top v, right u, bottom v: the texture at the box's -x, -z and +x, +z sides.
    float texture_rect[4] = {0, 0, 1, 1};
    float u_scale = 0, v_scale = 0, u_centre = 0, v_centre = 0;

  private:
    bool walk_node(const triangle_heap_t& target, const kdop_node_t* root);
    bool add_leaf_entry(const triangle_heap_t& target, uint32_t entry);
};

} // namespace kelvo
