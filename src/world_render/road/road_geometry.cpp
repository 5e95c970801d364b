/*
 * Builds the segment of a road: it sizes and allocates the parts, picks their materials and runs
 * the passes that fill in the geometry. road_build leads: it turns the road, its look and the
 * previous road into section parameters, lets road_prepare_parts count and allocate, and only then
 * calls the passes, which share the counts in road_build_t. road_section_walk_t steps along the
 * road's curve and yields one cross-section at a time, as the railing pass uses it. Neighbouring
 * roads and prefabs are stitched to the new terrain near the end, and the bounding spheres come
 * last because they read finished vertices. The builder object at the bottom connects all this to
 * the road items and sends terrain edges to their own functions.
 */
#include "world_render/road/road_geometry.h"

#include "k3core/strings/strings.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "render/draw/r_proto.h"
#include "segment/segment_cache.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world_render/build/blend_material.h"
#include "world_render/build/terrain_normals.h"
#include "world_render/prefab/prefab_builder.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kelvo {

namespace {

// "Road %u", the road's map index, as the road items name it.
struct road_label_t {
    explicit road_label_t(const road_item_u* road) { text.format("Road %u", road->map_index()); }
    // The pointer lives as long as the label. A temporary label lasts until the end of the full
    // expression, so it can be passed straight to a message call but must not be kept.
    const char* c_str() const { return text.c_str(); }
    string_local_t<32> text;
};

// Sidewalk size of one side's bits, metres: 8, 12, 2 or 0.
float sidewalk_size(uint32_t flags, uint32_t mask, uint32_t shift) {
    // Indexed by the two bits after the shift, so mask and shift must belong together: 0 gives 8
    // m, 1 gives 12 m, 2 gives 2 m and 3 gives none.
    static constexpr float sizes[4] = {8.0f, 12.0f, 2.0f, 0.0f};
    return sizes[(flags & mask) >> shift];
}

// One side is enough: the whole segment then takes the scene light packets, not just the side with
// the tunnel railing.
bool tunnel_railing(const road_item_u* road) {
    return road->right.railing == ROAD_TUNNEL_RAILING || road->left.railing == ROAD_TUNNEL_RAILING;
}

road_item_u* as_built_road(kdop_item_u* item) {
    // Both the type id and the class are checked before the static_cast; null and other kinds of
    // item come back as null, so callers can pass a neighbour unchecked.
    if (!item || item->type_id() != KDOP_ITEM_ROAD || !item->is_kind_of(&road_item_u::descriptor))
        return nullptr;
    return static_cast<road_item_u*>(item);
}

kdop_item_u* other_side(const node_item_u* node, const road_item_u* road) {
    if (!node)
        return nullptr;
    kdop_item_u* forward = node->forward_item.get();
    // The result can be null when nothing is attached on the far side of the node.
    return forward == road ? node->backward_item.get() : forward;
}

// A definition index inside its table; outside, one error names the road and the table. The
// road's name is only made for the error.
bool index_valid(int32_t index, uint32_t count, const road_item_u* road, const char* table) {
    // The sign is tested first, since a negative index would turn into a huge number in the
    // unsigned comparison.
    if (index >= 0 && uint32_t(index) < count)
        return true;
    return world_index_valid(uint32_t(index), count, road_label_t(road).c_str(), table);
}

// Material definition index of a list with the not-found material at entry 0: entry index + 1,
// or null with one error naming the road when the index lies outside.
material_u* listed_material(const material_tie_t* list, uint32_t count, int32_t index,
                            const road_item_u* road, const char* table) {
    // The entry at 0 is not addressable, so a list of 11 accepts indices 0 to 9 and returns
    // entries 1 to 10. An empty list gets the limit 0 instead of a wrapped count - 1, which makes
    // every index fail.
    if (!index_valid(index, count ? count - 1 : 0, road, table))
        return nullptr;
    return list[uint32_t(index) + 1].get();
}

void make_proto(segment_t* segment, uint32_t part, material_u* material, int32_t kind) {
    // A missing material, or one without an item, leaves the proto slot as it was.
    // road_compute_part_spheres later gives a part with an empty slot a zero sphere.
    if (material && material->item)
        segment->protos[part] = segment->create_part_proto(int32_t(part), material->item, kind);
}

} // namespace

