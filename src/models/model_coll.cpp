#include "models/model_coll.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "models/model_local.h"
#include "physics/physics.h"

#include <cmath>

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

// The largest coordinate or size of a collision primitive, in model units: ODE's hash space
// stops the program on shapes far beyond any model, and its mesh collision fails on them.
constexpr float EXTENT_MAX = 1.0e5f;

// The values of each primitive that the physics can take: a material value inside the physics
// material table, a finite surface, coordinates and sizes within EXTENT_MAX, rotations and
// plane normals of usable length. The first value refused is logged with its file, record and
// field; the walk goes on without logging more.
class value_check_t final : public collision_visitor_t {
  public:
    explicit value_check_t(const char* file) : file(file) {}

    bool box(const uint32_t*, uint32_t material, float surface, const vec3_t* centre,
             const quat_t* orientation, const vec3_t* sides) override {
        return head("box", material, surface) && point(*centre, "centre") &&
               rotation(*orientation) && size(sides->x, "sides") && size(sides->y, "sides") &&
               size(sides->z, "sides");
    }
    bool capsule(const uint32_t*, uint32_t material, float surface, const vec3_t* centre,
                 const quat_t* orientation, float radius, float length) override {
        return head("capsule", material, surface) && point(*centre, "centre") &&
               rotation(*orientation) && size(radius, "radius") && size(length, "length");
    }
    bool sphere(const uint32_t*, uint32_t material, float surface, const vec3_t* centre,
                float radius) override {
        return head("sphere", material, surface) && point(*centre, "centre") &&
               size(radius, "radius");
    }
    bool plane(const uint32_t*, uint32_t material, float surface, const vec4_t* plane) override {
        const vec3_t normal = {plane->x, plane->y, plane->z};
        const float length_sq = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        if (!head("plane", material, surface) || !point(normal, "normal") ||
            !coordinate(plane->w, "distance"))
            return false;
        return length_sq > 0.0f || refuse("normal");
    }
    bool mesh(uint32_t material, float surface, uint32_t vertex_count, uint32_t,
              const vec3_t* vertices, const uint16_t*) override {
        if (!head("mesh", material, surface))
            return false;
        for (uint32_t i = 0; i < vertex_count; ++i)
            if (!point(vertices[i], "vertices"))
                return false;
        return true;
    }

  private:
    // Starts the next record: its kind is named in a refusal.
    bool head(const char* kind, uint32_t material, float surface) {
        ++record;
        record_kind = kind;
        if (material >= PHYSICS_MATERIALS)
            return refuse("material");
        return std::isfinite(surface) || refuse("surface");
    }
    bool coordinate(float value, const char* field) {
        return std::fabs(value) <= EXTENT_MAX || refuse(field);
    }
    bool point(const vec3_t& p, const char* field) {
        return coordinate(p.x, field) && coordinate(p.y, field) && coordinate(p.z, field);
    }
    bool size(float value, const char* field) {
        return (value >= 0.0f && value <= EXTENT_MAX) || refuse(field);
    }
    // Unit length within a wide margin: ODE normalises it, and fails on one near zero.
    bool rotation(const quat_t& q) {
        const float length_sq = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
        return (length_sq >= 0.25f && length_sq <= 4.0f) || refuse("orientation");
    }
    bool refuse(const char* field) {
        if (!refused)
            msg_error("[model] Model collision '%s': record %u (%s) has its %s out of range.", file,
                      record, record_kind, field);
        refused = true;
        return false;
    }

    const char* file;
    const char* record_kind = "";
    uint32_t record = 0;
    bool refused = false;
};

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

// The values are checked once the structure is known to be sound, inside the same load-once
// record: a file refused for either is not read again until it changes.
bool model_coll_u::load() {
    return model_load_once(this, [this] {
        if (!model_load_versioned(this, "collision", MODEL_COLL_VERSION, MODEL_COLL_HEADER_SIZE,
                                  &collision_fits))
            return false;
        value_check_t check(item->name());
        bool usable = false;
        walk(static_cast<const uint8_t*>(item->data), item->size, &check, usable);
        if (!usable)
            unload();
        return usable;
    });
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
