/*
 * Builds the drawn geometry, hookups and collision meshes of a model item from a short-lived
 * instance of its model. Drawing and collision take separate paths, model_item_build and
 * model_item_create_shapes; each makes its own instance through make_instance and drops it on
 * return, so whatever the segment keeps has to be copied out first. Within a build the order
 * matters: parts are allocated from the instance's counts, then protos are made, then vertices are
 * written, then hookups are placed with the same matrix. A stateless adapter object at the end
 * exposes both paths to the model items.
 */
#include "world_render/model/model_item_builder.h"

#include "effects/particles/flare_hookups.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "models/model_template.h"
#include "render/draw/r_effect.h"
#include "render/formats/material/r_material.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/items/model_items.h"
#include "world_render/build/segment_shapes.h"

#include <vector>

namespace kelvo {
namespace {

// A rigid instance of the item's model with the item's look; null without a descriptor or a
// living template.
model_template_u* make_instance(model_item_u* item) {
    const model_look_t* look = item->model_look();
    model_desc_u* desc = look ? look->model.get() : nullptr;
    if (!desc)
        return nullptr;
    owner_ptr_t<unit_base_t> made(desc->create_instance(item->look, 0, true));
    if (!made.get() || !made->is_alive() || !made->is_kind_of(&model_template_u::descriptor))
        return nullptr;
    // Ownership passes to the caller, so each caller wraps the result in an owner_ptr_t again. The
    // kind check above is what makes the static casts here and in the callers valid.
    return static_cast<model_template_u*>(made.release());
}

// The flags of the effect of the material; 0 without a material or effect.
uint32_t material_effect_flags(material_u* material) {
    // The lock is a named local so that it spans the reads of the material data and its effect
    // below.
    material_lock_t locked(material ? material->item : nullptr);
    const material_t* data = locked.data();
    const effect_u* effect = data ? data->effect.get() : nullptr;
    return effect ? effect->flags : 0;
}

// The material index comes from the geometry while the list belongs to the instance, so it is
// range-checked. An index past the list gives null, and the caller then leaves that part without a
// proto.
material_u* piece_material(model_template_u* instance, uint32_t piece) {
    const model_piece_t* record = instance->model_geom->get_piece(piece);
    return record && record->material < instance->materials.count()
               ? instance->materials[record->material].get()
               : nullptr;
}

// Expects a segment whose parts were allocated from this same instance starting at piece first:
// the loops run on the segment's counts and index the instance's arrays without another check.
void fill_pieces(segment_t* segment, model_template_u* instance, uint32_t first,
                 const mat4_t& m, const mat4_t& n, float s) {
    model_geom_u* geom = instance->model_geom.get();
    for (uint32_t p = 0; p < segment->part_count; ++p) {
        const uint32_t piece = first + p;
        pnct_vertex_t* out = segment->vertex_data[p];
        // A piece may carry no colours; its vertices then count as opaque white before lighting.
        const uint32_t* colours = instance->colors[piece];
        for (uint32_t v = 0; v < segment->vertex_counts[p]; ++v) {
            const vec3_t at = mat4_apply_point(m, instance->positions[piece][v]);
            const vec3_t normal = mat4_apply_vector(n, instance->normals[piece][v]);
            out[v].position[0] = at.x;
            out[v].position[1] = at.y;
            out[v].position[2] = at.z;
            out[v].normal[0] = normal.x;
            out[v].normal[1] = normal.y;
            out[v].normal[2] = normal.z;
            out[v].color = segment_t::light_model_colour(colours ? colours[v] : 0xFFFFFFFFu,
                                                         segment, at);
            out[v].tex_coord[0] = instance->texcoords[piece][v].x;
            out[v].tex_coord[1] = instance->texcoords[piece][v].y;
        }
        const uint16_t* indices = instance->indices[piece];
        // Each part has its own vertex array, so the piece's indices are copied as they are,
        // without an offset.
        std::copy(indices, indices + segment->index_counts[p], segment->index_data[p]);
        const sphere_t sphere = geom->get_bounding_sphere(int32_t(piece));
        segment->part_centres[p] = mat4_apply_point(m, sphere.centre);
        // A vector's length is never below its largest component, so the sphere still encloses a
        // piece stretched along one axis. The price is a loose fit: at scale (1, 1, 1) a radius of
        // 2 becomes about 3.46.
        segment->part_radii[p] = sphere.radius * s;
    }
}

void make_hookups(segment_t* segment, model_item_u* item, model_template_u* instance,
                  const mat4_t& m) {
    // Cleared before anything else, so a rebuild replaces the hookups of the previous build
    // instead of adding to them.
    item->hookups.clear();
    model_geom_u* geom = instance->model_geom.get();
    const model_geom_header_t* header = geom->header();
    if (!header)
        return;
    base_ctrl_u* world = base_ctrl_current();
    // Pairs a hookup class with the object its units work on: lamps get the world's night lights,
    // or null without a world, and blinkers get the segment being built. The map is handed to
    // every copy's setup.
    model_class_map_t classes;
    classes.insert(&flare_lamp_u::descriptor,
                   world ? static_cast<void*>(&world->night_lights) : nullptr);
    classes.insert(&flare_blink_u::descriptor, static_cast<void*>(segment));
    // The triple starts with the turn about y, so the item's x and y change places here.
    const quat_t q = quat_from_euler_deg({item->rotation.y, item->rotation.x, item->rotation.z});
    for (uint32_t j = 0; j < header->locator_count; ++j) {
        owner_ptr_t<model_hookup_u> copy(clone_free_hookup(geom->get_locator_name(j)));
        if (!copy.get())
            continue;
        const placement_scale_t local = geom->get_locator_transform(j);
        placement_t placement;
        // The position goes through M, so the item's scale moves the hookup along with the
        // geometry, while the orientation is combined from the two rotations alone and stays free
        // of scale.
        placement.position = mat4_apply_point(m, local.position);
        placement.orientation = q;
        quat_mul_assign(placement.orientation, local.orientation);
        copy->setup_hookup(nullptr, placement, classes);
        // Inserting at index count() appends, so the hookups keep the locators' order; locators
        // that gave no copy leave no gap.
        item->hookups.prepend_move(item->hookups.count(), std::move(copy));
    }
}

} // namespace

bool model_item_build(segment_t* segment, model_item_u* item, bool detached) {
    if (!segment || !item)
        return false;
    segment_begin_item_build(segment, item, SEGMENT_MODEL, detached);
    const model_look_t* look = item->model_look();
    owner_ptr_t<unit_base_t> made(make_instance(item));
    if (!made.get())
        return false;
    auto* instance = static_cast<model_template_u*>(made.get());
    model_geom_u* geom = instance->model_geom.get();
    const int32_t vis = geom ? geom->find_part(string("vis")) : -1;
    if (vis < 0) {
        // Neither look nor its model can be null here: make_instance succeeded, and it needs both.
        model_desc_u* desc = look->model.get();
        msg_error("Part 'vis' not found in model %s", desc->item ? desc->item->name() : "");
        return false;
    }
    // The packet list for pieces without a special effect. A set look flag lowers it to the
    // default list, but the per-piece effect test below still overrides either choice with the
    // full list.
    int32_t packets = SEGMENT_PACKETS_VEHICLE_LIGHT;
    if (look->flag) {
        segment->flags |= SEGMENT_NO_PROJECTORS;
        packets = SEGMENT_PACKETS_DEFAULT;
    }
    if (node_item_u* node = item->node.get())
        segment->reference_point = node->position;
    mat4_t m, n;
    const float s = item->compute_placement(m, &n);

    uint32_t pieces = 0, first = 0;
    geom->get_part_pieces(uint32_t(vis), &pieces, &first);
    // The instance's counts are indexed from first, whereas alloc_parts takes arrays that start at
    // part 0, so the range is copied out. The final 0 asks for no marker vertices.
    std::vector<uint32_t> vertices(pieces), indices(pieces);
    for (uint32_t p = 0; p < pieces; ++p) {
        vertices[p] = instance->vertex_counts[first + p];
        indices[p] = instance->index_counts[first + p];
    }
    if (!segment->alloc_parts(pieces, vertices.data(), indices.data(), 0))
        return false;
    for (uint32_t p = 0; p < pieces; ++p) {
        material_u* material = piece_material(instance, first + p);
        // The part stays in place with its geometry but without a proto, so part p keeps matching
        // piece first + p.
        if (!material)
            continue;
        const int32_t kind = (material_effect_flags(material) & MODEL_ITEM_FULL_PACKET_EFFECTS)
                                 ? SEGMENT_PACKETS_FULL
                                 : packets;
        segment->protos[p] = segment->create_part_proto(int32_t(p), material->item, kind);
    }
    fill_pieces(segment, instance, first, m, n, s);
    make_hookups(segment, item, instance, m);
    segment_finish_item_build(segment, item, detached);
    return true;
}

bool model_item_create_shapes(segment_t* segment, model_item_u* item) {
    if (!segment || !item)
        return false;
    owner_ptr_t<unit_base_t> made(make_instance(item));
    if (!made.get())
        return false;
    auto* instance = static_cast<model_template_u*>(made.get());
    model_geom_u* geom = instance->model_geom.get();
    // Either part may be absent and is then skipped. The flag below is set all the same, so a
    // model without collision parts also counts as having its shapes done.
    for (const char* name : {"coll", "wcoll"}) {
        const int32_t part = geom ? geom->find_part(string(name)) : -1;
        if (part >= 0)
            model_item_add_part_shapes(segment, instance, uint32_t(part), item);
    }
    segment->flags |= SEGMENT_SHAPES;
    return true;
}

void model_item_add_part_shapes(segment_t* segment, model_template_u* instance, uint32_t part,
                                model_item_u* item) {
    physics_scene_t* scene = segment_physics_scene();
    model_geom_u* geom = instance->model_geom.get();
    if (!scene || !geom)
        return;
    mat4_t m;
    item->compute_placement(m, nullptr);
    uint32_t count = 0, first = 0;
    geom->get_part_pieces(part, &count, &first);
    // The second bound stops the walk at the instance's own arrays should the part's range reach
    // past them.
    for (uint32_t p = first; p < first + count && p < instance->piece_count; ++p) {
        std::vector<float> vertices;
        vertices.reserve(size_t(instance->vertex_counts[p]) * 3);
        for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
            // M is baked into the vertices, scale included, so the mesh is handed over in final
            // coordinates and no pose goes with it.
            const vec3_t at = mat4_apply_point(m, instance->positions[p][v]);
            vertices.insert(vertices.end(), {at.x, at.y, at.z});
        }
        std::vector<uint32_t> indices;
        append_rewound_indices(indices, instance->indices[p], instance->index_counts[p]);
        add_segment_trimesh(segment, scene, vertices, indices, SEGMENT_SHAPE_GROUP);
    }
}

namespace {

class model_item_builder_impl_t final : public model_item_builder_t {
  public:
    bool build_model_item(segment_t* segment, model_item_u* item, bool preview) override {
        return model_item_build(segment, item, preview);
    }
    bool create_model_item_shapes(segment_t* segment, model_item_u* item) override {
        return model_item_create_shapes(segment, item);
    }
    float sample_shadow(const segment_t* segment, const vec3_t& point) override {
        return segment_t::sample_shadow(point, segment);
    }
};

// Registered by address, so it has static lifetime; it holds no state and can serve any number of
// items.
model_item_builder_impl_t g_builder;

} // namespace

bool model_item_builder_apply(int32_t phase) {
    // Any phase other than 0 takes the builder away, not just phase 1.
    model_item_set_builder(phase == 0 ? &g_builder : nullptr);
    return true;
}

} // namespace kelvo