// Only pointers and counts are copied, so the result is valid while the server lives and its
// tables are not resized. Without a server the default values are returned. The blend cache is
// passed as a pointer to the server's own object, so blends made during a build go into that
// shared cache.
road_defs_t road_defs_of(resource_server_u* server) {
    road_defs_t d;
    if (!server)
        return d;
    d.looks = server->road_looks.data();
    d.look_count = server->road_looks.count();
    d.road_materials = server->road_materials.data();
    d.road_material_count = server->road_materials.count();
    d.road_materials2 = server->road_materials2.data();
    d.road_material2_count = server->road_materials2.count();
    d.sidewalk_materials = server->sidewalk_materials.data();
    d.sidewalk_material_count = server->sidewalk_materials.count();
    d.terrain_materials = server->terrain_materials.data();
    d.terrain_material_count = server->terrain_materials.count();
    d.acc_materials = server->acc_materials.data();
    d.acc_material_count = server->acc_materials.count();
    d.road_cracks = server->road_cracks.get();
    for (uint32_t i = 0; i < 3; ++i)
        d.transitions[i] = server->road_transitions[i].get();
    d.blend_cache = &server->road_blends;
    d.terrain_profiles = server->terrain_profiles.data();
    d.terrain_profile_count = server->terrain_profiles.count();
    d.stamp_templates = server->stamps.data();
    d.stamp_template_count = server->stamps.count();
    d.vegetation_schemes = server->vegetation_schemes.data();
    d.vegetation_scheme_count = server->vegetation_schemes.count();
    d.railings = server->railing_models.data();
    d.railing_count = server->railing_models.count();
    return d;
}

void road_curve_frame(const road_section_params_t& params, float t, vec3_t& point, vec3_t& tangent,
                      vec3_t& right, vec3_t& normal) {
    bezier_eval(params.start_position, params.start_tangent, params.end_position,
                params.end_tangent, t, &point, &tangent);
    // T x up with up = (0, 1, 0).
    right = {-tangent.z, 0.0f, tangent.x};
    vec3_normalize_safe(right);
    // S x T.
    normal = {right.y * tangent.z - right.z * tangent.y, right.z * tangent.x - right.x * tangent.z,
              right.x * tangent.y - right.y * tangent.x};
}

// The first section is ready as soon as the walk is constructed. A walk over n steps yields n + 1
// sections, with indices 0 to n.
road_section_walk_t::road_section_walk_t(const road_section_params_t& params, uint32_t steps)
    : params(params), steps(steps) {
    current.centre = params.centre;
    current.right_height = params.right_height;
    current.left_height = params.left_height;
    if (steps == 0) {
        current.index = 1; // nothing to walk
        return;
    }
    evaluate();
}

void road_section_walk_t::advance() {
    ++current.index;
    // Past the last section only the index moves on; the rest of the section keeps its last values
    // and the curve is not evaluated beyond its end.
    if (current.index > steps)
        return;
    t += 1.0f / float(steps);
    if (params.width_blend)
        current.centre += params.centre_step;
    if (params.height_blend) {
        current.right_height += params.right_height_step;
        current.left_height += params.left_height_step;
    }
    // Adding 1 / steps repeatedly gathers rounding error, so the last section is set to the exact
    // end values. A following road that blends its width or heights starts from this road's own
    // values, and a drift here would show as a step at the joint. Without a blend the targets
    // equal the start values and nothing changes.
    if (current.index == steps) {
        t = 1.0f;
        current.centre = params.centre_target;
        current.right_height = params.right_height_end;
        current.left_height = params.left_height_end;
    }
    evaluate();
}

