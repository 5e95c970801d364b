/*
 * Builds an effect's passes from its description and drops them again. init_passes picks the
 * technique of a render path and takes a unit from create_pass for each pass record. It then fills
 * the unit's four file slots and calls its init, in that order, so init finds the requested files
 * in place. effect_create_pass_unit turns a class name into a pass unit linked to its effect. The
 * effect's list owns the finished passes until release_passes or destroy.
 */
#include "render/r_effect.h"

#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/r_rfx.h"
#include "units/unit_system.h"

namespace kelvo {

const unit_attribute_t effect_pass_u::attributes[] = {
    {&effect_pass_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t effect_pass_u::descriptor =
    unit_describe("effect_pass", "effect_pass_u", &unit_create<effect_pass_u>, &unit_t::descriptor,
                  effect_pass_u::attributes);

const unit_attribute_t effect_u::attributes[] = {
    {&effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
// No create function is given, because create_pass is pure virtual and the class cannot be
// instantiated.
const unit_descriptor_t effect_u::descriptor =
    unit_describe("effect", "effect_u", nullptr, &unit_t::descriptor, effect_u::attributes);

const unit_descriptor_t* effect_pass_u::get_descriptor() const {
    return &descriptor;
}

void effect_pass_u::destroy() {
    render_state.reset();
    texture_state.reset();
    vertex_program.reset();
    fragment_program.reset();
    effect.reset();
    unit_t::destroy();
}

// Placeholders until the draw path lands: a pass binds nothing.
void effect_pass_u::update(r_proto_t*) {}
void effect_pass_u::bind_vertex_data(r_proto_t*) {}
void effect_pass_u::bind_fragment_params(r_proto_t*) {}
void effect_pass_u::apply_proto_state(r_proto_t*) {}
void effect_pass_u::bind_samplers(r_proto_t*) {}

bool effect_pass_u::init(r_context_t* target) {
    context = target;
    return true;
}

const unit_descriptor_t* effect_u::get_descriptor() const {
    return &descriptor;
}

// The passes go first, while the effect they link to still has its description; the base comes
// last.
void effect_u::destroy() {
    release_passes();
    description.reset();
    unit_t::destroy();
}

namespace {

// The item of a pass's file, held by slot; null when it cannot be had.
void effect_pass_file(c_item_ptr_t& slot, const std::string& name) {
    c_item_t* item = name.empty() ? nullptr
                                  : mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF,
                                                    string(name.c_str()), nullptr, 0);
    // The slot takes its hold before the reference from the request is dropped. In the other order
    // the item could lose its last reference in between.
    slot = item;
    if (item)
        item->drop_reference(); // the slot holds its own
}

} // namespace

// Appends to the list without clearing it, so release_passes has to run before another path is
// built, also after a false result. Otherwise old passes would stay in front of the new ones.
bool effect_u::init_passes(r_context_t* context, uint32_t path) {
    const rfx_info_t* info = rfx_info_of(description.get());
    if (!info)
        return false;
    const rfx_technique_t* technique = nullptr;
    for (const rfx_technique_t& t : info->techniques)
        if (t.path == path) {
            technique = &t;
            break;
        }
    if (!technique)
        return false;
    flags = info->flags;
    for (size_t i = 0; i < technique->passes.size(); ++i) {
        const rfx_pass_t& record = technique->passes[i];
        // The owner pointer destroys the pass on both early returns below; only a pass whose init
        // succeeded moves into the list.
        owner_ptr_t<effect_pass_u> pass(create_pass(record.cls.c_str()));
        if (!pass.get()) {
            msg_error("[r_effect] Failed to create pass unit!");
            return false;
        }
        effect_pass_file(pass->render_state, record.state_setup);
        effect_pass_file(pass->texture_state, record.texture_setup);
        effect_pass_file(pass->vertex_program, record.vertex_setup);
        effect_pass_file(pass->fragment_program, record.fragment_setup);
        if (!pass->init(context)) {
            msg_error("[r_effect] Init failed for: %s, pass: %u", record.cls.c_str(), unsigned(i));
            return false;
        }
        passes.push_back(std::move(pass));
    }
    return true;
}

void effect_u::release_passes() {
    passes.clear();
}

const char* effect_u::get_description_name() const {
    return description.get() ? description->name() : "";
}

effect_pass_u* effect_create_pass_unit(const char* cls, effect_u* effect) {
    unit_system_t* system = get_default_unit_system();
    if (!system)
        return nullptr;
    unit_base_t* unit = system->create_unit(string(cls));
    if (!unit)
        return nullptr;
    // The name may belong to a unit class of another kind, so the kind is checked before the cast.
    // A wrong unit is destroyed through its own descriptor.
    if (!unit->is_kind_of(&effect_pass_u::descriptor)) {
        unit->get_descriptor()->destroy(unit, system);
        return nullptr;
    }
    auto* pass = static_cast<effect_pass_u*>(unit);
    pass->effect = effect;
    return pass;
}

} // namespace kelvo
