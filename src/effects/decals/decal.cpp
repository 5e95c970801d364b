/*
 * Cuts the triangles of a triangle heap to a box and collects the pieces, with texture
 * coordinates, in a mesh whose proto draws straight from the mesh's arrays. set_projection has to
 * run before build, which relies on the inverse extents and search bounds it leaves behind. build
 * walks the heap's tree, resolves leaf entries to corners, clips the triangles in the box's
 * heading frame and appends the pieces. The builder holds the mesh being filled meanwhile, so it
 * serves one build at a time. A false from an inner step ends the walk but keeps the pieces
 * already added.
 */
#include "effects/decals/decal.h"

#include "kernel/math/bounds.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/kdop_tree.h"
#include "kernel/util/triangle_subheap.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"

#include <cmath>

namespace kelvo {

// The offsets follow decal_vertex_t: 12 bytes of position, 4 of colour, then u and v. A change to
// that struct has to be made here too.
extern const r_vertex_element_t decal_vertex_elements[DECAL_VERTEX_ELEMENTS] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
extern const r_vertex_element_t decal_index_elements[1] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};

namespace {

// The references' data is the mesh; its arrays are read at each draw, wherever they have grown.
r_data_span_t decal_vertex_accessor(const buffer_ref_t& ref) {
    const auto* mesh = static_cast<const decal_mesh_t*>(ref.data);
    if (!mesh)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(mesh->vertices.data()), mesh->vertices.count()};
}
r_data_span_t decal_index_accessor(const buffer_ref_t& ref) {
    const auto* mesh = static_cast<const decal_mesh_t*>(ref.data);
    if (!mesh)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(mesh->indices.data()), mesh->indices.count()};
}

const r_vertex_format_t decal_vertex_format = {sizeof(decal_vertex_t), DECAL_VERTEX_ELEMENTS,
                                               decal_vertex_elements,
                                               &decal_vertex_accessor};
const r_vertex_format_t decal_index_format = {sizeof(uint16_t), 1, decal_index_elements,
                                              &decal_index_accessor};

// A triangle clipped by the box's six planes has at most nine corners; the margin keeps a
// polygon that rounding has made slightly concave in bounds as well.
constexpr uint32_t CLIP_CAPACITY = 16;

// Corners in winding order; the last one joins back to the first.
struct clip_polygon_t {
    vec3_t points[CLIP_CAPACITY];
    uint32_t count = 0;
};

float axis_of(const vec3_t& v, uint32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Keeps the part of polygon on the inner side of the plane where coordinate axis equals value
// (lower: inside above it). A vertex within DECAL_PLANE_EPSILON of the plane is on it and stays;
// an edge whose ends lie strictly on opposite sides adds its crossing after its first end. Two
// corners or fewer leave no polygon.
void clip_polygon(clip_polygon_t& polygon, uint32_t axis, float value, bool lower) {
    clip_polygon_t out;
    // -1 outside, 0 on the plane, 1 inside.
    auto side = [&](const vec3_t& v) {
        const float d = axis_of(v, axis) - value;
        if (std::fabs(d) < DECAL_PLANE_EPSILON)
            return 0;
        return (lower ? d > 0 : d < 0) ? 1 : -1;
    };
    const uint32_t n = polygon.count;
    for (uint32_t i = 0; i < n; ++i) {
        // Starting with the last corner covers the closing edge, and the cyclic order is kept.
        const vec3_t& p = polygon.points[i == 0 ? n - 1 : i - 1];
        const vec3_t& c = polygon.points[i];
        const int sp = side(p), sc = side(c);
        // One turn can add two points, so room for both is checked first; without it the whole
        // polygon is dropped.
        if (out.count + 2 > CLIP_CAPACITY) {
            polygon.count = 0;
            return;
        }
        if (sp >= 0)
            out.points[out.count++] = p;
        // Negative only for strictly opposite sides, so the ends differ along the axis and the
        // division is never by zero. With p at 1, c at 3 and the plane at 2, t is 0.5.
        if (sp * sc < 0) {
            const float t = (value - axis_of(p, axis)) / (axis_of(c, axis) - axis_of(p, axis));
            out.points[out.count++] = p + (c - p) * t;
        }
    }
    polygon = out.count > 2 ? out : clip_polygon_t{};
}

} // namespace