void road_section_walk_t::evaluate() {
    road_curve_frame(params, t, current.point, current.tangent, current.right, current.normal);
    // Multiplied from the index rather than added up, so no error builds up along the road; with
    // v_step 3, section 4 has v = 12.
    current.v = float(current.index) * params.v_step;
}

kdop_item_u* road_previous_item(const road_item_u* road) {
    return other_side(road->start_node.get(), road);
}

kdop_item_u* road_next_item(const road_item_u* road) {
    return other_side(road->end_node.get(), road);
}

// Fills the start values, end values and per-step changes that road_section_walk_t applies.
// Returns false when the road has no curve. Any blend happens at the start of a road, towards its
// own values, so a road never adapts to the one after it.
bool road_get_section_params(road_section_params_t& out, const road_item_u* road,
                             const road_look_t& look, const road_defs_t& defs, uint32_t steps) {
    out = {};
    if (!road->curve(out.start_position, out.start_tangent, out.end_position, out.end_tangent))
        return false;
    out.width = look.side_width;
    out.centre = look.centre_half_width;
    out.centre_target = look.centre_half_width;
    out.inner_u = look.param_f3;
    out.outer_u = look.param_f4;
    out.third_lanes = look.flag_b;
    out.one_way = look.one_way;
    const uint32_t flags = road->map_flags;
    out.city = (flags & ROAD_CITY) != 0;
    if (out.city) {
        const float right = sidewalk_size(flags, ROAD_SIDEWALK_RIGHT, 10);
        const float left = sidewalk_size(flags, ROAD_SIDEWALK_LEFT, 8);
        // A sidewalk of 8 m gives a shoulder 9 m wide. On the right its u runs from 0 to 2 and on
        // the left from 1 to 3, a quarter per metre. With no sidewalk the shoulder is 1 m wide and
        // its inner and outer u coincide.
        out.right_shoulder_width = right + 1.0f;
        out.left_shoulder_width = left + 1.0f;
        out.right_shoulder_outer_u = right * 0.25f;
        out.right_shoulder_inner_u = 0.0f;
        out.left_shoulder_inner_u = 1.0f;
        out.left_shoulder_outer_u = 1.0f + left * 0.25f;
    } else {
        out.right_shoulder_width = 1.0f;
        out.left_shoulder_width = 1.0f;
        out.right_shoulder_inner_u = out.left_shoulder_inner_u = out.outer_u;
        out.right_shoulder_outer_u = out.left_shoulder_outer_u = out.outer_u - 0.0625f;
    }
    // The item stores centimetres: 150 becomes 1.5 m. The start heights are set equal to these and
    // change only if the height blend below applies.
    out.right_height_end = float(road->right.height_offset) * 0.01f;
    out.left_height_end = float(road->left.height_offset) * 0.01f;
    out.right_height = out.right_height_end;
    out.left_height = out.left_height_end;

    const road_item_u* previous = as_built_road(road_previous_item(road));
    // Both blends, heights included, need a previous road and a look with a centre. Steps must be
    // above zero because the differences are divided by it.
    if (previous && look.centre_half_width > 0.0f && steps > 0) {
        const float n = float(steps);
        // A previous look outside the table skips the width blend without a message. Example: from
        // a centre of 2 to one of 5 over 10 steps, centre starts at 2 and grows by 0.3 per step.
        if (previous->look != road->look && previous->look >= 0 &&
            uint32_t(previous->look) < defs.look_count) {
            const float d = defs.looks[previous->look].centre_half_width;
            if (d > 0.0f) {
                out.width_blend = true;
                out.centre = d;
                out.centre_step = (out.centre_target - d) / n;
            }
        }
        // A difference on one side turns the blend on for both; the unchanged side then gets a
        // step of 0. From 20 cm to 50 cm in 10 steps, the height starts at 0.2 m and rises 0.03 m
        // per step.
        if (previous->right.height_offset != road->right.height_offset ||
            previous->left.height_offset != road->left.height_offset) {
            out.height_blend = true;
            out.right_height = float(previous->right.height_offset) * 0.01f;
            out.left_height = float(previous->left.height_offset) * 0.01f;
            out.right_height_step =
                float(road->right.height_offset - previous->right.height_offset) * 0.01f / n;
            out.left_height_step =
                float(road->left.height_offset - previous->left.height_offset) * 0.01f / n;
        }
    }
    out.v_step = (flags & ROAD_HALF_STEP) ? 1.0f : 3.0f;
    return true;
}

