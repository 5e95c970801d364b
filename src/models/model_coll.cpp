#include "models/model_coll.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "models/model_local.h"

namespace kelvo {

const unit_attribute_t model_coll_u::attributes[] = {
    {&model_coll_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_coll_u::descriptor =
    unit_describe("model_coll", "model_coll_u", &unit_create<model_coll_u>,
                  &resource_unit_u::descriptor, model_coll_u::attributes);

namespace {

// The bytes a record of kind must have: what the walk reads of it. Kinds without fields of
// their own (skipped ones) need only their kind and size.
uint32_t record_minimum(uint32_t kind) {
    const uint32_t size = model_prim_size(kind);
    return size != 0 ? size : MODEL_PRIM_HEAD_SIZE;
}

// The mesh record of index when it, its vertices and its indices lie inside the data and every
// index names one of its vertices; else null.
const model_coll_mesh_t* mesh_record(const uint8_t* data, uint64_t size,
                                     const model_coll_header_t& h, uint32_t index) {
    if (!model_span_inside(h.mesh_offset, uint64_t(index) + 1, sizeof(model_coll_mesh_t), 0, size))
        return nullptr;
    const auto& mesh = reinterpret_cast<const model_coll_mesh_t*>(data + h.mesh_offset)[index];
    if (!model_span_inside(mesh.vertices, mesh.vertex_count, 12, 0, size) ||
        !model_span_inside(mesh.indices, mesh.index_count, 2, 0, size, 2))
        return nullptr;
    const auto* indices = reinterpret_cast<const uint16_t*>(data + mesh.indices);
    for (uint32_t i = 0; i < mesh.index_count; ++i)
        if (indices[i] >= mesh.vertex_count)
            return nullptr;
    return &mesh;
}

// Walks the records of a checked header from the first to the end record, calling the visitor
// (when given) for each of kinds 1-5 and ANDing its answers into result. False when a record
// cannot be read or stepped over: outside the data, misaligned, shorter than its kind reads,
// naming a material or mesh that does not exist, or no end record before the data ends. Every
// record moves the walk on by at least 8 bytes, so it ends.
bool walk(const uint8_t* data, uint64_t size, collision_visitor_t* visitor, bool& result) {
    const auto& h = *reinterpret_cast<const model_coll_header_t*>(data);
    const auto* materials = reinterpret_cast<const uint32_t*>(data + h.material_offset);
    uint64_t at = model_read_u32(data, h.first_offset);
    result = true;
    for (;;) {
        if (!model_span_inside(at, 1, 4, 0, size))
            return false;
        const auto* head = reinterpret_cast<const model_prim_t*>(data + at);
        if (head->kind == MODEL_PRIM_END)
            return true;
        if (!model_span_inside(at, 1, MODEL_PRIM_HEAD_SIZE, 0, size) ||
            head->size < record_minimum(head->kind) ||
            !model_span_inside(at, 1, head->size, 0, size))
            return false;
        const bool known = head->kind >= MODEL_PRIM_BOX && head->kind <= MODEL_PRIM_MESH;
        if (known && head->material >= h.material_count)
            return false;
        const uint32_t material = known ? materials[head->material] : 0;
        switch (head->kind) {
        case MODEL_PRIM_BOX:
            if (visitor) {
                const auto* r = reinterpret_cast<const model_prim_box_t*>(head);
                result &= visitor->box(head->extra, material, head->surface, &r->centre,
                                       &r->orientation, &r->sides);
            }
            break;
        case MODEL_PRIM_CAPSULE:
            if (visitor) {
                const auto* r = reinterpret_cast<const model_prim_capsule_t*>(head);
                result &= visitor->capsule(head->extra, material, head->surface, &r->centre,
                                           &r->orientation, r->radius, r->length);
            }
            break;
        case MODEL_PRIM_SPHERE:
            if (visitor) {
                const auto* r = reinterpret_cast<const model_prim_sphere_t*>(head);
                result &=
                    visitor->sphere(head->extra, material, head->surface, &r->centre, r->radius);
            }
            break;
        case MODEL_PRIM_PLANE:
            if (visitor) {
                const auto* r = reinterpret_cast<const model_prim_plane_t*>(head);
                result &= visitor->plane(head->extra, material, head->surface, &r->plane);
            }
            break;
        case MODEL_PRIM_MESH: {
            const model_coll_mesh_t* mesh = mesh_record(data, size, h, head->extra[0]);
            if (!mesh)
                return false;
            if (visitor)
                result &=
                    visitor->mesh(material, head->surface, mesh->vertex_count, mesh->index_count,
                                  reinterpret_cast<const vec3_t*>(data + mesh->vertices),
                                  reinterpret_cast<const uint16_t*>(data + mesh->indices));
            break;
        }
        default:
            break;
        }
        at += head->size;
    }
}

bool collision_fits(const uint8_t* data, uint64_t size) {
    const auto& h = *reinterpret_cast<const model_coll_header_t*>(data);
    if (!model_span_inside(h.material_offset, h.material_count, 4, 0, size) ||
        !model_span_inside(h.first_offset, 1, 4, 0, size))
        return false;
    bool ignored;
    return walk(data, size, nullptr, ignored);
}

} // namespace

const unit_descriptor_t* model_coll_u::get_descriptor() const {
    return &descriptor;
}

void model_coll_u::attach_item(c_item_t* target) {
    model_attach(this, target, holds_module);
}

void model_coll_u::detach_item() {
    model_detach(this, holds_module);
}

bool model_coll_u::load() {
    return model_load_versioned(this, "collision", MODEL_COLL_VERSION, MODEL_COLL_HEADER_SIZE,
                                &collision_fits);
}

bool model_coll_u::visit_primitives(collision_visitor_t& visitor) {
    if (!item || !item->fix_data())
        return false;
    bool result = false;
    if (!walk(static_cast<const uint8_t*>(item->data), item->size, &visitor, result)) {
        msg_error("[model] Model collision '%s' is malformed.", item->name());
        result = false;
    }
    item->unfix_data();
    return result;
}

uint32_t model_coll_u::get_material(uint32_t index) const {
    const uint8_t* data = model_resident_data(this);
    if (!data)
        return 0;
    const auto& h = *reinterpret_cast<const model_coll_header_t*>(data);
    return index < h.material_count
               ? reinterpret_cast<const uint32_t*>(data + h.material_offset)[index]
               : 0;
}

uint32_t model_coll_u::get_material_count() const {
    const uint8_t* data = model_resident_data(this);
    return data ? reinterpret_cast<const model_coll_header_t*>(data)->material_count : 0;
}

} // namespace kelvo
