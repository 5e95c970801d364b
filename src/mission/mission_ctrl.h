// The base of the mission controllers ("base_mission_ctrl", "bus_lane_mission_ctrl",
// "prison_mission_ctrl") as the game shell reaches it: the mission manager creates a controller
// by the type name its definition names, links the definition, and drives it through these
// operations; the game controller updates and draws it while the mission runs.
//
// What the base does itself (stops, scoring events, finishing) comes with the mission
// controllers; until then every operation is empty and the type is not registered, so a
// mission naming it gets no controller.
#pragma once

#include "k3core/strings/strings.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

class unit_bank_t;

// "base_mission_ctrl" (named).
class base_mission_ctrl_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit base_mission_ctrl_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the mission link and the file text, then the attributes.
    void destroy() override;

    // Starts the mission; called once, after the stops were resolved.
    virtual void init() {}
    // One step of the running mission (dt in seconds).
    virtual void update(float dt) {}
    // Queues what the mission shows in the world.
    virtual void render() {}
    // Lets the stops of the map go back to their idle look after the mission ended.
    virtual void reset_stops() {}

    // The mission definition (`mission_u`).
    link_ptr_t<unit_base_t> mission;
    // The virtual path of the definition's file.
    string_heap_t mission_file;
};

// What the mission manager needs of the debriefing, registered by it. The debriefing unit
// itself is created by its type name, "mission_debriefing".
class debriefing_ops_t {
  public:
    virtual ~debriefing_ops_t() = default;
    // Stores path as the high-score file of table.
    virtual void set_high_score_path(unit_base_t* table, const string& path) = 0;
    // Starts debriefing over table for the mission of that unit name.
    virtual void start(unit_base_t* table, unit_base_t* debriefing, const string& mission) = 0;
    // One frame of a running debriefing (dt in seconds), also while the game is paused.
    virtual void update(unit_base_t* debriefing, float dt) = 0;
};

// Null unregisters.
void debriefing_set_ops(debriefing_ops_t* ops);
debriefing_ops_t* debriefing_get_ops();

} // namespace kelvo