// Adds to the running totals in build, so it must run once on a fresh build, after the railings
// have been counted.
void road_count_parts(road_build_t& build, const road_item_u* road, const road_look_t& look,
                      const road_defs_t& defs) {
    const uint32_t n = build.steps;
    // One strip has two vertices on each of the n + 1 sections and two triangles per step: 10
    // steps make 22 vertices and 60 indices. The multiples of k and 6 * n below are numbers of
    // such strips.
    const uint32_t k = 2 * n + 2;
    const uint32_t flags = road->map_flags;
    const bool city = (flags & ROAD_CITY) != 0;
    // With all of a side's sidewalk bits set the size is 0 m, so a city road then has no sidewalk
    // on that side. Outside the city both flags are true.
    build.right_sidewalk = !city || (flags & ROAD_SIDEWALK_RIGHT) != ROAD_SIDEWALK_RIGHT;
    build.left_sidewalk = !city || (flags & ROAD_SIDEWALK_LEFT) != ROAD_SIDEWALK_LEFT;
    build.vertex_total += 4 * k;
    build.index_total += 24 * n;
    if (look.param_i2 != 0) {
        build.marking_vertices += look.param_i2 == 1 ? 2 * k : k;
        build.marking_indices += look.param_i2 == 1 ? 12 * n : 6 * n;
    }
    // Three strips: two for the bands and one for the strip between them, matching the sizes
    // road_prepare_parts gives those two parts.
    if (look.centre_half_width > 0.0f) {
        build.vertex_total += 3 * k;
        build.index_total += 18 * n;
    }
    if (look.flag_c) {
        build.marking_vertices += 2 * k;
        build.marking_indices += 12 * n;
        if (look.flag_b) {
            build.marking_vertices += 2 * k;
            build.marking_indices += 12 * n;
        }
    }
    if (look.param_i1 != 0) {
        build.marking_vertices += 2 * k;
        build.marking_indices += 12 * n;
    }
    build.vertex_total += build.marking_vertices;
    build.index_total += build.marking_indices;
    if (city) {
        build.kerb_vertices = 6 * k;
        build.kerb_indices = 36 * n;
        build.vertex_total += build.kerb_vertices;
        build.index_total += build.kerb_indices;
    }
    const road_item_u* previous = as_built_road(road_previous_item(road));
    // The patch is wanted only where the road material changes at the start; its 8 vertices and 12
    // indices are two separate quads.
    if (previous && previous->road_shader != road->road_shader) {
        // The patch blends both road materials: a previous shader outside the table leaves it out.
        if (listed_material(defs.road_materials, defs.road_material_count, previous->road_shader,
                            previous, "the road material table")) {
            build.vertex_total += 8;
            build.index_total += 12;
            build.start_patch = true;
        }
    }
    for (const railing_side_build_t& side : build.railing.sides) {
        build.vertex_total += side.visual_vertices + side.collision_vertices;
        build.index_total += side.visual_indices + side.collision_indices;
    }
    if (flags & ROAD_CRACKS) {
        // Integer division drops the remainder: 10 steps give 5 rows, or 2 with half steps. A road
        // too short for one row gets no cracks part at all.
        const uint32_t rows = (flags & ROAD_HALF_STEP) ? n / 4 : n / 2;
        build.crack_vertices = 8 * rows;
        build.crack_indices = 12 * rows;
        build.vertex_total += build.crack_vertices;
        build.index_total += build.crack_indices;
    }
}