decal_mesh_t::decal_mesh_t() : proto(gfx_proto_create()) {
    if (!proto)
        return;
    proto->primitive = PRIM_TRIANGLES;
    const buffer_ref_t vertex_ref(&decal_vertex_format, nullptr, this, 0xFFFFFFFF);
    const buffer_ref_t index_ref(&decal_index_format, nullptr, this, 0xFFFFFFFF);
    // Without both streams the proto is given back and left null; the arrays can still be filled.
    if (!proto->add_buffer_ref(vertex_ref) ||
        !proto->indices.prepend_copy(proto->indices.count(), index_ref)) {
        gfx_proto_release(proto);
        proto = nullptr;
    }
}

decal_mesh_t::~decal_mesh_t() {
    if (proto)
        gfx_proto_release(proto);
}

// Reaches only the vertices present now, so it belongs after the build, which writes colour 0.
void decal_mesh_t::set_color(uint32_t color) {
    for (decal_vertex_t& v : vertices)
        v.color = color;
}

void projected_decal_builder_t::set_projection(const decal_box_t& box) {
    centre = box.centre;
    extents = box.half_extents;
    // The x and z half extents must not be zero: their reciprocals scale the texture coordinates.
    inverse_extents = {1.0f / extents.x, 1.0f / extents.y, 1.0f / extents.z};
    heading = quat_from_euler_deg({quat_to_euler_deg(box.orientation).x, 0.0f, 0.0f});
    bounds = kdop_empty();
    // The corner's bits choose the signs: corner 5 is -x, +y, -z.
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const vec3_t local = {corner & 1 ? -extents.x : extents.x,
                              corner & 2 ? -extents.y : extents.y,
                              corner & 4 ? -extents.z : extents.z};
        kdop_grow(bounds, quat_rotate_vec3(local, box.orientation) + centre);
    }
}

bool projected_decal_builder_t::build(triangle_heap_t& target, decal_mesh_t& out) {
    const float ua = texture_rect[0], va = texture_rect[1];
    const float ub = texture_rect[2], vb = texture_rect[3];
    // Maps local -extent to +extent onto the rectangle's two sides. With half extent 2 and u from
    // 0 to 0.5, the scale is 0.125 and the centre 0.25, so x = 2 gives 0.5 and x = -2 gives 0.
    u_scale = inverse_extents.x * 0.5f * (ub - ua);
    v_scale = inverse_extents.z * 0.5f * (vb - va);
    u_centre = ua + (ub - ua) * 0.5f;
    v_centre = va + (vb - va) * 0.5f;
    // A failed rebuild leaves changed set, so the next build tries again.
    if (!target.top.root || target.changed) {
        if (subheap_build_top(target))
            target.changed = false;
    }
    mesh = &out;
    if (target.top.root)
        walk_node(target, target.top.root);
    mesh = nullptr;
    // Counts the indices instead of using the walk's answer, so a build cut short still reports
    // its pieces. Indices already in the mesh would count too.
    return out.indices.count() != 0;
}

bool projected_decal_builder_t::walk_node(const triangle_heap_t& target, const kdop_node_t* root) {
    // Depth first, child 0 before child 1, on a stack of our own: a tree may be as deep as it
    // has triangles.
    array_dyn_t<const kdop_node_t*> stack;
    if (!stack.prepend_copy(0, root))
        return true;
    while (stack.count() != 0) {
        const kdop_node_t* node = stack[stack.count() - 1];
        stack.resize(stack.count() - 1);
        // A gap on one of the five axes is enough to skip the whole subtree; bounds that merely
        // touch still count as meeting.
        bool disjoint = false;
        for (uint32_t i = 0; i < 5 && !disjoint; ++i)
            disjoint = bounds.max[i] < node->bounds.min[i] || bounds.min[i] > node->bounds.max[i];
        if (disjoint)
            continue;
        if (!kdop_is_leaf(node)) {
            // The right child goes on first so that the left one is popped first.
            if (!stack.prepend_copy(stack.count(), node->right) ||
                !stack.prepend_copy(stack.count(), node->left))
                return false;
            continue;
        }
        const uint16_t count = kdop_leaf_count(node);
        const uint32_t* entries = kdop_leaf_values(node);
        for (uint32_t i = 0; i < count; ++i)
            if (!add_leaf_entry(target, entries[i]))
                return false;
    }
    return true;
}

