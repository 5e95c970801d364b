// The prefab descriptor: a ".kdd" file (prefab_files.h) loaded as a `prefab_desc_u` resource and
// read in place. It lists a prefab's nodes, the AI curves traffic follows through it, its traffic
// lights, its terrain edge points and its navigation entries.
//
// Loading checks the version (15), then the whole file before anything reads it: every table and
// every node's terrain points lie inside the data on 4-byte boundaries, at most six nodes, at most
// four successors and predecessors per curve, every curve index (successors, predecessors, entry
// and exit curves) -1 or below the curve count, every light group -1 or below 3, every light on
// one of the nodes, and every node position, curve end and light position finite and within
// DATA_POSITION_LIMIT, every node direction and curve tangent a unit direction, every curve
// length finite and within 0 .. DATA_POSITION_LIMIT (data_number.h). A file that fails is
// refused with an error naming it.
#pragma once

#include "k3core/strings/string.h"
#include "kernel/mm/resource_unit.h"
#include "world/defs/prefab_files.h"

#include <cstdint>

namespace kelvo {

class prefab_desc_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit prefab_desc_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // The module's hold while attached, as for the model resources.
    void attach_item(c_item_t* target) override;
    void detach_item() override;
    // Reads the file; another version than 15 logs "[model] Prefab descriptor '%s' has incorrect
    // file version %u - expected version %u", a file failing the checks above logs
    // "[model] Prefab descriptor '%s' is malformed: %s."; either unloads the data and fails.
    bool load() override;

    // Counts of the header; 0 when the data cannot be had.
    uint32_t get_node_count() const;
    uint32_t get_curve_count() const;
    uint32_t get_light_count() const;
    uint32_t get_navigation_count() const;
    // Fields of node record d; null for a node the file does not have.
    const vec3_t* get_node_position(uint32_t d) const;
    const vec3_t* get_node_direction(uint32_t d) const;
    const int32_t* get_entry_curves(uint32_t d) const;
    const int32_t* get_exit_curves(uint32_t d) const;
    const prefab_desc_node_t* get_node(uint32_t d) const;
    // Records by index; null outside the table.
    const prefab_desc_curve_t* get_curve(uint32_t i) const;
    const prefab_desc_light_t* get_light(uint32_t i) const;
    const prefab_desc_navigation_t* get_navigation(uint32_t i) const;
    // The terrain edge points and normals of node d (get_terrain_point_count of them); null for
    // a node the file does not have.
    uint32_t get_terrain_point_count(uint32_t d) const;
    const vec3_t* get_terrain_points(uint32_t d) const;
    const vec3_t* get_terrain_normals(uint32_t d) const;

    bool holds_module = false;

  private:
    const prefab_desc_header_t* header() const;
};

// The descriptor of path, loaded now; null when it cannot be had.
prefab_desc_u* get_prefab_desc_resource(const string& path);

// Why the data of a ".kdd" file cannot be read, or null when every check passes (the version
// aside). Used by the load.
const char* prefab_desc_fault(const uint8_t* data, uint64_t size);

} // namespace kelvo
