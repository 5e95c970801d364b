// Collision shapes of road and terrain edge segments: static triangle meshes read from the
// finished segment's vertices, every face pointing up (walls stand vertical). Terrain strips
// take their side's terrain material group, the road surface its road material's, the centre
// strip its centre material's; walls and railing pieces group 8.
#include "physics/physics.h"
#include "world_render/build/segment_shapes.h"
#include "world_render/road/road_geometry.h"

namespace kelvo {

namespace {

constexpr uint32_t SIDE_RIGHT = 0;
constexpr uint32_t SIDE_LEFT = 1;
constexpr uint32_t SIDE_CENTRE = 2;
// The railing collision pieces of the right and left side.
constexpr uint32_t RAILING_COLLISION_PARTS[2] = {9, 10};
// Orientation 1 (left-hand geometry) swaps each triangle's last two vertices.
constexpr uint32_t ORIENTATION_RIGHT = 0;
constexpr uint32_t ORIENTATION_LEFT = 1;

// Material definition i of a list with the not-found material at entry 0, or null.
material_u* listed(const material_tie_t* list, uint32_t count, int32_t index) {
    return index >= 0 && uint32_t(index) + 1 < count ? list[uint32_t(index) + 1].get() : nullptr;
}

void add_triangle(static_mesh_t& mesh, uint32_t orientation, uint32_t a, uint32_t b, uint32_t c) {
    if (orientation == ORIENTATION_RIGHT)
        mesh.add_triangle(a, b, c);
    else
        mesh.add_triangle(a, c, b);
}

// Terrain strip: rows + 1 lines of columns vertices from first.
void terrain_strip_shape(segment_t* segment, physics_scene_t* scene, uint32_t columns,
                         uint32_t rows, uint32_t first, uint32_t orientation, int32_t group) {
    const uint64_t end = uint64_t(first) + uint64_t(rows + 1) * columns;
    if (columns < 2 || rows == 0 || segment->part_count <= ROAD_TERRAIN_PART ||
        end > segment->vertex_counts[ROAD_TERRAIN_PART])
        return;
    const pnct_vertex_t* v = segment->vertex_data[ROAD_TERRAIN_PART] + first;
    static_mesh_t mesh;
    for (uint32_t i = 0; i < (rows + 1) * columns; ++i)
        mesh.add_vertex(v[i]);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t j = 0; j + 1 < columns; ++j) {
            const uint32_t a = r * columns + j, b = a + 1, d = a + columns, e = d + 1;
            add_triangle(mesh, orientation, a, b, d);
            add_triangle(mesh, orientation, b, e, d);
        }
    add_segment_trimesh(segment, scene, mesh, group);
}

// Boundary wall: the 2 rows + 2 marker vertices of one side from first.
void boundary_shape(segment_t* segment, physics_scene_t* scene, uint32_t rows, uint32_t first,
                    uint32_t orientation) {
    const pnct_vertex_t* markers = segment->markers();
    if (rows == 0 || !markers || uint64_t(first) + 2 * rows + 2 > segment->marker_count)
        return;
    static_mesh_t mesh;
    for (uint32_t i = 0; i < 2 * rows + 2; ++i)
        mesh.add_vertex(markers[first + i]);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint32_t v = 2 * i;
        add_triangle(mesh, orientation, v, v + 1, v + 2);
        add_triangle(mesh, orientation, v + 2, v + 1, v + 3);
    }
    add_segment_trimesh(segment, scene, mesh, SEGMENT_SHAPE_GROUP);
}

// A surface strip of the road: per section its left point, then its right point.
struct surface_strip_t {
    const pnct_vertex_t* left;
    const pnct_vertex_t* right;
};

// Each edge of a strip is every second vertex of a part from one offset: vertex offset + 2i of
// the part for section i.
struct part_edge_t {
    uint32_t part;
    uint32_t offset;
};

// The road surface: strips of two vertices per section, each step (v, v+1, v+2) and
// (v+2, v+1, v+3).
void surface_shape(segment_t* segment, physics_scene_t* scene, uint32_t rows,
                   const part_edge_t (*strips)[2], uint32_t strip_count, int32_t group) {
    for (uint32_t s = 0; s < strip_count; ++s)
        for (const part_edge_t& edge : strips[s])
            if (edge.part >= segment->part_count ||
                uint64_t(edge.offset) + 2 * rows >= segment->vertex_counts[edge.part])
                return;
    static_mesh_t mesh;
    for (uint32_t s = 0; s < strip_count; ++s) {
        const uint32_t first = uint32_t(mesh.vertices.size() / 3);
        for (uint32_t i = 0; i <= rows; ++i)
            for (const part_edge_t& edge : strips[s])
                mesh.add_vertex(segment->vertex_data[edge.part][edge.offset + 2 * i]);
        for (uint32_t i = 0; i < rows; ++i) {
            const uint32_t v = first + 2 * i;
            mesh.add_triangle(v, v + 1, v + 2);
            mesh.add_triangle(v + 2, v + 1, v + 3);
        }
    }
    if (!mesh.indices.empty())
        add_segment_trimesh(segment, scene, mesh, group);
}