// Turns the counts into part sizes, allocates the segment and chooses each part's material.
// Counting has to come first, because the number of parts and each buffer size are fixed by
// alloc_parts. False means that nothing can be built; a missing material only leaves its part
// without a proto.
bool road_prepare_parts(segment_t* segment, const road_item_u* road, road_build_t& build,
                        const road_look_t& look, const road_defs_t& defs) {
    const uint64_t n = build.steps;
    // Every part holds at most 12 vertices per section (the kerbs): refuse a road whose parts
    // 16-bit indices cannot address before any count is made in 32 bits.
    if (12 * n + 12 > SEGMENT_PART_VERTICES_MAX) {
        msg_warning("[game] %s has %llu steps: its parts would pass 65,535 vertices; it is not "
                    "built.",
                    road_label_t(road).c_str(), (unsigned long long)n);
        return false;
    }
    // A road of a single step gets no railing pieces. The call precedes road_count_parts because
    // that function adds the railing counts to the totals.
    if (n > 1)
        railing_count_pieces(build.railing, road, build.steps, road_previous_item(road),
                             road_next_item(road), defs.railings, defs.railing_count, true);
    road_count_parts(build, road, look, defs);
    if (!road_count_terrain(build, road, defs, segment))
        return false;
    const bool centre = look.centre_half_width > 0.0f;
    const bool city = (road->map_flags & ROAD_CITY) != 0;
    const uint32_t k = uint32_t(2 * n + 2);
    const uint32_t steps = build.steps;
    const bool cracks = build.crack_vertices > 0;
    // The cracks, when present, take the last slot, so parts - 1 here and ROAD_PARTS_BASE +
    // extra_parts further down are the same part.
    const uint32_t parts = ROAD_PARTS_BASE + build.extra_parts + (cracks ? 1 : 0);
    std::vector<uint32_t> vertices(parts, 0), indices(parts, 0);
    vertices[ROAD_PART_CARRIAGEWAY] = 2 * k;
    // With a start patch the carriageway gives up one step's two quads, 12 indices, which is what
    // the patch holds: 10 steps give 108 instead of 120. Its vertex count stays the same.
    indices[ROAD_PART_CARRIAGEWAY] = build.start_patch ? 12 * steps - 12 : 12 * steps;
    vertices[ROAD_PART_SHOULDER_RIGHT] = vertices[ROAD_PART_SHOULDER_LEFT] = k;
    indices[ROAD_PART_SHOULDER_RIGHT] = indices[ROAD_PART_SHOULDER_LEFT] = 6 * steps;
    if (centre) {
        vertices[ROAD_PART_CENTRE_BANDS] = 2 * k;
        indices[ROAD_PART_CENTRE_BANDS] = 12 * steps;
        vertices[ROAD_PART_CENTRE_STRIP] = k;
        indices[ROAD_PART_CENTRE_STRIP] = 6 * steps;
    }
    vertices[ROAD_PART_KERBS] = build.kerb_vertices;
    indices[ROAD_PART_KERBS] = build.kerb_indices;
    vertices[ROAD_PART_MARKINGS] = build.marking_vertices;
    indices[ROAD_PART_MARKINGS] = build.marking_indices;
    if (build.start_patch) {
        vertices[ROAD_PART_START_PATCH] = 8;
        indices[ROAD_PART_START_PATCH] = 12;
    }
    vertices[ROAD_TERRAIN_PART] = build.terrain.right_vertices + build.terrain.left_vertices;
    indices[ROAD_TERRAIN_PART] = build.terrain.indices;
    if (cracks) {
        vertices[parts - 1] = build.crack_vertices;
        indices[parts - 1] = build.crack_indices;
    }
    railing_part_counts(build.railing, vertices.data(), indices.data());
    if (!segment->alloc_parts(parts, vertices.data(), indices.data(), uint32_t(4 * (n + 1))))
        return false;
    // The terrain pass writes the markers; until then they stand at the origin.
    std::memset(segment->markers(), 0, segment->marker_count * sizeof(pnct_vertex_t));
    road_layout_terrain(segment, build, road, defs);

    // Protos.
    const int32_t kind =
        tunnel_railing(road) ? SEGMENT_PACKETS_SCENE_LIGHT : SEGMENT_PACKETS_VEHICLE_LIGHT;
    material_u* road_material = listed_material(defs.road_materials, defs.road_material_count,
                                                road->road_shader, road, "the road material table");
    make_proto(segment, ROAD_PART_CARRIAGEWAY, road_material, kind);

    auto terrain = [&](int32_t shader) {
        return listed_material(defs.terrain_materials, defs.terrain_material_count, shader, road,
                               "the terrain material table");
    };
    // Returns an empty tie when either material or the cache is missing; make_proto then skips the
    // part.
    auto blend = [&](material_u* other) {
        material_tie_t made;
        if (road_material && other && defs.blend_cache)
            made = road_blend_material(*defs.blend_cache, road_material, other, false);
        return made;
    };
    // The side blends, made for the parts that draw them: the shoulders of an ordinary road and
    // the centre bands whose centre shader is that side's terrain shader.
    const auto centre_on = [&](int16_t shader) { return centre && road->center_shader == shader; };
    material_tie_t right_blend, left_blend;
    if (!city || centre_on(road->right.terrain_shader))
        right_blend = blend(terrain(road->right.terrain_shader));
    // With equal shaders on both sides this condition has the same result as the one above, so
    // right_blend has already been made and can be shared.
    if (!city || centre_on(road->left.terrain_shader))
        left_blend = road->left.terrain_shader != road->right.terrain_shader
                         ? blend(terrain(road->left.terrain_shader))
                         : right_blend;
    if (city) {
        if (build.right_sidewalk)
            make_proto(segment, ROAD_PART_SHOULDER_RIGHT,
                       listed_material(defs.sidewalk_materials, defs.sidewalk_material_count,
                                       road->right.sidewalk, road, "the sidewalk material table"),
                       kind);
        if (build.left_sidewalk)
            make_proto(segment, ROAD_PART_SHOULDER_LEFT,
                       listed_material(defs.sidewalk_materials, defs.sidewalk_material_count,
                                       road->left.sidewalk, road, "the sidewalk material table"),
                       kind);
        // The kerbs use road_shader in the second road table, so the two tables must keep matching
        // order. The index is checked against this table's own length.
        make_proto(segment, ROAD_PART_KERBS,
                   listed_material(defs.road_materials2, defs.road_material2_count,
                                   road->road_shader, road, "the second road material table"),
                   kind);
    } else {
        make_proto(segment, ROAD_PART_SHOULDER_RIGHT, right_blend.get(), kind);
        make_proto(segment, ROAD_PART_SHOULDER_LEFT, left_blend.get(), kind);
    }
    if (centre) {
        material_u* centre_material = terrain(road->center_shader);
        material_tie_t centre_blend;
        // When the centre matches both sides the right-hand blend is taken. The comparisons must
        // agree with centre_on above, or a city road would pick up a blend that was not made.
        if (road->center_shader == road->right.terrain_shader)
            centre_blend = right_blend;
        else if (road->center_shader == road->left.terrain_shader)
            centre_blend = left_blend;
        else
            centre_blend = blend(centre_material);
        make_proto(segment, ROAD_PART_CENTRE_BANDS, centre_blend.get(), kind);
        make_proto(segment, ROAD_PART_CENTRE_STRIP, centre_material, kind);
    }
    if (build.marking_vertices > 0) {
        // Entry 0 is taken directly, without the one-entry shift of listed_material. Outside
        // tunnels the markings use the default packets instead of the vehicle light ones.
        if (defs.acc_material_count > 0)
            make_proto(segment, ROAD_PART_MARKINGS, defs.acc_materials[0].get(),
                       kind == SEGMENT_PACKETS_VEHICLE_LIGHT ? SEGMENT_PACKETS_DEFAULT
                                                             : SEGMENT_PACKETS_SCENE_LIGHT);
        else
            msg_error("[game] %s: the accessory material table is empty; its markings are not "
                      "drawn.",
                      road_label_t(road).c_str());
    }
    if (cracks)
        make_proto(segment, ROAD_PARTS_BASE + build.extra_parts, defs.road_cracks,
                   tunnel_railing(road) ? SEGMENT_PACKETS_SCENE_LIGHT : SEGMENT_PACKETS_DEFAULT);
    railing_make_protos(segment, build.railing, road);
    return true;
}

