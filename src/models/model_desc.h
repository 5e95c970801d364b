// Model descriptors: a ".kmd" file (version 4, model_files.h) loaded as a `model_desc_u`
// resource and read in place. It names a model: its looks (each a full row of material paths,
// one per material index of the pieces), its variants (named columns of per-part values such as
// "visible") and the string and integer attributes of each part. The geometry is the ".kmg" of
// the same folder and base name, tied on first use (`ensure_geometry`).
//
// The file is outside input: loading checks that it holds a whole header, at least one look
// and one variant, every table inside the file, part attribute ranges inside the attribute
// table, the per-variant values of integer attributes inside a variant row, and every material
// path and string attribute ending inside the file. Tying the geometry checks that both agree:
// the same part count, and every piece's material index below the material count. Failures log
// "[model] Model descriptor '%s' is malformed." (the geometry check refuses the geometry, the
// descriptor stays loaded).
//
// Everything that places a model gets it from here through the factory operations: an instance,
// an object or a template with a look and a variant. The classes they make belong to the later
// layers of the model subsystem, which register them with `model_factory_register`; a factory
// without its class registered answers null.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/mm/resource_unit.h"
#include "models/model_files.h"
#include "models/model_resource.h"
#include "units/tie/resource_tie.h"

#include <cstdint>

namespace kelvo {

class model_desc_u;
class model_geom_u;
// The map from effect class to parameter-packet array that objects bind to their protos.
struct model_packet_map_t;

// The three kinds of unit the factory makes.
enum model_factory_kind_t : uint32_t {
    MODEL_FACTORY_INSTANCE = 0,
    MODEL_FACTORY_OBJECT = 1,
    MODEL_FACTORY_TEMPLATE = 2,
    MODEL_FACTORY_KINDS = 3,
};

// How the factory makes and sets up a unit of one kind. Every step gets the unit made.
struct model_factory_class_t {
    const unit_descriptor_t* cls; // created in the default unit system
    // Sets the unit up on the descriptor and geometry; false stops the factory. The unit takes
    // over the descriptor's data locks (`lock_data`) the factory took for it, whether its set-up
    // succeeds or not, and gives them back when it is destroyed.
    bool (*setup)(unit_base_t* unit, model_desc_u* desc, model_geom_u* geom, bool rigid);
    // Applies a look's materials, relative paths resolved in folder (`model_material_path`).
    void (*apply_look)(unit_base_t* unit, uint32_t look, const string& folder);
    // Binds the packet map to the unit's protos (objects only; null map: none).
    void (*bind_packets)(unit_base_t* unit, const model_packet_map_t* packets);
    // Stores the variant (and, for instances and objects, applies its part visibility).
    void (*apply_variant)(unit_base_t* unit, uint32_t variant);
};

// Registers the class of a kind (null removes it). The record must outlive its registration.
void model_factory_register(model_factory_kind_t kind, const model_factory_class_t* made);

// The path of a look's material: a path starting with "/" as it is, any other joined to the
// folder with "/" between them, or without one when the folder ends in "/" or "\". False when
// out cannot take the text.
bool model_material_path(mstring_t& out, const string& folder, const string& path);

class model_desc_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit model_desc_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    // Drops the geometry tie and frees the folder, then the base step.
    void destroy() override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    bool load() override;

    // The operations after the resource slots, in slot order.
    // The part's attribute of that name when it is a string (type 5): true and its text in out;
    // else false, out unchanged. The text is the same for every variant.
    virtual bool get_part_attribute_string(mstring_t& out, const string& name, uint32_t ignored,
                                           uint32_t part);
    virtual uint32_t get_material_count();
    // The material path of the cell as it is stored; "" for a cell outside the table.
    virtual void get_material_name(mstring_t& out, uint32_t look, uint32_t material);
    // Resolve the variant, then the look, by token; null when either is unknown.
    virtual unit_base_t* create_instance_tokens(token_t look, token_t variant, bool rigid);
    // Packs both names (null when either cannot be packed), then as the token form.
    virtual unit_base_t* create_instance_names(const string& look, const string& variant,
                                               bool rigid);
    virtual unit_base_t* create_instance(uint32_t look, uint32_t variant, bool rigid);
    virtual unit_base_t* create_object_tokens(token_t look, token_t variant,
                                              const model_packet_map_t* packets, bool rigid);
    virtual unit_base_t* create_object_names(const string& look, const string& variant,
                                             const model_packet_map_t* packets, bool rigid);
    virtual unit_base_t* create_object(uint32_t look, uint32_t variant,
                                       const model_packet_map_t* packets, bool rigid);
    virtual unit_base_t* create_template(uint32_t look, uint32_t variant, bool rigid);
    virtual unit_base_t* create_template_names(const string& look, const string& variant,
                                               bool rigid);
    // A rigid template on the geometry with no look (no materials) and no variant.
    virtual unit_base_t* create_template_default();

    // Look and variant lookups: the first match, or -1 with "[model] Unknown look name '%s' on
    // model '%s'" / "[model] Unknown variant name '%s' on model '%s'". find_look answers -1
    // without a message for a name that cannot be packed.
    int32_t find_look_by_token(token_t token);
    int32_t find_look(const string& name);
    int32_t find_variant_by_token(token_t token);
    token_t get_look_token(uint32_t look);
    token_t get_variant_token(uint32_t variant);
    uint32_t get_look_count();
    uint32_t get_variant_count();
    uint32_t get_part_count();
    // The index of the part's attribute record of that name within the whole attribute table;
    // -1 when none or the name cannot be packed.
    int32_t find_part_attribute(uint32_t part, const string& name);
    // The variant's value of the part's attribute of that name; false when it is missing, not
    // of type 0 or 1, or the variant or part is outside the descriptor.
    bool get_part_attribute_value(const string& name, uint32_t& out, uint32_t variant,
                                  uint32_t part);

    // Ties the geometry beside the descriptor (once) and checks that it fits; false when it
    // cannot be had or does not fit.
    bool ensure_geometry();
    // Locks the data of the descriptor and of its geometry in memory, one lock each, for a unit
    // made from it; unlock_data gives both back. The geometry must be tied.
    bool lock_data();
    void unlock_data();

    resource_tie_t<model_geom_u> geometry;
    string_heap_t folder; // the descriptor's folder without its last separator; "" in the root
    bool holds_module = false;

  private:
    const model_desc_header_t* header();
    // look and variant -1: none applied.
    unit_base_t* make(model_factory_kind_t kind, int64_t look, int64_t variant,
                      const model_packet_map_t* packets, bool rigid);
};

} // namespace kelvo
