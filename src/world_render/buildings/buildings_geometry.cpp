/*
 * Lays a row of buildings along a Bezier edge and writes its vertices, indices, hookups and corner
 * nodes into a segment. building_collect resolves the item's entries to models and settles the end
 * caps, then building_select_parts picks the model parts and sorts their pieces by material.
 * buildings_build allocates the segment from the counts gathered so far and calls fill_buildings,
 * which gets the slot frames from building_frames and blends the vertices between them. A
 * building_layout_t carries the state from step to step, so the order matters. The collision build
 * shares the collect, frame and mapping functions.
 */
#include "world_render/buildings/buildings_builder.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "models/model_template.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/buildings_item.h"
#include "world_render/build/segment_shapes.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {
namespace {

// Start value of the bounding boxes: low begins at +1e8 and high at -1e8, so the first vertex
// replaces both as long as its coordinates lie within that range.
constexpr float BOUNDS_START = 1e8f;

const char* const SECTION_PARTS[3] = {"start", "center", "end"};
// Row k is the part group, the column is the choice byte from the item's variations. The third row
// is shifted by one against the others: choice 3 gives "base3" and "top3" but "acc2".
const char* const GROUP_PARTS[3][5] = {{"base0", "base1", "base2", "base3", ""},
                                       {"top0", "top1", "top2", "top3", ""},
                                       {"", "acc0", "acc1", "acc2", "acc3"}};

// Null without a current world. building_collect tests for that; model_of does not, so it may run
// only after a successful collect.
resource_server_u* server_of() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

// Label of the item for the table checks in building_collect. The text lives inside the object, so
// it has to stay in scope as long as the label is in use.
struct row_name_t {
    explicit row_name_t(const buildings_item_u* item) {
        std::snprintf(text, sizeof text, "Buildings item %u", item->map_index());
    }
    char text[48];
};

// The type id is tested before the cast, because a node's neighbour may be an item of another type
// or no item at all.
bool same_scheme_row(const kdop_item_u* other, uint32_t scheme) {
    return other && other->is_alive() && other->type_id() == KDOP_ITEM_BUILDINGS &&
           static_cast<const buildings_item_u*>(other)->scheme == scheme;
}

// No bounds check here: building.model was checked against the table when building_collect stored
// it.
building_model_t& model_of(const seg_bld_t& building) {
    return server_of()->building_models[building.model];
}

// The material of the piece under look (-1: the instance's own materials).
material_u* look_material(building_layout_t& layout, const seg_bld_t& building,
                          model_template_u* instance, uint32_t piece, int32_t look) {
    const model_piece_t* record = instance->model_geom->get_piece(piece);
    if (!record)
        return nullptr;
    model_template_u* source = instance;
    if (look >= 0) {
        // The key packs both numbers, so model 3 with look 2 becomes 0x0000000300000002. Pieces
        // and buildings that share a pair then share one instance for the whole build.
        const uint64_t key = uint64_t(building.model) << 32 | uint32_t(look);
        auto found = std::find_if(layout.look_instances.begin(), layout.look_instances.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        if (found == layout.look_instances.end()) {
            model_desc_u* desc = model_of(building).model.get();
            // A failed creation is stored as well. Later pieces of the same pair find the null
            // entry and get a null material without trying again.
            layout.look_instances.emplace_back(
                key, owner_ptr_t<unit_base_t>(
                         desc ? desc->create_instance(uint32_t(look), 0, true) : nullptr));
            found = layout.look_instances.end() - 1;
        }
        unit_base_t* unit = found->second.get();
        source = unit && unit->is_alive() && unit->is_kind_of(&model_template_u::descriptor)
                     ? static_cast<model_template_u*>(unit)
                     : nullptr;
    }
    // The look's instance may hold fewer materials than the piece's index asks for, hence the
    // range check against source and not against the building's own instance.
    return source && record->material < source->materials.count()
               ? source->materials[record->material].get()
               : nullptr;
}

// Records part as the building's locator part and adds its pieces.
void add_part_pieces(uint32_t part, building_layout_t& layout, model_template_u* instance,
                     seg_bld_t& building, int32_t look) {
    // Each call overwrites the previous part, so with several part groups the last one found
    // supplies the locators. It is set even if all pieces of the part are left out below.
    building.locator_part = int32_t(part);
    uint32_t count = 0, first = 0;
    instance->model_geom->get_part_pieces(part, &count, &first);
    for (uint32_t piece = first; piece < first + count; ++piece) {
        const uint32_t vertices = instance->vertex_counts[piece];
        // Indices in a segment part are 16 bits wide and a piece is not split, so a piece above
        // the limit could not fit even into an empty part.
        if (vertices > SEGMENT_PART_VERTICES_MAX) {
            msg_warning("[game] A piece of building model '%s' has %u vertices, more than a "
                        "part holds; it is left out.",
                        model_of(building).model->item->name(), vertices);
            continue;
        }
        material_u* material = look_material(layout, building, instance, piece, look);
        // The target must be chosen before the counts grow, since the choice compares the part's
        // present count plus this piece with the limit.
        const uint32_t target = building_material_part(layout, material, vertices);
        building.pieces.push_back({piece, target});
        layout.vertex_counts[target] += vertices;
        layout.index_counts[target] += instance->index_counts[piece];
        layout.vertex_total += vertices;
        layout.index_total += instance->index_counts[piece];
    }
}

// The part named name in the building's own model; -1 when missing.
int32_t find_part(const seg_bld_t& building, const char* name) {
    model_template_u* instance = building_instance(model_of(building));
    return instance && name[0] ? instance->model_geom->find_part(string(name)) : -1;
}

// Slot length of building i of n.
float slot_length(const building_layout_t& layout, uint32_t i, uint32_t n) {
    const building_model_t& model = model_of(layout.buildings[i]);
    float length = model.value_a;
    if (model.six_parts) {
        const bool cap = n == 1 ? layout.start_cap && layout.end_cap
                                : (i == 0 && layout.start_cap) || (i == n - 1 && layout.end_cap);
        if (!cap)
            length = model.centre_length;
    }
    return layout.length_scale * length;
}

void place_corner(node_item_u* node, const building_frame_t& frame, float depth) {
    if (!node)
        return;
    // Same offset as building_map_point uses for a model x of depth, so the node lands on the back
    // edge of the building.
    node->position = frame.position - frame.side * depth;
    node->direction = (node->node_flags & BUILDINGS_CORNER_REVERSED) ? -frame.side : frame.side;
}

// The part table lies part_offset bytes behind the start of the header. The index is not checked,
// so part must come from a lookup in this same geometry.
const model_part_t& part_record(const model_template_u* instance, uint32_t part) {
    const model_geom_header_t* header = instance->model_geom->header();
    return reinterpret_cast<const model_part_t*>(reinterpret_cast<const uint8_t*>(header) +
                                                 header->part_offset)[part];
}

// Visual fill of the allocated parts, hookups and corner nodes.
void fill_buildings(segment_t* segment, buildings_item_u* item, const building_layout_t& layout) {
    const std::vector<building_frame_t> frames = building_frames(item, layout);
    const uint32_t n = uint32_t(layout.buildings.size());
    std::vector<vec3_t> low(segment->part_count, {BOUNDS_START, BOUNDS_START, BOUNDS_START});
    std::vector<vec3_t> high(segment->part_count, {-BOUNDS_START, -BOUNDS_START, -BOUNDS_START});
    place_corner(item->nodes[2].get(), frames[0], model_of(layout.buildings[0]).depth);
    for (uint32_t i = 0; i < n; ++i) {
        const seg_bld_t& building = layout.buildings[i];
        const building_model_t& model = model_of(building);
        model_template_u* instance = building_instance(model);
        // A refused model draws nothing, but its slot between the frames remains, so the following
        // buildings keep their places.
        if (!instance)
            continue;
        // Models built from part groups stay at the height of their start frame, while sectioned
        // ones follow the slope of the curve.
        const bool level = !model.six_parts;
        const building_frame_t &a = frames[i], &b = frames[i + 1];
        // One rotation per building, taken from its end frame. Normals and hookups use it as it
        // is; only positions are blended between the two frames.
        const quat_t q = quat_from_euler_deg(vec3_to_euler_deg(-b.tangent));
        const mat4_t r = quat_to_mat4(q);
        for (const bld_piece_t& piece : building.pieces) {
            const uint32_t part = piece.part, count = instance->vertex_counts[piece.piece];
            pnct_vertex_t* out = segment->vertex_data[part] + segment->vertex_counts[part];
            // factor_first gives the place in the model's shared factor list where this piece
            // begins; factors[v] then matches positions[piece][v].
            const float* factors = &model.factors[model.factor_first[piece.piece]];
            const uint32_t* colours = instance->colors[piece.piece];
            for (uint32_t v = 0; v < count; ++v) {
                const vec3_t at =
                    building_map_point(instance->positions[piece.piece][v], factors[v], a, b, level);
                const vec3_t normal = mat4_apply_vector(r, instance->normals[piece.piece][v]);
                out[v] = {{at.x, at.y, at.z},
                          {normal.x, normal.y, normal.z},
                          colours ? colours[v] : 0xFFFFFFFFu,
                          {instance->texcoords[piece.piece][v].x,
                           instance->texcoords[piece.piece][v].y}};
                low[part] = {std::min(low[part].x, at.x), std::min(low[part].y, at.y),
                             std::min(low[part].z, at.z)};
                high[part] = {std::max(high[part].x, at.x), std::max(high[part].y, at.y),
                              std::max(high[part].z, at.z)};
            }
            const uint16_t* indices = instance->indices[piece.piece];
            uint16_t* to = segment->index_data[part] + segment->index_counts[part];
            // Piece indices count from 0, so they are shifted by the vertices already in the part.
            // With 400 vertices there, index 5 becomes 405. The sum fits 16 bits because
            // building_material_part keeps a part within 65,535 vertices. base must be read before
            // the count grows below.
            const uint32_t base = segment->vertex_counts[part];
            for (uint32_t k = 0; k < instance->index_counts[piece.piece]; ++k)
                to[k] = uint16_t(indices[k] + base);
            segment->vertex_counts[part] += count;
            segment->index_counts[part] += instance->index_counts[piece.piece];
        }
        if (building.locator_part < 0)
            continue;
        const uint32_t light = segment_t::light_grey_opaque(segment, b.position);
        const model_part_t& record = part_record(instance, uint32_t(building.locator_part));
        model_geom_u* geom = instance->model_geom.get();
        // j counts through the locators of the whole model, not of the part, and locator_factors
        // uses the same numbering.
        for (uint32_t j = record.locator_first; j < record.locator_first + record.locator_count;
             ++j) {
            const placement_scale_t local = geom->get_locator_transform(j);
            placement_t placement;
            // The locator point goes through the same mapping as the vertices, so a hookup stays
            // attached to the wall when the curve bends the building.
            placement.position =
                building_map_point(local.position, model.locator_factors[j], a, b, level);
            placement.orientation = q;
            quat_mul_assign(placement.orientation, local.orientation);
            item->add_building_hookup(model, j, placement, int32_t(light));
        }
    }
    place_corner(item->nodes[3].get(), frames[n], model_of(layout.buildings[n - 1]).depth);
    for (uint32_t part = 0; part < segment->part_count; ++part) {
        // An empty part still has its inverted start box, which would give a radius far larger
        // than any real part.
        if (segment->vertex_counts[part] == 0)
            continue;
        const vec3_t centre = (low[part] + high[part]) * 0.5f;
        segment->part_centres[part] = centre;
        // Half the diagonal of the box, so the sphere around the centre encloses all corners. A
        // box of 6 by 8 by 0 gives a radius of 5.
        segment->part_radii[part] = vec3_length(centre - low[part]);
    }
}

} // namespace

// With w = 0.25 the result is three quarters of the point at a and one quarter of the point at b.
// A positive x moves against the side vector, away from the curve. Since pa already contains p.y,
// copying pa.y to pb makes the height independent of w.
vec3_t building_map_point(const vec3_t& p, float w, const building_frame_t& a,
                          const building_frame_t& b, bool level) {
    vec3_t pa = a.position - a.side * p.x;
    pa.y += p.y;
    vec3_t pb = b.position - b.side * p.x;
    pb.y = level ? pa.y : pb.y + p.y;
    return pa * (1.0f - w) + pb * w;
}

bool building_collect(building_layout_t& layout, buildings_item_u* item) {
    layout.buildings.clear();
    layout.start_cap = layout.end_cap = true;
    resource_server_u* server = server_of();
    if (!server)
        return false;
    const row_name_t name(item);
    if (!world_index_valid(item->scheme, server->building_schemes.count(), name.text,
                           "the building scheme table"))
        return false;
    const building_scheme_t& scheme = server->building_schemes[item->scheme];
    array_dyn_t<building_model_t>& table = server->building_models;
    // The scheme's first model decides whether caps apply. Only sectioned rows have end pieces to
    // leave out, so other rows keep both flags true.
    if (scheme.models.count() != 0 && scheme.models[0] < table.count() &&
        table[scheme.models[0]].six_parts) {
        node_item_u* start = item->nodes[0].get();
        node_item_u* end = item->nodes[1].get();
        // A row of the same scheme that joins at this node continues the building, so this end
        // takes a centre section in place of a cap.
        if (start && same_scheme_row(start->backward_item.get(), item->scheme))
            layout.start_cap = false;
        if (end && same_scheme_row(end->forward_item.get(), item->scheme))
            layout.end_cap = false;
    }
    for (const uint32_t entry : item->models) {
        // The low byte is the model index and the upper bytes are the looks of the part groups:
        // 0x00020105 means model 5, look 1 for the base group and look 2 for the top group.
        const uint32_t index = entry & 0xFF;
        // One bad index fails the whole row. The layout may then be partly filled, so callers must
        // not use it after false.
        if (!world_index_valid(index, table.count(), name.text, "the building model table"))
            return false;
        // Measures a model on first use. A model refused earlier also has no instance, but its
        // measured flag makes the call return at once, so the warning is not repeated.
        if (!building_instance(table[index]))
            building_load_model(table[index]);
        layout.buildings.push_back({index, entry, -1, {}});
    }
    layout.length_scale = item->stretch;
    return true;
}

uint32_t building_material_part(building_layout_t& layout, material_u* material,
                                uint32_t vertices) {
    // Searches from the newest part backwards and stops at the first match, so older, full parts
    // of the same material are not tried again.
    for (uint32_t p = uint32_t(layout.materials.size()); p-- > 0;) {
        if (layout.materials[p].get() != material)
            continue;
        // The sum is taken in 64 bits so that it cannot wrap. A part with 60,000 vertices and a
        // piece of 8,000 would reach 68,000, so the piece opens a new part.
        if (layout.vertex_counts[p] + uint64_t(vertices) <= SEGMENT_PART_VERTICES_MAX)
            return p;
        msg_warning("[game] A building material part passes %u vertices; it continues in a "
                    "new part.",
                    SEGMENT_PART_VERTICES_MAX);
        break;
    }
    // The three lists grow together, because a part number indexes all of them. The new counts
    // start at zero; the caller adds the piece.
    layout.materials.emplace_back();
    layout.materials.back() = material;
    layout.vertex_counts.push_back(0);
    layout.index_counts.push_back(0);
    return uint32_t(layout.materials.size() - 1);
}

void building_select_parts(building_layout_t& layout, buildings_item_u* item) {
    const uint32_t n = uint32_t(layout.buildings.size());
    if (n == 0)
        return;
    // The first building decides for the whole row whether sections or part groups are used.
    if (model_of(layout.buildings[0]).six_parts) {
        for (uint32_t i = 0; i < n; ++i) {
            seg_bld_t& building = layout.buildings[i];
            // The start test comes first, so a single building with both caps gets "start".
            const char* name = (i == 0 && layout.start_cap)       ? SECTION_PARTS[0]
                               : (i == n - 1 && layout.end_cap) ? SECTION_PARTS[2]
                                                                  : SECTION_PARTS[1];
            const int32_t part = find_part(building, name);
            if (part >= 0)
                add_part_pieces(uint32_t(part), layout, building_instance(model_of(building)),
                                building, -1);
        }
        return;
    }
    // Three is the number of rows in GROUP_PARTS and also the number of look bytes above the model
    // index in an entry.
    const uint32_t groups = std::min(item->look_byte_count(layout.buildings[0].model), 3u);
    for (uint32_t k = 0; k < groups; ++k) {
        for (uint32_t j = 0; j < n; ++j) {
            seg_bld_t& building = layout.buildings[j];
            // Byte k of the building's variation picks the column: 0x030201 gives "base1", "top2"
            // and "acc2". A building without a variation takes column 0.
            const uint32_t choice =
                j < item->variations.count() ? (item->variations[j] >> (8 * k)) & 0xFF : 0;
            // The table has five columns, so larger bytes would read past its end.
            if (choice >= 5)
                continue;
            const int32_t part = find_part(building, GROUP_PARTS[k][choice]);
            // The look sits one byte higher than the choice, since byte 0 of the entry holds the
            // model index.
            if (part >= 0)
                add_part_pieces(uint32_t(part), layout, building_instance(model_of(building)),
                                building, int32_t((building.entry >> (8 * (k + 1))) & 0xFF));
        }
    }
}

// Gives one frame more than there are buildings. item->length must not be zero because it divides
// the distance; both builds turn away short edges first.
std::vector<building_frame_t> building_frames(buildings_item_u* item,
                                              const building_layout_t& layout) {
    const uint32_t n = uint32_t(layout.buildings.size());
    node_item_u* start = item->nodes[0].get();
    node_item_u* end = item->nodes[1].get();
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    const vec3_t p0 = start ? start->position : zero, p1 = end ? end->position : zero;
    const float third = item->length / 3.0f;
    const vec3_t t0 = start ? start->direction * third : zero;
    const vec3_t t1 = end ? end->direction * third : zero;
    std::vector<building_frame_t> frames(n + 1);
    float d = 0.0f;
    for (uint32_t i = 0; i <= n; ++i) {
        // Distance along the row becomes the curve parameter: on an edge of length 30, a first
        // slot of 12 puts frame 1 at 0.4. The last frame is pinned to 1, so any difference between
        // the summed slots and the edge length falls to the last building.
        const float t = i == n ? 1.0f : d / item->length;
        building_frame_t& frame = frames[i];
        frame.tangent = zero;
        bezier_eval(p0, t0, p1, t1, t, &frame.position, &frame.tangent);
        // The tangent turned by a quarter in the ground plane: (0, 0, 1) gives (-1, 0, 0). Leaving
        // out y keeps the depth of the buildings horizontal on a slope.
        frame.side = {-frame.tangent.z, 0.0f, frame.tangent.x};
        vec3_normalize_safe(frame.side);
        // Guarded because there is no building n to ask for a length.
        if (i < n)
            d += slot_length(layout, i, n);
    }
    return frames;
}

bool buildings_build(segment_t* segment, buildings_item_u* item, bool detached) {
    if (!segment || !item)
        return false;
    segment_begin_item_build(segment, item, SEGMENT_BUILDINGS, detached);
    if (item->length < BUILDINGS_MIN_LENGTH)
        return false;
    building_layout_t layout;
    if (!building_collect(layout, item))
        return false;
    building_select_parts(layout, item);
    const uint32_t parts = uint32_t(layout.materials.size());
    // The counts must be final here, because fill_buildings writes straight into the allocated
    // arrays without checking for room.
    if (!segment->alloc_parts(parts, layout.vertex_counts.data(), layout.index_counts.data(), 0))
        return false;
    for (uint32_t p = 0; p < parts; ++p) {
        // A part whose pieces had no material still gets its geometry, but no prototype.
        if (material_u* material = layout.materials[p].get())
            segment->protos[p] =
                segment->create_part_proto(int32_t(p), material->item, SEGMENT_PACKETS_DEFAULT);
        // From here on the counts are write positions, starting at zero for fill_buildings.
        segment->vertex_counts[p] = 0;
        segment->index_counts[p] = 0;
    }
    const node_item_u* start = item->nodes[0].get();
    const node_item_u* end = item->nodes[1].get();
    if (start && end)
        segment->reference_point = (start->position + end->position) * 0.5f;
    // Emptied before the fill, which adds hookups one by one; otherwise a rebuild would add a
    // second set.
    item->hookups.clear();
    fill_buildings(segment, item, layout);
    segment_finish_item_build(segment, item, detached);
    return true;
}

} // namespace kelvo
