/*
 * Builds a prefab's segment in stages that share one prefab_build_info_t: counting and allocating
 * parts, copying the model, raising terrain strips along its edges, scattering vegetation and
 * welding neighbouring roads. Counting also validates the table indices, and the later stages
 * index those tables without checking again. Every stage derives a strip's size through
 * prefab_strip_at, so that counts, allocation and filling agree. Vegetation reads the finished
 * strip vertices and normals, and the welding needs the finished strips too, so both come after
 * the terrain. A detached build stops once the terrain is done.
 */
#include "world_render/prefab/prefab_builder.h"

#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/random.h"
#include "models/model_template.h"
#include "segment/noise.h"
#include "segment/scatter.h"
#include "segment/segment_cache.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/defs/world_tables.h"
#include "world/items/prefab_item.h"
#include "world_render/build/segment_shapes.h"
#include "world_render/build/terrain_normals.h"
#include "world_render/build/vegetation_band.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Start value for a running minimum and, negated, for a maximum: the first vertex replaces it as
// long as coordinates stay below this size.
constexpr float BOUNDS_START = 1e8f;

vec3_t position_of(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

void set_position(pnct_vertex_t& v, const vec3_t& p) {
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
}

resource_server_u* server_of() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

// Carries its text inside the object, so the pointer is good only as long as the object lives. A
// temporary lasts to the end of the full expression, which is enough for use as a call argument.
// The longest text, with ten digits, takes 18 of the 48 bytes.
struct prefab_name_t {
    explicit prefab_name_t(const prefab_item_u* prefab) {
        std::snprintf(text, sizeof text, "Prefab %u", prefab->map_index());
    }
    char text[48];
};

// The descriptor and its node count with the origin reduced into it; false without either.
bool prefab_layout(prefab_item_u* prefab, prefab_desc_u*& desc, uint32_t& n, uint32_t& o) {
    desc = prefab->get_desc();
    // Capped at PREFAB_NODES_MAX, the limit that prefab_strip_rows also sets for the item's
    // per-node settings. When this fails, o is left unwritten.
    n = desc ? std::min(desc->get_node_count(), PREFAB_NODES_MAX) : 0;
    if (n == 0)
        return false;
    // The remainder of a negative number is negative in C++, so n is added before a second
    // reduction: with n = 4, an origin of -1 gives (-1 + 4) % 4 = 3, and 5 gives (1 + 4) % 4 = 1.
    o = uint32_t((int32_t(prefab->origin) % int32_t(n) + int32_t(n)) % int32_t(n));
    return true;
}

// Every table index a node with a strip or vegetation uses lies inside its table.
bool node_tables_valid(prefab_item_u* prefab, const resource_server_u& server, prefab_desc_u* desc,
                       uint32_t n) {
    const prefab_name_t name(prefab);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = desc->get_terrain_point_count(i);
        // Nodes without a strip are passed over, because nothing later looks up their tables;
        // their settings may hold any value.
        if (f == 0 || prefab_strip_rows(prefab, i, f) == 0)
            continue;
        // The stored index is shifted by one, so -1 selects entry 0. A value below -1 turns into a
        // huge unsigned number and fails the range check.
        const uint32_t material = uint32_t(int32_t(prefab->node_terrain_shader[i]) + 1);
        // Byte 1 of the settings: 0x0305 means profile 3 with 5 rows.
        const uint32_t profile = (prefab->node_terrain[i] >> 8) & 0xFF;
        if (!world_index_valid(material, server.terrain_materials.count(), name.text,
                               "the terrain material table") ||
            !world_index_valid(profile, server.terrain_profiles.count(), name.text,
                               "the terrain profile table"))
            return false;
        const int32_t scheme = prefab->node_vegetation[i];
        if (scheme != -1 && !world_index_valid(uint32_t(scheme), server.vegetation_schemes.count(),
                                               name.text, "the vegetation scheme table"))
            return false;
    }
    return true;
}

// The noise amplitude of a road's side: full, lowered by the lower bit, none with the higher.
float road_amplitude(kdop_item_u* road, bool right_side) {
    if (!road)
        return 0.0f;
    // The left side uses bits 0 and 1, the right side bits 2 and 3. With flags 6 (binary 0110) the
    // left reads 2 and gets no noise, while the right reads 1 and gets 0.85.
    const uint32_t bits = right_side ? (road->map_flags >> 2) & 3 : road->map_flags & 3;
    if (bits & 2)
        return 0.0f;
    return (bits & 1) ? PREFAB_NOISE_LOW : PREFAB_NOISE_FULL;
}