// Needs the parts allocated and the railing counts from road_prepare_parts. The walk must hand
// over every section in order, because the frame bends each piece from the section it saw last.
void road_place_railings(segment_t* segment, const road_build_t& build,
                         const road_section_params_t& params, const road_item_u* road) {
    railing_frame_t frame(segment, build.railing, road, build.steps);
    if (!frame.active())
        return;
    for (road_section_walk_t walk(params, build.steps); !walk.done(); walk.advance()) {
        const road_section_t& s = walk.section();
        frame.place_section(s.index, s.point, s.tangent, s.right, s.centre, s.right_height,
                            s.left_height);
    }
}

void road_compute_part_spheres(segment_t* segment) {
    for (uint32_t p = 0; p < segment->part_count; ++p) {
        segment->part_centres[p] = {0.0f, 0.0f, 0.0f};
        segment->part_radii[p] = 0.0f;
        // Parts that are not drawn or are empty keep the zero sphere; the test also guarantees the
        // v[0] read below.
        if (!segment->protos[p] || segment->index_counts[p] == 0 || segment->vertex_counts[p] == 0)
            continue;
        const pnct_vertex_t* v = segment->vertex_data[p];
        vec3_t lo = {v[0].position[0], v[0].position[1], v[0].position[2]};
        vec3_t hi = lo;
        for (uint32_t i = 1; i < segment->vertex_counts[p]; ++i) {
            lo.x = std::fmin(lo.x, v[i].position[0]);
            lo.y = std::fmin(lo.y, v[i].position[1]);
            lo.z = std::fmin(lo.z, v[i].position[2]);
            hi.x = std::fmax(hi.x, v[i].position[0]);
            hi.y = std::fmax(hi.y, v[i].position[1]);
            hi.z = std::fmax(hi.z, v[i].position[2]);
        }
        const vec3_t centre = (lo + hi) * 0.5f;
        segment->part_centres[p] = centre;
        segment->part_radii[p] = vec3_length(centre - lo);
    }
}