// Resolves a leaf entry to its triangle. An entry naming no triangle of a live sub-heap is
// passed over.
bool projected_decal_builder_t::add_leaf_entry(const triangle_heap_t& target, uint32_t entry) {
    const uint32_t slot = triangle_ref_slot(entry);
    const uint32_t d = triangle_ref_index(entry);
    if (slot >= target.subheaps.count() || target.subheaps[slot].slot < 0)
        return true;
    const triangle_subheap_t& sub = target.subheaps[slot];
    // With an index array, d is the place of the triangle's first index; without one, it is the
    // first vertex of a strip triangle. There d = 2 gives 2, 3, 4 and d = 3 gives 3, 5, 4.
    uint32_t v[3] = {d, d + 1, d + 2};
    if (sub.indices.base) {
        if (d + 2 >= sub.indices.count)
            return true;
        for (uint32_t& k : v)
            k = sub.indices[k];
    } else if (d & 1) {
        // Strip order: every odd triangle is wound the other way.
        v[1] = d + 2;
        v[2] = d + 1;
    }
    // Checked for both forms, since strip corners can also run past the vertices.
    for (uint32_t k : v)
        if (k >= sub.vertices.count)
            return true;
    return add_triangle(sub.vertices[v[0]], sub.vertices[v[1]], sub.vertices[v[2]]);
}

bool projected_decal_builder_t::add_triangle(const vec3_t& a, const vec3_t& b, const vec3_t& c) {
    if (!mesh)
        return false;
    clip_polygon_t polygon;
    // Undoing the heading makes the box's sides axis-aligned, so the clipping below needs only
    // plus and minus the extents.
    for (const vec3_t* p : {&a, &b, &c})
        polygon.points[polygon.count++] = quat_rotate_vec3_inverse(*p - centre, heading);
    const float e[3] = {extents.x, extents.y, extents.z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        clip_polygon(polygon, axis, -e[axis], true);
        clip_polygon(polygon, axis, e[axis], false);
    }
    const uint32_t n = polygon.count;
    if (n == 0)
        return true;
    const uint32_t base = mesh->vertices.count();
    // Tested before anything is appended, so a refused polygon leaves the mesh unchanged. From
    // base 65,530 four corners still fit, five do not.
    if (base + n > DECAL_VERTICES_MAX) {
        msg_error("[projected_decal_builder_t::operator()] Decal index overflow!");
        return false;
    }
    // Room for both arrays comes first, as the appends below do not check their results.
    if (!mesh->indices.request_room(3 * (n - 2)) || !mesh->vertices.request_room(n))
        return false;
    // A fan around the first corner: base 10 with four corners gives 10, 11, 12 and 10, 12, 13.
    for (uint32_t k = 2; k < n; ++k)
        for (uint32_t index : {base, base + k - 1, base + k})
            mesh->indices.prepend_copy(mesh->indices.count(), uint16_t(index));
    for (uint32_t k = 0; k < n; ++k) {
        const vec3_t& local = polygon.points[k];
        decal_vertex_t vertex;
        vertex.position = quat_rotate_vec3(local, heading) + centre;
        vertex.color = 0;
        vertex.u = u_centre + local.x * u_scale;
        vertex.v = v_centre + local.z * v_scale;
        mesh->vertices.prepend_copy(mesh->vertices.count(), vertex);
    }
    return true;
}

} // namespace kelvo