// A slot's node position, or the descriptor node placed by M when the slot is empty or the
// build is detached.
vec3_t slot_position(prefab_item_u* prefab, const prefab_build_info_t& info, prefab_desc_u* desc,
                     uint32_t slot, bool detached) {
    node_item_u* node = detached ? nullptr : prefab->nodes[slot].get();
    if (node)
        return node->position;
    return mat4_apply_point(info.placement,
                           *desc->get_node_position((slot + info.origin) % info.node_count));
}

quat_t heading_of(vec3_t v) {
    // Dropping the height leaves a pure heading, so a strip leaves the prefab level even where the
    // edge point lies above or below its node.
    v.y = 0.0f;
    vec3_normalize_safe(v);
    return quat_from_euler_deg(vec3_to_euler_deg(v));
}

// A strip's triangles run from column k - 1 to column k with the rows outwards: along an edge
// that turns one way round the prefab they face up, but a fan in a corner that turns the other
// way round (the inner corners of a T junction) faces down. Such a strip is wound the other way
// round, so that drawing and collision see its upper side; true when it was.
bool prefab_strip_face_up(const pnct_vertex_t* grid, uint16_t* indices, uint32_t count) {
    // Sums the y components of unnormalised cross products, so each triangle votes with its area
    // seen from above and slivers hardly count. With u = (1, 0, 0) and w = (0, 0, 1) the term is 0
    // x 0 - 1 x 1 = -1, which already faces up.
    float facing = 0.0f;
    for (uint32_t t = 0; t + 2 < count; t += 3) {
        const vec3_t a = position_of(grid[indices[t]]);
        const vec3_t u = position_of(grid[indices[t + 1]]) - a;
        const vec3_t w = position_of(grid[indices[t + 2]]) - a;
        // The drawn faces wind the other way round: their upper side has a negative cross y.
        facing += u.z * w.x - u.x * w.z;
    }
    // A sum of zero, as for a single-column strip without triangles, leaves the order alone.
    if (facing <= 0.0f)
        return false;
    // Exchanging two corners reverses a triangle's winding. The whole strip is turned or none of
    // it, so neighbouring triangles stay consistent.
    for (uint32_t t = 0; t + 2 < count; t += 3)
        std::swap(indices[t + 1], indices[t + 2]);
    return true;
}

} // namespace

prefab_strip_t prefab_strip_at(const prefab_item_u* prefab, const prefab_desc_u* desc,
                               uint32_t origin, uint32_t n, uint32_t slot) {
    const uint32_t node = (origin + slot) % n;
    const uint32_t points = desc->get_terrain_point_count(node);
    return {node, points, prefab_strip_rows(prefab, node, points)};
}

uint32_t prefab_strip_rows(const prefab_item_u* prefab, uint32_t node, uint32_t points) {
    if (points == 0 || node >= PREFAB_NODES_MAX)
        return 0;
    const uint32_t rows = prefab->node_terrain[node] & 0xFF;
    // The limit keeps the strip's vertex numbers within its 16-bit indices. With 1000 points fit
    // is 65, so at most 64 rows remain and 1000 x 65 = 65,000 vertices. As rows come from one
    // byte, only strips of more than 255 points are ever cut.
    const uint32_t fit = SEGMENT_PART_VERTICES_MAX / points;
    // A strip with more points than the limit gives fit 0; without this case fit - 1 would wrap to
    // a huge row count.
    return fit == 0 ? 0 : std::min(rows, fit - 1);
}

