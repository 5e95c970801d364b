// The traffic-light phase timers: a timer cycles through its phases and publishes, for every
// group of lights, 0 stop, 1 go or 2 change. Phase s lets group s / 2 go (even s) or shows it
// the change signal (odd s); every other group stops.
#pragma once

#include "units/units.h"

#include <cstdint>
#include <memory>

namespace kelvo {

enum traffic_light_state_t : int32_t {
    TRAFFIC_LIGHT_STOP = 0,
    TRAFFIC_LIGHT_GO = 1,
    TRAFFIC_LIGHT_CHANGE = 2,
};

// The two timers of a world: junctions with three nodes, and all others.
inline constexpr uint32_t LIGHT_TIMER_THREE_PHASES = 6;
inline constexpr float LIGHT_TIMER_THREE_GO = 6.0f;
inline constexpr uint32_t LIGHT_TIMER_OTHER_PHASES = 4;
inline constexpr float LIGHT_TIMER_OTHER_GO = 9.0f;
inline constexpr float LIGHT_TIMER_CHANGE = 2.0f;

// "traffic_light_timer" (named, no reflected attributes).
class traffic_light_timer_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit traffic_light_timer_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Frees the group states.
    void destroy() override;

    // Stores the phase count and the two durations, time 0, and publishes the current phase
    // (0 for a new timer). A count of 0 keeps the timer still.
    void init(uint32_t phases, float go_seconds, float change_seconds);
    // time += dt; while the duration of the current phase (go for even, change for odd phases)
    // is below time, it is subtracted and the next phase (modulo the count) is published. A
    // long step passes several phases.
    void update(float dt);
    // The state of a group; stop for a group the timer does not have.
    int32_t group_state(uint32_t group) const;

    std::unique_ptr<int32_t[]> group_states;
    uint32_t state_count = 0;
    float durations[2] = {0.0f, 0.0f};
    float time = 0.0f;
    uint32_t state = 0;

  private:
    void publish();
};

} // namespace kelvo
