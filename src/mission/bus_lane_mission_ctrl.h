// The ordinary bus-line mission: the bus starts at the first stop of the time table and serves
// the others in order. At each stop passengers who asked to leave get off, then the waiting ones
// board; when the doors close the departure scores what was left undone and whether it kept the
// time table. The mission ends at the last stop once everybody who wanted to leave has left.
#pragma once

#include "mission/mission_ctrl.h"

#include <vector>

namespace kelvo {

// "bus_lane_mission_ctrl" (named).
class bus_lane_mission_ctrl_u : public base_mission_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit bus_lane_mission_ctrl_u(unit_system_t* system) : base_mission_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    // Fatal without a time table ("Missing time table").
    bool init() override;
    void reset_stops() override;
    void update(float dt) override;
    void finish(bool completed) override;
    void place_at_first_stop() override;
    // Within 6 m of the current stop's stop point.
    bool in_stop_zone() override;
    bool get_time_table_text(std::vector<std::string>& names,
                             std::vector<std::string>& times) override;
    // Only raises the exit requests.
    void set_exit_requests(uint32_t n) override;
    void stop_reached() override;
    // Leaving, then boarding.
    void stop_step(float dt) override;

    // driving_times[i] + bus_stop_times[i + 1]; a missing entry counts 0.
    float leg_time(uint32_t stop) const;

    std::vector<bool> served;
    float deviation = 0.0f;
    bool go_message_pending = true;
    float announcement_timer = 0.0f;

  private:
    void departure_step();
    void stop_watch(float dt);
    void show_exit_counter(mission_hud_t* display);
};

} // namespace kelvo