unit_base_t* prefab_count_parts(prefab_build_info_t& info, prefab_item_u* prefab) {
    resource_server_u* server = server_of();
    // The cast turns a negative table index into a large one, so a single range check covers both
    // ends.
    if (!server || !world_index_valid(uint32_t(prefab->prefab), server->prefabs.count(),
                                      prefab_name_t(prefab).text, "the prefab table"))
        return nullptr;
    prefab_desc_u* desc;
    uint32_t n, o;
    model_desc_u* model = server->prefabs[uint32_t(prefab->prefab)].model.get();
    // The order of these tests matters: prefab_layout fills desc and n, which node_tables_valid
    // then reads. Both run before the instance is made, so bad settings cost no model instance.
    if (!model || !prefab_layout(prefab, desc, n, o) ||
        !node_tables_valid(prefab, *server, desc, n))
        return nullptr;
    owner_ptr_t<unit_base_t> made(model->create_instance(uint32_t(prefab->look), 0, true));
    if (!made.get() || !made->is_alive() || !made->is_kind_of(&model_template_u::descriptor))
        return nullptr;
    auto* instance = static_cast<model_template_u*>(made.get());
    model_geom_u* geom = instance->model_geom.get();
    const int32_t vis = geom ? geom->find_part(string("vis")) : -1;
    if (vis < 0) {
        msg_error("Part 'vis' not found in prefab %s",
                  server->prefabs[uint32_t(prefab->prefab)].descriptor_path.c_str());
        return nullptr;
    }
    info.vis_part = vis;
    geom->get_part_pieces(uint32_t(vis), &info.vis_pieces, &info.vis_first);
    info.node_count = n;
    info.origin = o;
    // Summed in 64 bits so that the check below sees an overflow before the totals are narrowed.
    uint64_t vertices = 0, indices = 0, markers = 0;
    for (uint32_t p = 0; p < info.vis_pieces; ++p) {
        vertices += instance->vertex_counts[info.vis_first + p];
        indices += instance->index_counts[info.vis_first + p];
    }
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, o, n, j);
        const uint32_t f = strip.points, q = strip.rows;
        // Zero rows also covers a node without points, so f is at least 1 past this line and f - 1
        // cannot wrap.
        if (q == 0)
            continue;
        // A strip of 5 points and 3 rows adds 5 x 4 = 20 vertices, 10 markers and 6 x 3 x 4 = 72
        // indices. prefab_setup_parts repeats the vertex and index formulas, so a change here has
        // to be made there as well.
        vertices += uint64_t(f) * (q + 1);
        markers += 2ull * f;
        indices += 6ull * q * (f - 1);
    }
    if (vertices > UINT32_MAX || indices > UINT32_MAX || markers > UINT32_MAX) {
        msg_error("[game] %s has more geometry than a segment holds.", prefab_name_t(prefab).text);
        return nullptr;
    }
    info.vertex_total = uint32_t(vertices);
    info.index_total = uint32_t(indices);
    info.marker_count = uint32_t(markers);
    return made.release();
}

void prefab_compute_placement(prefab_build_info_t& info, prefab_item_u* prefab) {
    mat4_t r;
    math_kernel.mat4_rotation_euler_deg(
        r, {float(prefab->y_rotation), 0.0f, float(prefab->z_rotation)});
    prefab_desc_u* desc;
    uint32_t n, o;
    vec3_t p0 = {0.0f, 0.0f, 0.0f};
    // Works out the origin itself instead of reading info, so it can run on an info whose other
    // fields are not filled yet.
    if (prefab_layout(prefab, desc, n, o))
        p0 = mat4_apply_vector(r, *desc->get_node_position(o));
    node_item_u* first = prefab->nodes[0].get();
    const vec3_t at = first ? first->position : vec3_t{0.0f, 0.0f, 0.0f};
    info.placement = r;
    // Elements 3, 7 and 11 are the translation. A point p goes to R p + at - p0, so the origin
    // node, whose R p is p0, lands exactly on the slot-0 node, or on the world's origin when that
    // slot is empty.
    info.placement[3] = at.x - p0.x;
    info.placement[7] = at.y - p0.y;
    info.placement[11] = at.z - p0.z;
}

vec3_t prefab_compute_centre(prefab_item_u* prefab) {
    prefab_desc_u* desc;
    uint32_t n, o;
    vec3_t sum = {0.0f, 0.0f, 0.0f};
    if (!prefab_layout(prefab, desc, n, o))
        return sum;
    for (uint32_t j = 0; j < n; ++j)
        if (node_item_u* node = prefab->nodes[j].get())
            sum = sum + node->position;
    return sum * (1.0f / float(n));
}

kdop_item_u* prefab_find_road_at_node(node_item_u* node, prefab_item_u* prefab, uint32_t& side) {
    side = 0;
    if (!node)
        return nullptr;
    kdop_item_u* candidate;
    kdop_item_u* second = node->forward_item.get();
    // When the prefab is the node's forward item, the road must be the backward one and so ends
    // here. Otherwise the forward item is the candidate and starts here. side is written even when
    // the result is null, so test the pointer first.
    if (second && second == prefab) {
        candidate = node->backward_item.get();
        side = 0;
    } else {
        candidate = second;
        side = 1;
    }
    return candidate && candidate->type_id() == KDOP_ITEM_ROAD ? candidate : nullptr;
}

