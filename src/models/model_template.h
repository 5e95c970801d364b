// Model templates: the hookup-capable base of every model instance. A template binds a
// descriptor and its geometry, applies a look (one material per material index) and a variant,
// and lays out per-piece tables of pointers into the geometry's streams, which instances,
// objects and the world-rendering builders read.
//
// While it is set up a template holds one data lock on its descriptor and one on its geometry,
// so that the table pointers stay valid; release gives them back. A template cannot serve as a
// hookup: the five hookup operations are fatal assertions.
//
// Descriptor and geometry are outside input, and a saved template may name a geometry of its
// own: set-up refuses, with an error, a geometry whose part count differs from the
// descriptor's or one of whose pieces uses a material index beyond the descriptor's material
// count, so that every piece's material is a slot of the look.
#pragma once

#include "k3core/collections/arrays.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_hookup.h"
#include "render/formats/material/r_material.h"
#include "units/tie/resource_tie.h"

#include <cstdint>

namespace kelvo {

// "model_template".
class model_template_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_template_u(unit_system_t* system) : model_hookup_u(system) {}
    // Gives back what a unit deleted without destroy still holds.
    ~model_template_u() override { release(); }
    const unit_descriptor_t* get_descriptor() const override;

    // Release, then the attributes and the base.
    void destroy() override;
    // A template in the same unit system with the attributes copied and set up again on them;
    // null when that fails.
    unit_base_t* clone() const override;
    bool pre_save() override { return true; }
    bool post_save() override { return true; }
    void pre_load() override {}
    // Resolves descriptor, geometry, look and variant from the loaded attributes.
    bool post_load() override;

    // Not supported: fatal "This object can not be really used as a hookup.".
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void update_hookup(const model_class_map_t& classes) override;
    void handler() override;
    void draw() override;
    placement_node_t* get_placement_node() override;

    // The template operations, in slot order. setup takes over the data locks the caller took
    // for it (model_desc_u::lock_data), also when it fails; false when the geometry does not
    // fit the descriptor.
    virtual bool setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request);
    virtual void apply_look(uint32_t look, const string& folder);
    virtual void set_variant(uint32_t variant);

    // Ties descriptor and geometry and fills the per-piece tables; false (error logged) when
    // the geometry does not fit the descriptor.
    bool setup_pieces(model_geom_u* geom, model_desc_u* desc);
    // Ties the look's materials, one per material index (an empty tie for a missing one), and
    // stores the look's token.
    void apply_look_materials(uint32_t look, const string& folder);
    // After the attributes were copied: locks the data, then resolves as post_load does.
    bool clone_setup();
    // Empties the tables, drops the materials and gives the data locks back.
    void release();

    // Attributes.
    resource_tie_t<model_desc_u> model_desc;
    resource_tie_t<model_geom_u> model_geom;
    token_t look;
    token_t variant;
    bool rigid = false;

    // One tie per material index of the applied look.
    array_dyn_t<resource_tie_t<material_u>> materials;
    // Per piece: pointers into the geometry's file data (skinned instances point positions,
    // normals and tangents at copies of their own). Tangents and second colours exist only
    // when piece 0 has them.
    array_dyn_t<const vec3_t*> positions;
    array_dyn_t<const vec3_t*> normals;
    array_dyn_t<const vec4_t*> tangents;
    array_dyn_t<const vec2_t*> texcoords;
    array_dyn_t<const uint32_t*> colors;
    array_dyn_t<const uint32_t*> colors2;
    array_dyn_t<const uint16_t*> indices;
    array_dyn_t<uint32_t> vertex_counts;
    array_dyn_t<uint32_t> index_counts;
    uint32_t piece_count = 0;
    uint32_t part_count = 0;

  protected:
    // Post-load steps 1-4 on the ties and tokens the unit holds (locks taken first when
    // lock is set); false when the descriptor has no geometry or it does not fit.
    bool resolve(bool lock);
    // A copy made by the unit base's clone, set up by setup_copy (a virtual step); null, the
    // copy deleted, when either fails.
    unit_base_t* clone_with_setup() const;
    // The set-up of a copy whose attributes were copied: clone_setup for a template.
    virtual bool setup_copy() { return clone_setup(); }

  private:
    bool data_locked = false;
};

} // namespace kelvo