// Welds the terrain to roads at either end and has prefabs stitch theirs again. Neighbours without
// a segment are passed over. Each treated neighbour is then refreshed in the main cache; with no
// cache the stitching still happens.
void road_refresh_neighbour_seams(road_item_u* road) {
    if (!road->get_segment())
        return;
    segment_world_t* world = segment_get_world();
    segment_cache_u* cache = world ? world->main_cache() : nullptr;
    auto mark = [&](kdop_item_u* item) {
        if (cache)
            cache->refresh_item_geometry(item);
    };
    auto restitch = [](kdop_item_u* item) {
        if (item->is_kind_of(&prefab_item_u::descriptor))
            prefab_stitch_road_terrain(static_cast<prefab_item_u*>(item));
    };
    kdop_item_u* next = road_next_item(road);
    if (next && next->get_segment()) {
        if (as_built_road(next)) {
            // The road that comes first is the first argument in both welds: this road before the
            // next one here, the previous one before this road below.
            weld_road_terrain_seam(road, next);
            mark(next);
        } else if (next->type_id() == KDOP_ITEM_PREFAB) {
            restitch(next);
            mark(next);
        }
    }
    kdop_item_u* previous = road_previous_item(road);
    if (previous && previous->get_segment()) {
        if (as_built_road(previous)) {
            weld_road_terrain_seam(previous, road);
            mark(previous);
        } else if (previous->type_id() == KDOP_ITEM_PREFAB) {
            restitch(previous);
            mark(previous);
        }
    }
}