bool prefab_setup_parts(segment_t* segment, prefab_build_info_t& info, prefab_item_u* prefab,
                        bool detached) {
    owner_ptr_t<unit_base_t> made(prefab_count_parts(info, prefab));
    if (!made.get())
        return false;
    auto* instance = static_cast<model_template_u*>(made.get());
    resource_server_u* server = server_of();
    prefab_desc_u* desc = prefab->get_desc();
    const uint32_t e = info.vis_pieces, n = info.node_count;
    // Zeroed, so a slot without a strip still gets an empty part. That keeps part e + j tied to
    // slot j, which the later stages rely on.
    std::vector<uint32_t> vertices(e + n, 0), indices(e + n, 0);
    for (uint32_t p = 0; p < e; ++p) {
        vertices[p] = instance->vertex_counts[info.vis_first + p];
        indices[p] = instance->index_counts[info.vis_first + p];
    }
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, info.origin, n, j);
        const uint32_t f = strip.points, q = strip.rows;
        if (q == 0)
            continue;
        vertices[e + j] = f * (q + 1);
        indices[e + j] = 6 * q * (f - 1);
    }
    // The parts must exist before protos are assigned or vertices written, and the marker total
    // has to be known by now as well.
    if (!segment->alloc_parts(e + n, vertices.data(), indices.data(), info.marker_count))
        return false;
    model_geom_u* geom = instance->model_geom.get();
    for (uint32_t p = 0; p < e; ++p) {
        const model_piece_t* piece = geom->get_piece(info.vis_first + p);
        material_u* material = piece && piece->material < instance->materials.count()
                                   ? instance->materials[piece->material].get()
                                   : nullptr;
        if (material)
            segment->protos[p] = segment->create_part_proto(int32_t(p), material->item,
                                                            SEGMENT_PACKETS_VEHICLE_LIGHT);
    }
    for (uint32_t j = 0; j < n; ++j) {
        if (vertices[e + j] == 0)
            continue;
        // Slots count round the item's nodes, settings are stored per descriptor node, hence the
        // turn by origin. The shifted material index was range-checked while counting.
        const uint32_t i = (info.origin + j) % n;
        material_u* material =
            server->terrain_materials[uint32_t(prefab->node_terrain_shader[i] + 1)].get();
        if (material)
            segment->protos[e + j] = segment->create_part_proto(int32_t(e + j), material->item,
                                                                SEGMENT_PACKETS_VEHICLE_LIGHT);
    }
    // Needs no allocated parts, but must run before geometry is filled, since the model, the edges
    // and the descriptor node positions all go through this matrix.
    prefab_compute_placement(info, prefab);
    if (!detached)
        segment->reference_point = prefab_compute_centre(prefab);
    return true;
}

