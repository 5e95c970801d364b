// The registration of the model unit classes and of the factory classes of descriptors.
#include "models/model_duplicate.h"
#include "models/model_inst.h"
#include "units/reg_phase.h"

namespace kelvo {

namespace {

// The cast is unchecked, so both tables below may name only classes that derive from
// model_template_u; any other unit here would be undefined behaviour.
bool factory_setup(unit_base_t* unit, model_desc_u* desc, model_geom_u* geom, bool rigid) {
    return static_cast<model_template_u*>(unit)->setup(desc, geom, rigid);
}
void factory_look(unit_base_t* unit, uint32_t look, const string& folder) {
    static_cast<model_template_u*>(unit)->apply_look(look, folder);
}
// Fills the packet slot of both tables with a callable function, so a packet map handed to either
// class is ignored.
void factory_no_packets(unit_base_t*, const model_packet_map_t*) {}
void factory_variant(unit_base_t* unit, uint32_t variant) {
    static_cast<model_template_u*>(unit)->set_variant(variant);
}

const model_factory_class_t instance_class = {&model_inst_u::descriptor, &factory_setup,
                                              &factory_look, &factory_no_packets, &factory_variant};
const model_factory_class_t template_class = {&model_template_u::descriptor, &factory_setup,
                                              &factory_look, &factory_no_packets, &factory_variant};

} // namespace

bool model_classes_apply(int32_t phase) {
    reg_phase_t reg(phase);
    bool ok = true;
    // The apply call stands left of &&, so a refusal of one descriptor does not keep the later
    // ones from being applied.
    for (const unit_descriptor_t* d : {&model_hookup_u::descriptor, &model_template_u::descriptor,
                                       &model_inst_u::descriptor, &model_duplicate_u::descriptor})
        ok = reg.apply_unit_type(d) && ok;
    const bool on = phase == 0;
    // Phase 0 registers both tables and phase 1 replaces them with null; other phases reach the
    // descriptors above but leave the factory slots alone.
    if (on || phase == 1) {
        model_factory_register(MODEL_FACTORY_INSTANCE, on ? &instance_class : nullptr);
        model_factory_register(MODEL_FACTORY_TEMPLATE, on ? &template_class : nullptr);
    }
    return true;
}

} // namespace kelvo
