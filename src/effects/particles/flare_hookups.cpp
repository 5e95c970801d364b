/*
 * Connects small model parts to values of the model's owner. A flare's setup_hookup places its
 * node and calls update_hookup, where each class that takes a value looks up its own descriptor in
 * the owner's map and keeps the pointer or number found. Later, draw tests or passes on that value
 * when it queues the part, while a vehicle particle set tests it in its time step. Pointers are
 * kept, not the data behind them, so the owner's variable must stay alive until another
 * update_hookup replaces the pointer. Classes differ on a missing entry: some keep the old value,
 * others clear it.
 */
#include "effects/particles/flare_hookups.h"

#include "kernel/sys/sys.h"
#include "kernel/util/random.h"
#include "units/reg_phase.h"

namespace kelvo {

namespace {

const fx_world_queues_t* world_queues = nullptr;
const unit_ptr_domain_t look_domain = {nullptr, false};

// The owner's entry for class d in the map; found tells whether there was one.
void* class_value(const model_class_map_t& classes, const unit_descriptor_t* d, bool* found) {
    // A null result from find means no entry, while an entry may itself hold null. Callers that
    // treat the two differently ask for found.
    void* const* value = const_cast<model_class_map_t&>(classes).find(d);
    if (found)
        *found = value != nullptr;
    return value ? *value : nullptr;
}

// Makes the node's world placement valid before a queue reads it.
void update_node(placement_node_t& node) {
    if (node.state() < placement_node_t::WORLD_VALID)
        node.update_world();
}

} // namespace

#define HOOKUP_ATTR(cls, member, type, domain, name)                                               \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name }
#define HOOKUP_END(cls)                                                                            \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }
// Needs the class's attribute table defined above it. The flares name model_hookup_u as parent
// because flare_base_u, their C++ base, has no descriptor.
#define HOOKUP_CLASS(cls, type_name, parent)                                                       \
    const unit_descriptor_t cls::descriptor =                                                      \
        unit_describe(type_name, #cls, &unit_create<cls>, &parent::descriptor, cls::attributes);   \
    const unit_descriptor_t* cls::get_descriptor() const {                                         \
        return &descriptor;                                                                        \
    }

void fx_set_world_queues(const fx_world_queues_t* queues) {
    world_queues = queues;
}

// Without an owner the node's parent is left alone. The last call is virtual, so anything a
// derived update_hookup reads must be set before this runs.
void flare_base_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                const model_class_map_t& classes) {
    if (owner)
        node.set_parent(owner->get_placement_node());
    node.set_local(local);
    update_hookup(classes);
}

void flare_base_u::draw() {
    // Tested before update_node, so a hidden flare costs no placement update.
    if (!visible() || !world_queues || !world_queues->queue_flare)
        return;
    update_node(node);
    world_queues->queue_flare(model.get(), &node, flare_kind());
}

// Lamp.
const unit_attribute_t flare_lamp_u::attributes[] = {
    HOOKUP_ATTR(flare_lamp_u, directional_flare, UAT_BOOL, nullptr, "directional_flare"),
    HOOKUP_ATTR(flare_lamp_u, model, UAT_OWNER_PTR, &look_domain, "model"),
    HOOKUP_END(flare_lamp_u),
};
HOOKUP_CLASS(flare_lamp_u, "flare_lamp", model_hookup_u)

void flare_lamp_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

void flare_lamp_u::update_hookup(const model_class_map_t& classes) {
    bool found = false;
    // An entry holding null does replace the old pointer and turns the lamp off; only a missing
    // entry keeps it.
    void* value = class_value(classes, &descriptor, &found);
    if (found)
        night_lights = static_cast<const uint8_t*>(value);
}

// Blink.
const unit_attribute_t flare_blink_u::attributes[] = {
    HOOKUP_ATTR(flare_blink_u, directional_flare, UAT_BOOL, nullptr, "directional_flare"),
    HOOKUP_ATTR(flare_blink_u, model, UAT_OWNER_PTR, &look_domain, "model"),
    HOOKUP_ATTR(flare_blink_u, blink_delay_on, UAT_FLOAT, nullptr, "blink_delay_on"),
    HOOKUP_ATTR(flare_blink_u, blink_delay_off, UAT_FLOAT, nullptr, "blink_delay_off"),
    HOOKUP_ATTR(flare_blink_u, blink_desync, UAT_FLOAT, nullptr, "blink_desync"),
    HOOKUP_END(flare_blink_u),
};
HOOKUP_CLASS(flare_blink_u, "flare_blink", model_hookup_u)

void flare_blink_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

// The value is only compared with null, never followed as a pointer. A missing entry leaves the
// flare enabled. A disabled flare still runs its timer, since disabled counts only in visible.
void flare_blink_u::update_hookup(const model_class_map_t& classes) {
    disabled = false;
    timer = 0;
    bool found = false;
    void* value = class_value(classes, &descriptor, &found);
    if (found && !value)
        disabled = true;
}

void flare_blink_u::handler() {
    step(float(sys_game_dt()));
}

// Subtracting the delay instead of zeroing the timer carries the overshoot into the next phase.
// With delays of 1.0 off and 0.5 on, a dark flare stepped by 1.2 turns lit with 0.2 left; a
// further 0.4 makes 0.6, so it turns dark with 0.1 left. One long step can pass through both
// tests, from lit to dark and back to lit.
void flare_blink_u::step(float dt) {
    timer += dt;
    if (lit && timer >= blink_delay_on) {
        lit = false;
        timer -= blink_delay_on;
    }
    if (!lit && timer >= blink_delay_off) {
        timer -= blink_delay_off;
        lit = true;
        // The head start shortens this lit phase by a random share of blink_desync, so flares with
        // equal delays drift apart. With 0.2 and a draw of one half, the timer gains 0.1 and 0.4 s
        // of a 0.5 s phase remain.
        timer += blink_desync * (float(crt_rand()) / 32767.0f);
    }
}

// Traffic.
const unit_attribute_t flare_traffic_u::attributes[] = {
    HOOKUP_ATTR(flare_traffic_u, active_state, UAT_U32, nullptr, "active_state"),
    HOOKUP_ATTR(flare_traffic_u, model, UAT_OWNER_PTR, &look_domain, "model"),
    HOOKUP_END(flare_traffic_u),
};
HOOKUP_CLASS(flare_traffic_u, "flare_traffic", model_hookup_u)

void flare_traffic_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

void flare_traffic_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                   const model_class_map_t& classes) {
    // Must come first: the base set-up calls update_hookup, which reads has_owner.
    has_owner = owner != nullptr;
    flare_base_u::setup_hookup(owner, local, classes);
}

