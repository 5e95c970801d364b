/*
 * Steps a timer through its phases and writes each phase's signals into group_states, the array
 * traffic lights point into. Phases advance only after init has set a count and durations, and
 * state stays below that count.
 */
#include "world/light_timer.h"

#include <new>

namespace kelvo {

const unit_attribute_t traffic_light_timer_u::attributes[] = {
    {&traffic_light_timer_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t traffic_light_timer_u::descriptor = unit_describe(
    "traffic_light_timer", "traffic_light_timer_u", &unit_create<traffic_light_timer_u>,
    &unit_t::descriptor, traffic_light_timer_u::attributes);

void traffic_light_timer_u::destroy() {
    group_states.reset();
    unit_t::destroy();
}

void traffic_light_timer_u::init(uint32_t phases, float go_seconds, float change_seconds) {
    durations[0] = go_seconds;
    durations[1] = change_seconds;
    time = 0.0f;
    // A failed allocation gives null and a count of 0, so the timer stands still.
    group_states.reset(phases ? new (std::nothrow) int32_t[phases]() : nullptr);
    state_count = group_states ? phases : 0;
    if (state >= state_count)
        state = 0;
    publish();
}

void traffic_light_timer_u::publish() {
    for (uint32_t k = 0; k < state_count; ++k)
        group_states[k] = TRAFFIC_LIGHT_STOP;
    // Phase 3 gives group 1 the value 2, change.
    if (state_count)
        group_states[state / 2] = int32_t(state & 1) + 1;
}

void traffic_light_timer_u::update(float dt) {
    time += dt;
    if (state_count == 0)
        return;
    // A duration of 0 (or below) would never use time up: such a timer stays in its phase.
    if (!(durations[0] > 0.0f && durations[1] > 0.0f))
        return;
    // With durations 6 and 2, a time of 9 in phase 0 ends as time 1 in phase 2.
    while (durations[state & 1] < time) {
        time -= durations[state & 1];
        state = (state + 1) % state_count;
        publish();
    }
}

int32_t traffic_light_timer_u::group_state(uint32_t group) const {
    return group < state_count ? group_states[group] : TRAFFIC_LIGHT_STOP;
}

} // namespace kelvo