// A drawn part: its vertices with each triangle's last two indices swapped (swap) or as they
// are.
void part_shape(segment_t* segment, physics_scene_t* scene, uint32_t part, bool swap,
                int32_t group) {
    if (part >= segment->part_count || segment->index_counts[part] == 0 ||
        segment->vertex_counts[part] == 0)
        return;
    static_mesh_t mesh;
    for (uint32_t v = 0; v < segment->vertex_counts[part]; ++v)
        mesh.add_vertex(segment->vertex_data[part][v]);
    const uint16_t* indices = segment->index_data[part];
    const uint32_t count = segment->index_counts[part];
    if (swap)
        append_rewound_indices(mesh.indices, indices, count);
    else
        mesh.indices.assign(indices, indices + count);
    add_segment_trimesh(segment, scene, mesh, group);
}

} // namespace

int32_t road_material_col_group(const road_item_u* road, const road_defs_t& defs) {
    return material_collision_group(
        listed(defs.road_materials, defs.road_material_count, road->road_shader));
}

int32_t terrain_material_col_group(const road_item_u* road, uint32_t side,
                                   const road_defs_t& defs) {
    const int32_t shader = side == SIDE_RIGHT  ? road->right.terrain_shader
                           : side == SIDE_LEFT ? road->left.terrain_shader
                                               : road->center_shader;
    return material_collision_group(
        listed(defs.terrain_materials, defs.terrain_material_count, shader));
}

bool road_create_shapes(segment_t* segment, road_item_u* road, const road_defs_t& defs) {
    physics_scene_t* scene = segment_physics_scene();
    const uint32_t n = road->step_count();
    if (scene && n > 0 && segment->vertex_data) {
        const uint32_t qr = road->side_cells(SIDE_RIGHT), ql = road->side_cells(SIDE_LEFT);
        const uint32_t k = 2 * n + 2;
        const bool walls = (road->map_flags & ROAD_NO_BOUNDARY) == 0;
        if (qr > 0) {
            terrain_strip_shape(segment, scene, qr + 1, n, 0, ORIENTATION_RIGHT,
                                terrain_material_col_group(road, SIDE_RIGHT, defs));
            if (walls)
                boundary_shape(segment, scene, n, 0, ORIENTATION_RIGHT);
        }
        if (ql > 0) {
            terrain_strip_shape(segment, scene, ql + 1, n, qr > 0 ? (qr + 1) * (n + 1) : 0,
                                ORIENTATION_LEFT, terrain_material_col_group(road, SIDE_LEFT, defs));
            if (walls)
                boundary_shape(segment, scene, n, k, ORIENTATION_LEFT);
        }
        const int32_t group = road_material_col_group(road, defs);
        const bool centre = segment->part_has_proto(ROAD_PART_CENTRE_BANDS);
        // Edges: part 0 a (offset 0) is the right outer edge, part 1 b (offset 1) the left
        // one; part 2's right band b (offset 1) and left band a (offset k) lie 1 m inside the
        // centre strip; kerb strips 0 b, 1 b, 3 b and 4 b are the kerb points Kt, Kb, Lb, Lt.
        const part_edge_t right_outer = {ROAD_PART_SHOULDER_RIGHT, 0};
        const part_edge_t left_outer = {ROAD_PART_SHOULDER_LEFT, 1};
        const part_edge_t band_right = {ROAD_PART_CENTRE_BANDS, 1};
        const part_edge_t band_left = {ROAD_PART_CENTRE_BANDS, k};
        if (segment->part_has_proto(ROAD_PART_KERBS)) {
            const part_edge_t kt = {ROAD_PART_KERBS, 1}, kb = {ROAD_PART_KERBS, k + 1};
            const part_edge_t lb = {ROAD_PART_KERBS, 3 * k + 1}, lt = {ROAD_PART_KERBS, 4 * k + 1};
            const part_edge_t plain[3][2] = {{kt, right_outer}, {left_outer, lt}, {lb, kb}};
            const part_edge_t split[4][2] = {
                {kt, right_outer}, {left_outer, lt}, {band_right, kb}, {lb, band_left}};
            if (centre)
                surface_shape(segment, scene, n, split, 4, group);
            else
                surface_shape(segment, scene, n, plain, 3, group);
        } else {
            const part_edge_t plain[1][2] = {{left_outer, right_outer}};
            const part_edge_t split[2][2] = {{band_right, right_outer}, {left_outer, band_left}};
            if (centre)
                surface_shape(segment, scene, n, split, 2, group);
            else
                surface_shape(segment, scene, n, plain, 1, group);
        }
        if (segment->part_has_proto(ROAD_PART_CENTRE_STRIP))
            part_shape(segment, scene, ROAD_PART_CENTRE_STRIP, true,
                       terrain_material_col_group(road, SIDE_CENTRE, defs));
        for (uint32_t part : RAILING_COLLISION_PARTS)
            part_shape(segment, scene, part, false, SEGMENT_SHAPE_GROUP);
    }
    segment->flags |= SEGMENT_SHAPES;
    return true;
}

bool road_create_terrain_shapes(segment_t* segment, road_item_u* road, const road_defs_t& defs) {
    const uint32_t n = road->terrain_step_count();
    if (n == 0)
        return false;
    physics_scene_t* scene = segment_physics_scene();
    const uint32_t qr = road->side_cells(SIDE_RIGHT);
    if (scene && segment->vertex_data) {
        if (qr > 0)
            terrain_strip_shape(segment, scene, qr + 1, n, 0, ORIENTATION_RIGHT,
                                terrain_material_col_group(road, SIDE_RIGHT, defs));
        part_shape(segment, scene, RAILING_COLLISION_PARTS[SIDE_RIGHT], false,
                   SEGMENT_SHAPE_GROUP);
    }
    segment->flags |= SEGMENT_SHAPES;
    return true;
}

} // namespace kelvo