void flare_traffic_u::update_hookup(const model_class_map_t& classes) {
    // Only a traffic light's state switches the flare; a model set up without an owner (a
    // building) has none.
    state = has_owner ? static_cast<const uint32_t*>(class_value(classes, &descriptor, nullptr))
                      : nullptr;
}

// Vehicle.
const unit_attribute_t flare_vehicle_u::attributes[] = {
    HOOKUP_ATTR(flare_vehicle_u, directional_flare, UAT_BOOL, nullptr, "directional_flare"),
    HOOKUP_ATTR(flare_vehicle_u, active_flag, UAT_U32, nullptr, "active_flag"),
    HOOKUP_ATTR(flare_vehicle_u, model, UAT_OWNER_PTR, &look_domain, "model"),
    HOOKUP_END(flare_vehicle_u),
};
HOOKUP_CLASS(flare_vehicle_u, "flare_vehicle", model_hookup_u)

void flare_vehicle_u::destroy() {
    destroy_attributes(&descriptor);
    model_hookup_u::destroy();
}

void flare_vehicle_u::update_hookup(const model_class_map_t& classes) {
    // Unlike the lamp, a missing entry clears the pointer and the flare goes dark.
    bits = static_cast<const uint32_t*>(class_value(classes, &descriptor, nullptr));
}

// Leaves.
const unit_attribute_t tree_leaf_u::attributes[] = {
    HOOKUP_END(tree_leaf_u),
};
HOOKUP_CLASS(tree_leaf_u, "tree_leaf", tree_leaf_base_u)

void tree_leaf_u::update_hookup(const model_class_map_t& classes) {
    bool found = false;
    void* value = class_value(classes, &descriptor, &found);
    // The number itself is stored in the pointer, so it is converted and not dereferenced. A null
    // entry gives 0, which differs from the initial -1 that stays when no entry was ever found.
    if (found)
        owner_value = int32_t(reinterpret_cast<intptr_t>(value));
}

void tree_leaf_u::draw() {
    if (!world_queues || !world_queues->queue_tree_leaves)
        return;
    update_node(node);
    world_queues->queue_tree_leaves(model.get(), &node, owner_value);
}

// Vehicle particles.
const unit_attribute_t vehicle_particle_u::attributes[] = {
    HOOKUP_ATTR(vehicle_particle_u, active_flag, UAT_U32, nullptr, "active_flag"),
    HOOKUP_END(vehicle_particle_u),
};
HOOKUP_CLASS(vehicle_particle_u, "vehicle_particle", particle_set_u)

void vehicle_particle_u::destroy() {
    destroy_attributes(&descriptor);
    particle_set_u::destroy();
}

void vehicle_particle_u::update_hookup(const model_class_map_t& classes) {
    // Done whether or not the map has an entry for the class.
    particle_set_use_eye_packets(this);
    bool found = false;
    void* value = class_value(classes, &descriptor, &found);
    if (found)
        bits = static_cast<const uint32_t*>(value);
}

void vehicle_particle_u::handler() {
    step_switched(float(sys_game_dt()));
}

// The bits are read after the step, so a change acts on emitting from the next call's step
// onwards. One shared bit is enough: bits 6 with active_flag 4 emits. Without a bits pointer
// emitting keeps its value.
void vehicle_particle_u::step_switched(float dt) {
    step(dt);
    if (bits)
        emitting = (*bits & active_flag) != 0;
}

// Model particles.
const unit_attribute_t model_particle_u::attributes[] = {
    HOOKUP_END(model_particle_u),
};
HOOKUP_CLASS(model_particle_u, "model_particle", particle_set_u)

void model_particle_u::update_hookup(const model_class_map_t&) {
    particle_set_use_eye_packets(this);
}

#undef HOOKUP_ATTR
#undef HOOKUP_END
#undef HOOKUP_CLASS

// A new hookup class has to be added to this list as well. The parent classes are not in it, so
// they are not registered here. The result is true whatever the single registrations do.
bool fx_hookup_classes_apply(int32_t phase) {
    reg_phase_t reg(phase);
    // Nested loads register a class once; the bank reports the repeats.
    for (const unit_descriptor_t* d :
         {&flare_lamp_u::descriptor, &flare_blink_u::descriptor, &flare_traffic_u::descriptor,
          &flare_vehicle_u::descriptor, &tree_leaf_u::descriptor, &vehicle_particle_u::descriptor,
          &model_particle_u::descriptor})
        reg.apply_unit_type(d);
    return true;
}

} // namespace kelvo
