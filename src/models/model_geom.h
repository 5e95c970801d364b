// Model geometry: a ".kmg" file (model_files.h) loaded whole as the data of a `model_geom_u`
// resource and read in place. It holds the parts (named groups of consecutive pieces and
// locators), the locators (named placements for hookups), the pieces (one material and one
// indexed triangle list each, with their vertex streams and skinning weights), the bones and
// the vertex and index blocks handed to the renderer.
//
// The file is outside input: loading checks that every table, stream and range it names lies
// inside the file (and streams inside their block), that part ranges name existing pieces and
// locators, bone parents come before their children, locator names end inside the file,
// indices name vertices of their piece and, when the geometry has bones, that weight sets name
// existing sets and bones. Any failure logs "[model] Model geometry '%s' is malformed." and
// refuses the file, so that every accessor below reads only inside the data.
//
// Every accessor first makes the data resident (reloading it when it was evicted); the pointers
// it returns point into the data and stay valid while the data is fixed or locked. Indices
// handed to the accessors must be valid (a bad index is a fatal assertion); when the data
// cannot be had, lookups answer -1, values zero and pointers null.
#pragma once

#include "kernel/math/math_types.h"
#include "kernel/mm/resource_unit.h"
#include "models/model_files.h"
#include "models/model_resource.h"

#include <cstdint>

namespace kelvo {

struct gfx_buffer_t;

class model_geom_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_geom_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    // Reads and checks the file: short files, a wrong magic or version and any check above
    // fail with their message, the data unloaded.
    bool load() override;

    // The header of the resident data; null when it cannot be had.
    const model_geom_header_t* header() const;

    // index -1: the whole geometry's sphere, else the piece's.
    sphere_t get_bounding_sphere(int32_t index) const;
    aabox_t get_bounding_box() const;
    // The first part whose name is name / token; -1 when none. A name that cannot be packed is
    // searched as the empty token.
    int32_t find_part(const string& name) const;
    int32_t find_part_token(token_t token) const;
    // Fills each value given: the part's piece count and first piece.
    void get_part_pieces(uint32_t part, uint32_t* count, uint32_t* first) const;
    // Packed as find_part; -1 when none or the geometry has no locators.
    int32_t find_locator(const string& name) const;
    // The locator's full (dotted) name from the string pool; "" when it has none.
    string get_locator_name(uint32_t index) const;
    placement_scale_t get_locator_transform(uint32_t index) const;

    const model_bone_t* get_bones() const;
    const model_piece_t* get_piece(uint32_t piece) const;
    const vec3_t* get_piece_positions(uint32_t piece) const;
    const vec3_t* get_piece_normals(uint32_t piece) const;
    // Null when the piece has no tangent stream.
    const vec4_t* get_piece_tangents(uint32_t piece) const;
    // The skinning streams; null when the geometry has no bones (they are not read then).
    const uint8_t* get_piece_weights(uint32_t piece) const;
    const uint8_t* get_piece_bone_indices(uint32_t piece) const;
    const uint16_t* get_piece_weight_sets(uint32_t piece) const;

    bool holds_module = false;
    // The vertex and index buffers shared by the rigid instances of the geometry, with the
    // number of instances using each (model_inst.cpp makes, counts and forgets them). They live
    // on the unit, not in the data, and survive its eviction.
    gfx_buffer_t* vertex_buffer = nullptr;
    uint32_t vertex_users = 0;
    gfx_buffer_t* index_buffer = nullptr;
    uint32_t index_users = 0;

  private:
    // The piece's record with the resident data's start; asserts the index.
    const model_piece_t& piece_record(uint32_t piece, const uint8_t*& data) const;
};

} // namespace kelvo
