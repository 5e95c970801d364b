// The game's small model hookups: light flares (street lamps, blinking beacons, traffic-light
// lamps, vehicle lamps), tree leaves and particle emitters. The owner of a model hands its
// hookups a class map: per hookup class, a value of the owner that switches or feeds them.
//
//   class              owner value                                     draws when
//   flare_lamp_u       pointer to the world's night-lights byte        the byte is not 0
//   flare_blink_u      a plain value; 0 disables the flare             lit by its blink timer
//   flare_traffic_u    pointer to the traffic light's state (u32)      state == active_state
//   flare_vehicle_u    pointer to the vehicle's bits (u32)             bits & active_flag != 0
//   tree_leaf_u        a plain integer passed on to the leaf queue     always
//   vehicle_particle_u pointer to the vehicle's bits (u32)             emits while bits &
//   active_flag model_particle_u   none                                            as its particle
//   set
//
// Owner values are read at draw time, so a change shows in the next frame. Flares and leaves
// are drawn by the world's flare and leaf queues, which world rendering installs
// (fx_set_world_queues); without them nothing is queued.
#pragma once

#include "effects/particles/leaves.h"
#include "effects/particles/particles.h"

#include <cstdint>

namespace kelvo {

// The world's flare and leaf queues; the implementation passes the current world controller.
struct fx_world_queues_t {
    // kind: 0 plain, 1 directional, 2 one-sided.
    void (*queue_flare)(unit_base_t* look, placement_node_t* node, int32_t kind);
    void (*queue_tree_leaves)(unit_base_t* leaf_model, placement_node_t* node, int32_t value);
};
// queues stays the caller's; null removes them.
void fx_set_world_queues(const fx_world_queues_t* queues);

// What the flares share: the look, the node and the queueing. Not a unit class of its own:
// each flare class lists `model` in its own attribute table.
class flare_base_u : public model_hookup_u {
  public:
    explicit flare_base_u(unit_system_t* system) : model_hookup_u(system) {}
    ~flare_base_u() override { node.unlink_all(); }

    // Under the owner's node (when there is one) at local, then update_hookup.
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    void handler() override {}
    // Queues the look when visible() holds.
    void draw() override;
    placement_node_t* get_placement_node() override { return &node; }

    virtual bool visible() const = 0;
    virtual int32_t flare_kind() const = 0;

    owner_ptr_t<unit_base_t> model; // the flare's look
    placement_node_t node;
};

// "flare_lamp".
class flare_lamp_u : public flare_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit flare_lamp_u(unit_system_t* system) : flare_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    // Takes the night-lights pointer when the map has one, else keeps the old.
    void update_hookup(const model_class_map_t& classes) override;
    bool visible() const override { return night_lights && *night_lights != 0; }
    int32_t flare_kind() const override { return directional_flare ? 1 : 0; }

    bool directional_flare = false;
    const uint8_t* night_lights = nullptr;
};

// "flare_blink": dark for blink_delay_off, lit for blink_delay_on, starting dark.
class flare_blink_u : public flare_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit flare_blink_u(unit_system_t* system) : flare_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    // Timer 0, enabled unless the map's value for the class is 0; lit stays.
    void update_hookup(const model_class_map_t& classes) override;
    // step with the game frame's time step.
    void handler() override;
    bool visible() const override { return !disabled && lit; }
    int32_t flare_kind() const override { return directional_flare ? 1 : 0; }
    void step(float dt);

    bool directional_flare = false;
    float blink_delay_on = 0.5f;
    float blink_delay_off = 1.0f;
    float blink_desync = 0.0f;
    bool disabled = false;
    bool lit = false;
    float timer = 0.0f;
};

// "flare_traffic": a one-sided flare shown while the light's state is active_state. Set up
// without an owner (buildings give none) its node stays a root and it is never drawn.
class flare_traffic_u : public flare_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit flare_traffic_u(unit_system_t* system) : flare_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    // Remembers whether there is an owner, then the flare set-up.
    void setup_hookup(model_hookup_u* owner, const placement_t& local,
                      const model_class_map_t& classes) override;
    // The state pointer, or null when the map lacks the class or there is no owner.
    void update_hookup(const model_class_map_t& classes) override;
    bool visible() const override { return state && *state == active_state; }
    int32_t flare_kind() const override { return 2; }

    uint32_t active_state = 1;
    const uint32_t* state = nullptr;
    bool has_owner = false;
};

// "flare_vehicle".
class flare_vehicle_u : public flare_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit flare_vehicle_u(unit_system_t* system) : flare_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    void update_hookup(const model_class_map_t& classes) override;
    bool visible() const override { return bits && (*bits & active_flag) != 0; }
    int32_t flare_kind() const override { return directional_flare ? 1 : 0; }

    bool directional_flare = false;
    uint32_t active_flag = 0;
    const uint32_t* bits = nullptr;
};

// "tree_leaf".
class tree_leaf_u : public tree_leaf_base_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit tree_leaf_u(unit_system_t* system) : tree_leaf_base_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void update_hookup(const model_class_map_t& classes) override;
    void draw() override;

    int32_t owner_value = -1;
};

// "vehicle_particle": emits while the vehicle's bits meet active_flag.
class vehicle_particle_u : public particle_set_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit vehicle_particle_u(unit_system_t* system) : particle_set_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void destroy() override;
    // Eye packets, then the bits pointer when the map has one.
    void update_hookup(const model_class_map_t& classes) override;
    void handler() override;
    // The set's step, then the emitting switch from the bits.
    void step_switched(float dt);

    uint32_t active_flag = 0;
    const uint32_t* bits = nullptr;
};

// "model_particle".
class model_particle_u : public particle_set_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit model_particle_u(unit_system_t* system) : particle_set_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void update_hookup(const model_class_map_t& classes) override;
};

// The seven hookup classes: phase 0 registers them, phase 1
// removes them. True.
bool fx_hookup_classes_apply(int32_t phase);

} // namespace kelvo