void prefab_fill_geometry(segment_t* segment, prefab_item_u* prefab,
                          const prefab_build_info_t& info) {
    resource_server_u* server = server_of();
    model_desc_u* model = server ? server->prefabs[uint32_t(prefab->prefab)].model.get() : nullptr;
    // The instance used for counting was released when prefab_setup_parts returned, so the model
    // is instanced afresh here.
    owner_ptr_t<unit_base_t> made(model ? model->create_instance(uint32_t(prefab->look), 0, true)
                                        : nullptr);
    if (!made.get() || !made->is_kind_of(&model_template_u::descriptor))
        return;
    auto* instance = static_cast<model_template_u*>(made.get());
    model_geom_u* geom = instance->model_geom.get();
    const mat4_t& m = info.placement;
    for (uint32_t p = 0; p < info.vis_pieces; ++p) {
        const uint32_t piece = info.vis_first + p;
        // The counts come from another instance than the one the part was sized for; the smaller
        // of the two keeps both reads and writes inside their arrays.
        const uint32_t count = std::min(instance->vertex_counts[piece], segment->vertex_counts[p]);
        pnct_vertex_t* out = segment->vertex_data[p];
        const uint32_t* colours = instance->colors[piece];
        for (uint32_t v = 0; v < count; ++v) {
            const vec3_t at = mat4_apply_point(m, instance->positions[piece][v]);
            // M holds only a rotation and a translation, so normals can go through it without a
            // matrix of their own, and the sphere radius below needs no scaling.
            const vec3_t normal = mat4_apply_vector(m, instance->normals[piece][v]);
            set_position(out[v], at);
            out[v].normal[0] = normal.x;
            out[v].normal[1] = normal.y;
            out[v].normal[2] = normal.z;
            // Only the top byte of the model's colour is kept, so 0x80FF2010 contributes 0x80 and
            // its colour part is replaced by the grey light at the vertex. Pieces without colours
            // count as opaque.
            const uint32_t alpha = colours ? colours[v] & 0xFF000000u : 0xFF000000u;
            out[v].color = alpha | segment_t::light_grey(segment, at);
            out[v].tex_coord[0] = instance->texcoords[piece][v].x;
            out[v].tex_coord[1] = instance->texcoords[piece][v].y;
        }
        const uint32_t indices = std::min(instance->index_counts[piece], segment->index_counts[p]);
        std::copy(instance->indices[piece], instance->indices[piece] + indices,
                  segment->index_data[p]);
        const sphere_t sphere = geom ? geom->get_bounding_sphere(int32_t(piece)) : sphere_t{};
        segment->part_centres[p] = mat4_apply_point(m, sphere.centre);
        segment->part_radii[p] = sphere.radius;
    }
}