// Returns false for a road with no steps, a look outside the table, no curve, or parts that cannot
// be prepared. The kind, and on a first build the item, are already set by then. A rebuild keeps
// the item and shadow maps and is not queued in the cache again.
bool road_build(segment_t* segment, road_item_u* road, bool rebuild, const road_defs_t& defs) {
    segment->kind = SEGMENT_ROAD;
    if (!rebuild) {
        segment->item = road;
        segment_t::attach_shadow_maps(segment);
    }
    road_build_t build;
    build.steps = road->step_count();
    if (build.steps == 0)
        return false;
    if (!index_valid(road->look, defs.look_count, road, "the road look table"))
        return false;
    const road_look_t& look = defs.looks[uint32_t(road->look)];
    road_section_params_t params;
    if (!road_get_section_params(params, road, look, defs, build.steps))
        return false;
    // The midpoint between the two ends: x values of 100 and 140 give 120.
    segment->reference_point = params.start_position * 0.5f + params.end_position * 0.5f;
    if (!road_prepare_parts(segment, road, build, look, defs))
        return false;
    segment_world_t* world = segment_get_world();
    const int32_t item_index = world ? world->item_index(road) : 0;
    // The passes write into the buffers from road_prepare_parts, so none may move above it. The
    // seams are refreshed after the terrain strips exist.
    road_build_surface(segment, build, params);
    road_build_kerbs(segment, build, params);
    road_build_markings(segment, build, params, look);
    road_place_railings(segment, build, params, road);
    road_build_terrain_strips(segment, build, params, road, defs);
    road_place_vegetation(segment, build, road, defs);
    road_refresh_neighbour_seams(road);
    road_build_start_patch(segment, build, road, look, defs, item_index);
    road_build_cracks(segment, build, params, road, item_index);
    road_compute_part_spheres(segment);
    if (!rebuild && world && world->main_cache())
        world->main_cache()->queue_item(road);
    return true;
}

namespace {

// Holds no state: the definitions are fetched again on each call, so no table pointer outlives it.
// Both methods choose by is_terrain_edge and must keep doing so alike, or the shapes would not
// belong to the geometry that was built.
class world_road_builder_t : public road_builder_t {
  public:
    bool build(segment_t* segment, road_item_u* road, bool rebuild) override {
        base_ctrl_u* world = base_ctrl_current();
        const road_defs_t defs = road_defs_of(world ? world->resource_server.get() : nullptr);
        return road->is_terrain_edge() ? road_build_terrain(segment, road, rebuild, defs)
                                       : road_build(segment, road, rebuild, defs);
    }
    bool create_shapes(segment_t* segment, road_item_u* road) override {
        base_ctrl_u* world = base_ctrl_current();
        const road_defs_t defs = road_defs_of(world ? world->resource_server.get() : nullptr);
        return road->is_terrain_edge() ? road_create_terrain_shapes(segment, road, defs)
                                       : road_create_shapes(segment, road, defs);
    }
};

// Has static storage because road_builder_apply registers its address, which must stay valid until
// the builder is removed.
world_road_builder_t g_road_builder;

} // namespace

// Phase 0 installs the builder and any other phase removes it; the result is true either way.
bool road_builder_apply(int32_t phase) {
    road_set_builder(phase == 0 ? &g_road_builder : nullptr);
    return true;
}

} // namespace kelvo
