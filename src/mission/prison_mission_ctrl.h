// The helicopter mission: the bus starts at the first entry of the time table with a load of
// passengers and follows a helicopter that flies along the way points of the map's quest point
// for the mission. The further entries are checkpoints, each a gate to be crossed in its
// direction; staying more than 200 m behind the helicopter costs points while it waits. At the
// last entry the driver stops in its stop zone and opens the doors, which ends the mission.
#pragma once

#include "kernel/math/math_types.h"
#include "mission/mission_ctrl.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class model_object_u;
class parameter_packet_u;
class particle_set_u;
class sound_u;

// "prison_mission_ctrl" (named).
class prison_mission_ctrl_u : public base_mission_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Creates the rotor sound.
    explicit prison_mission_ctrl_u(unit_system_t* system);
    ~prison_mission_ctrl_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the helicopter, the rotor sound and the dust.
    void destroy() override;

    // Refuses (an error line, false) a mission without a time table, without a first passenger
    // load, or with fewer than two entries on the map. Without a quest point or its way points
    // the mission runs without a helicopter.
    bool init() override;
    void update(float dt) override;
    // The helicopter when it is in view, then the dust.
    void render() override;
    // Three debriefing rows, then the base; only the first call counts.
    void finish(bool completed) override;
    // On the first entry with the passenger load on board.
    void place_at_first_stop() override;
    // Only at the last entry, within 6 m of its stop point.
    bool in_stop_zone() override;
    bool shows_stop_message() override { return false; }
    // Passes only the checkpoint, follow and crash events and the plain messages.
    void score_event(mission_score_t kind, const char* text, float value) override;

    bool has_helicopter() const;
    // -1 outside the gate's bounds, 1 on its crossed side, 0 on its approach side.
    int32_t gate_side_of(const vec3_t& x) const;
    // The gate of the current checkpoint (before the last entry). A checkpoint without a stop
    // item or with a vertical direction is logged and keeps the previous gate.
    void build_gate();
    // The path advance by dt; true when the helicopter's position is to be recomputed.
    bool advance_path(float dt);

    struct way_point_t {
        vec3_t position;
        vec3_t direction;
    };

    owner_ptr_t<model_object_u> helicopter;
    placement_t helicopter_placement;
    vec3_t segment_start = {0.0f, 0.0f, 0.0f};
    vec3_t start_tangent = {0.0f, 0.0f, 0.0f};
    vec3_t segment_end = {0.0f, 0.0f, 0.0f};
    vec3_t end_tangent = {0.0f, 0.0f, 0.0f};
    // Metres per second, 0 ... 25.
    float speed = 0.0f;
    // Position on the segment, 0 ... 1; above 1 the segment is done.
    float segment_t = 2.0f;
    float segment_length = 0.0f;
    uint32_t way_point = 0;
    owner_ptr_t<sound_u> rotor_sound;
    owner_ptr_t<particle_set_u> dust;
    // Seconds since the bus left the 200 m circle, from -10.
    float follow_timer = -10.0f;
    float passenger_load = 0.0f;
    vec3_t checkpoint_position = {0.0f, 0.0f, 0.0f};
    plane_t gate_plane = {{0.0f, 1.0f, 0.0f}, 0.0f};
    plane_t front_bound = {{0.0f, 1.0f, 0.0f}, 0.0f};
    plane_t back_bound = {{0.0f, 1.0f, 0.0f}, 0.0f};
    // The gate side of the player in the last frame.
    int32_t gate_side = -1;
    // The quest point's nodes, read at init.
    std::vector<way_point_t> way_points;
    bool finished = false;

  private:
    void checkpoint_step();
    void last_entry_step();
    void helicopter_step(float dt);
    void place_helicopter();
    void dust_step(float dt);
    void read_way_points();
};

// Makes the helicopter's model object drawn with the given scene light (null for none); null
// when it cannot be made.
using prison_helicopter_maker_t = model_object_u* (*)(parameter_packet_u* scene_light);
// Replaces how the helicopter is made; null restores the model of the game's data.
void prison_mission_set_helicopter_maker(prison_helicopter_maker_t maker);

} // namespace kelvo