void prefab_build_terrain(segment_t* segment, prefab_item_u* prefab,
                          const prefab_build_info_t& info, bool detached) {
    resource_server_u* server = server_of();
    prefab_desc_u* desc = prefab->get_desc();
    if (!server || !desc)
        return;
    const float* noise = noise_table_a();
    const uint32_t e = info.vis_pieces, n = info.node_count;
    // One pointer runs through the markers of all strips and is never reset, so their order is
    // that of slots and then columns. It is tested before each write.
    pnct_vertex_t* marker = segment->markers();
    const vec3_t forward = {0.0f, 0.0f, -1.0f};
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, info.origin, n, j);
        const uint32_t i = strip.node, f = strip.points, q = strip.rows;
        // Writes only into a part whose allocated size matches the strip exactly.
        if (q == 0 || segment->vertex_counts[e + j] != f * (q + 1))
            continue;
        // Strip j stretches from the node in slot j, at column 0, to the node in the slot before
        // it, at the last column. With n = 4, strip 0 runs from slot 0 to slot 3.
        const uint32_t previous = (j + n - 1) % n;

        float amplitude_a = 0.0f, amplitude_b = 0.0f;
        if (!detached) {
            uint32_t side = 0;
            kdop_item_u* road = prefab_find_road_at_node(prefab->nodes[j].get(), prefab, side);
            // The strip lies on opposite hands of its two roads, so the side test is mirrored: at
            // column 0 a road ending here lends its right side, at the last column a road starting
            // here does.
            amplitude_a = road_amplitude(road, side == 0);
            road = prefab_find_road_at_node(prefab->nodes[previous].get(), prefab, side);
            amplitude_b = road_amplitude(road, side == 1);
        }

        const vec3_t* points = desc->get_terrain_points(i);
        const vec3_t* normals = desc->get_terrain_normals(i);
        std::vector<vec3_t> edge(f);
        for (uint32_t k = 0; k < f; ++k)
            edge[k] = mat4_apply_point(info.placement, points[k]);

        // Each end of the strip heads away from its own node through the outermost edge point; the
        // columns between turn gradually from one heading to the other.
        const quat_t qa = heading_of(edge[0] - slot_position(prefab, info, desc, j, detached));
        const quat_t qb =
            heading_of(edge[f - 1] - slot_position(prefab, info, desc, previous, detached));

        const ter_profile_t& profile =
            server->terrain_profiles[(prefab->node_terrain[i] >> 8) & 0xFF];
        const float coefficient = prefab->node_profile_coef[i];

        pnct_vertex_t* grid = segment->vertex_data[e + j];
        uint16_t* tri = segment->index_data[e + j];
        vec3_t low = {BOUNDS_START, BOUNDS_START, BOUNDS_START};
        vec3_t high = {-BOUNDS_START, -BOUNDS_START, -BOUNDS_START};
        for (uint32_t k = 0; k < f; ++k) {
            // The weights are k / f: for f = 5, columns 0 to 3 use 0, 0.2, 0.4 and 0.6. As the
            // weight never reaches 1, the last column takes its end heading directly.
            const vec3_t d_out =
                k == f - 1 ? quat_rotate_vec3(forward, qb)
                           : quat_rotate_vec3(forward, quat_slerp(qb, qa, float(k) / float(f)));
            // Column 0 alone uses the amplitude from slot j's road; all the others use the one
            // from the previous slot's road.
            const float amplitude = k == 0 ? amplitude_a : amplitude_b;
            float d = 0.0f, marker_distance = 0.0f;
            vec3_t marker_point = edge[k];
            for (uint32_t r = 0; r <= q; ++r) {
                // Rows beyond the profile's last entry reuse it, which keeps both array reads
                // below in range.
                const uint32_t row = std::min(r, TERRAIN_PROFILE_VALUES - 1);
                vec3_t at = edge[k];
                // Row 0 stays exactly on the prefab's edge, so no gap opens towards the model. Row
                // 1 gets the profile's height but no noise, and noise begins at row 2.
                if (r >= 1) {
                    at = edge[k] + d_out * d;
                    // Profile heights are measured from the edge point, not from the row before,
                    // so they do not add up outwards as the steps do.
                    at.y += coefficient * profile.heights[row];
                    if (r >= 2 && noise) {
                        // The noise is looked up by rounded world position and repeats every 256
                        // units: 300 reads entry 44, and -1 wraps to 255. The same spot therefore
                        // gives the same noise value whichever strip asks.
                        const uint32_t x = uint32_t(std::lround(at.x)) & 255u;
                        const uint32_t z = uint32_t(std::lround(at.z)) & 255u;
                        at.y += noise[x * NOISE_TABLE_SIDE + z] * amplitude;
                    }
                }
                if (k >= 1 && r >= 1) {
                    // Vertex a is the inner corner of the cell in column k - 1. With q = 3, the
                    // first cell (k = 1, r = 1) has a = 0 and yields the triangles 0, 4, 1 and 1,
                    // 4, 5.
                    const uint32_t a = (k - 1) * (q + 1) + r - 1;
                    const uint16_t t[6] = {uint16_t(a),         uint16_t(a + q + 1),
                                           uint16_t(a + 1),     uint16_t(a + 1),
                                           uint16_t(a + q + 1), uint16_t(a + q + 2)};
                    tri = std::copy(t, t + 6, tri);
                }
                pnct_vertex_t& v = grid[k * (q + 1) + r];
                set_position(v, at);
                // A start value only: real normals depend on neighbouring vertices, so they wait
                // for the passes after the whole grid is placed.
                v.normal[0] = 0.0f;
                v.normal[1] = 1.0f;
                v.normal[2] = 0.0f;
                v.color = segment_t::light_grey_opaque(segment, at);
                v.tex_coord[0] = 0.0f;
                v.tex_coord[1] = 0.0f;
                low = {std::min(low.x, at.x), std::min(low.y, at.y), std::min(low.z, at.z)};
                high = {std::max(high.x, at.x), std::max(high.y, at.y), std::max(high.z, at.z)};
                // Added after the vertex is placed, so a step counts for the next row. With steps
                // 1, 2, 4 the rows 1, 2 and 3 lie 1, 3 and 7 out from the edge.
                d += profile.steps[row];
                // The marker takes the finished fourth row, height and noise included. The
                // distance merely records that such a row was reached.
                if (r == 3) {
                    marker_point = at;
                    marker_distance = d;
                }
            }
            // Strips with fewer than three rows never set the distance, so their marker is put a
            // fixed way out from the edge.
            if (!(marker_distance > 0.0f))
                marker_point = edge[k] + d_out * PREFAB_MARKER_OUT;
            if (marker) {
                *marker = {};
                set_position(*marker++,
                             {marker_point.x, marker_point.y - PREFAB_WALL_REACH, marker_point.z});
                *marker = {};
                set_position(*marker++,
                             {marker_point.x, marker_point.y + PREFAB_WALL_REACH, marker_point.z});
            }
        }
        // Reads finished positions, so it must follow the column loop, and it starts from the
        // part's index array because tri has moved to its end. The result goes to both normal
        // passes, which have to know the final winding.
        const bool reversed = prefab_strip_face_up(grid, segment->index_data[e + j], 6 * q * (f - 1));
        grid_normals_rows(f - 1, grid, q, reversed, normals);
        grid_normals_edges(f - 1, q, grid, reversed);
        const vec3_t centre = (low + high) * 0.5f;
        segment->part_centres[e + j] = centre;
        // Half the diagonal of the strip's box: a box of 6 x 2 x 3 has a diagonal of 7 and gets
        // radius 3.5.
        segment->part_radii[e + j] = vec3_length(centre - low);
    }
}

