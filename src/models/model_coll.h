// Model collision: a ".kmc" file (model_files.h) loaded as a `model_coll_u` resource and read
// in place: the physics primitives of a model (boxes, spheres, capsules, planes and triangle
// meshes), each with a physics material and a surface value, walked by a visitor.
//
// Loading checks the header, the material table and the whole walk: each record must lie
// inside the data, start on a 4-byte boundary and be at least as long as its kind reads (so the
// walk always moves on), name an existing material (kinds 1-5) and, for meshes, an existing
// mesh record whose vertices and indices lie inside the file with every index below its vertex
// count; the list must end with a record of kind 6. Any failure logs
// "[model] Model collision '%s' is malformed." and refuses the file.
#pragma once

#include "kernel/math/math_types.h"
#include "kernel/mm/resource_unit.h"
#include "models/model_files.h"
#include "models/model_resource.h"

#include <cstdint>

namespace kelvo {

// The five operations a walk calls, one per primitive kind; extra is the record's bytes 16-23.
// Addresses point into the file data and are valid during the call. Each returns its success.
class collision_visitor_t {
  public:
    virtual ~collision_visitor_t() = default;
    virtual bool box(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
                     const quat_t* orientation, const vec3_t* sides) = 0;
    virtual bool capsule(const uint32_t* extra, uint32_t material, float surface,
                         const vec3_t* centre, const quat_t* orientation, float radius,
                         float length) = 0;
    virtual bool sphere(const uint32_t* extra, uint32_t material, float surface,
                        const vec3_t* centre, float radius) = 0;
    virtual bool plane(const uint32_t* extra, uint32_t material, float surface,
                       const vec4_t* plane) = 0;
    virtual bool mesh(uint32_t material, float surface, uint32_t vertex_count, uint32_t index_count,
                      const vec3_t* vertices, const uint16_t* indices) = 0;
};

class model_coll_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_coll_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    bool load() override;

    // Walks the records with the data locked, from the first to the one of kind 6: calls the
    // visitor's operation of each record of kinds 1-5 (other kinds are skipped by their size)
    // and ANDs the results; every record is visited even after a failure. A record the walk
    // cannot step over stops it with the malformed message and false. False when the data
    // cannot be had.
    bool visit_primitives(collision_visitor_t& visitor);
    // The material table; 0 for an index outside it.
    uint32_t get_material(uint32_t index) const;
    uint32_t get_material_count() const;

    bool holds_module = false;
};

} // namespace kelvo