void prefab_place_vegetation(segment_t* segment, prefab_item_u* prefab,
                             const prefab_build_info_t& info) {
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = server_of();
    prefab_desc_u* desc = prefab->get_desc();
    // Emptied before the early return, so no sprites of a previous build stay behind when nothing
    // can be placed.
    segment->sprites.clear();
    if (!world || !server || !desc)
        return;
    mt19937_t random;
    // Seeding from the item's index makes each rebuild draw the same sequence. Item 10 gets 10 x
    // 333 + 221778 = 225108.
    random.seed(uint32_t(world->item_index(static_cast<kdop_item_u*>(prefab))) *
                    PREFAB_VEGETATION_SEED_FACTOR +
                PREFAB_VEGETATION_SEED_OFFSET);
    const uint32_t e = info.vis_pieces, n = info.node_count;
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, info.origin, n, j);
        const uint32_t i = strip.node, f = strip.points, q = strip.rows;
        const int32_t scheme_index = prefab->node_vegetation[i];
        // A single column spans no cells, so at least two points are needed. The scheme index was
        // range-checked while counting.
        if (f < 2 || q == 0 || scheme_index == -1 || segment->vertex_counts[e + j] != f * (q + 1))
            continue;
        const vegetation_scheme_t& scheme = server->vegetation_schemes[uint32_t(scheme_index)];
        const float min_d = scheme.param_a, max_d = scheme.param_b;
        pnct_vertex_t* grid = segment->vertex_data[e + j];
        // Neighbouring cells share vertices. Marking them first and darkening afterwards shades
        // each vertex once, however many planted cells touch it.
        std::vector<bool> shaded(f * (q + 1), false);
        auto at = [&](uint32_t k, uint32_t r) { return position_of(grid[k * (q + 1) + r]); };
        for (uint32_t k = 0; k + 1 < f; ++k) {
            const vec3_t base_k = at(k, 0), base_k1 = at(k + 1, 0);
            for (uint32_t r = 0; r < q; ++r) {
                scatter_quad_t query;
                const vegetation_band_t band = vegetation_band_scatter(
                    world->scatter_tree, at(k, r), at(k + 1, r), at(k, r + 1), at(k + 1, r + 1),
                    base_k, base_k1, min_d, max_d, scheme.param_c, query);
                // Beyond the band no row further out in this column pair is tried, whereas a cell
                // short of it only moves on to the next row.
                if (band == VEGETATION_BAND_BEYOND)
                    break;
                if (band == VEGETATION_BAND_SHORT)
                    continue;
                // Shading comes before the model test, so a scheme without models can still darken
                // the ground where points were scattered.
                if (scheme.flag_b && query.points.count() != 0) {
                    shaded[k * (q + 1) + r] = shaded[(k + 1) * (q + 1) + r] = true;
                    shaded[k * (q + 1) + r + 1] = shaded[(k + 1) * (q + 1) + r + 1] = true;
                }
                if (scheme.models.count() == 0)
                    continue;
                // All sprites of a cell share the normal of its vertex (k, r + 1), so the
                // terrain's normals must be final by now.
                const float* nrm = grid[k * (q + 1) + r + 1].normal;
                for (const vec3_t& point : query.points) {
                    sprite_item_t sprite;
                    sprite.position = point;
                    sprite.normal = {nrm[0], nrm[1], nrm[2]};
                    // The count is known to be above zero from the test before the loop. Every
                    // point uses up one draw, so skipping or reordering points changes the models
                    // chosen for all later ones.
                    sprite.vegetation_model =
                        scheme.models[random.next_below(scheme.models.count())];
                    sprite.color = segment_t::light_grey_opaque(segment, point);
                    sprite.queue = nullptr;
                    // A failed insertion ends this cell's points only; the next cell tries again.
                    if (!segment->sprites.prepend_copy(segment->sprites.count(), sprite))
                        break;
                }
            }
        }
        for (uint32_t v = 0; v < shaded.size(); ++v) {
            if (!shaded[v])
                continue;
            // Alpha is carried over untouched and the three colour bytes are scaled one by one:
            // 200 becomes 172. The result is gathered apart because the loop still reads the old
            // colour.
            uint32_t colour = grid[v].color & 0xFF000000u;
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                const float g = float((grid[v].color >> shift) & 0xFF);
                colour |= uint32_t(std::lround(g / 255.0f * PREFAB_VEGETATION_SHADE * 255.0f))
                          << shift;
            }
            grid[v].color = colour;
        }
    }
}

void prefab_stitch_road_terrain(prefab_item_u* prefab) {
    segment_t* segment = prefab->get_segment();
    prefab_desc_u* desc;
    uint32_t n, o;
    // The strips are the last n parts, so e is found by counting back from the end; the part count
    // test keeps that subtraction from wrapping.
    if (!segment || !prefab_layout(prefab, desc, n, o) || segment->part_count < n)
        return;
    segment_world_t* world = segment_get_world();
    segment_cache_u* cache = world ? world->main_cache() : nullptr;
    const uint32_t e = segment->part_count - n;
    for (uint32_t j = 0; j < n; ++j) {
        const prefab_strip_t strip = prefab_strip_at(prefab, desc, o, n, j);
        const uint32_t f = strip.points, q = strip.rows;
        if (q == 0)
            continue;
        for (uint32_t end = 0; end < 2; ++end) {
            const bool road_a = end == 0;
            uint32_t side = 0;
            // Column 0 meets the road at slot j and the last column the road at the previous slot,
            // the same pairing the noise amplitudes use.
            kdop_item_u* road = prefab_find_road_at_node(
                prefab->nodes[road_a ? j : (j + n - 1) % n].get(), prefab, side);
            // A road without a segment has no vertices to weld and is passed over.
            if (!road || !road->get_segment())
                continue;
            // Index of row 0 in the column to weld: 0 for the first column, and 4 x 4 = 16 for the
            // last one of a strip with 5 points and 3 rows.
            const uint32_t offset = road_a ? 0 : (f - 1) * (q + 1);
            if (side == 0)
                weld_road_end_to_prefab(road, prefab, e + j, q, offset, !road_a);
            else
                weld_road_start_to_prefab(road, prefab, e + j, q, offset, !road_a);
            // Welding changes a road that was built earlier, so its uploaded geometry has to be
            // refreshed too.
            if (cache)
                cache->refresh_item_geometry(road);
        }
    }
}

bool prefab_build(segment_t* segment, prefab_item_u* prefab, bool detached) {
    if (!segment || !prefab)
        return false;
    segment->kind = SEGMENT_PREFAB;
    if (!noise_table_a() || !noise_table_b()) {
        msg_error("[game] Prefab %u cannot be built without the noise tables.",
                  prefab->map_index());
        segment->release_geometry();
        return false;
    }
    // The item link and shadow maps come before any geometry, because the vertex lighting further
    // down works from this segment.
    if (!detached) {
        segment->item = prefab;
        segment_t::attach_shadow_maps(segment);
    }
    prefab_build_info_t info;
    if (!prefab_setup_parts(segment, info, prefab, detached)) {
        // Releasing here keeps a failed build from leaving half-filled parts behind.
        segment->release_geometry();
        return false;
    }
    prefab_fill_geometry(segment, prefab, info);
    prefab_build_terrain(segment, prefab, info, detached);
    if (detached)
        return true;
    // The vegetation darkens strip colours and the welding works on finished strips, so both
    // precede the queueing of the item, which comes last.
    prefab_place_vegetation(segment, prefab, info);
    prefab_stitch_road_terrain(prefab);
    if (segment_world_t* world = segment_get_world())
        if (segment_cache_u* cache = world->main_cache())
            cache->queue_item(prefab);
    return true;
}

bool prefab_fit_bounds(prefab_item_u* prefab) {
    base_ctrl_u* world = base_ctrl_current();
    segment_t* segment = world ? world->renew_temporary_segment() : nullptr;
    if (!segment)
        return false;
    // Built detached because only the positions matter here: the item's link, its neighbouring
    // roads and the cache stay untouched.
    prefab_build(segment, prefab, true);
    return fit_bounds_to_segment(prefab, segment);
}

} // namespace kelvo
