// A plain timer over a microsecond tick count: the real and game timers of the platform
// services and the timer part of every process.
#pragma once

#include <cstdint>

namespace kelvo {

struct vtimer_t {
    uint64_t previous_us = 0;
    uint64_t current_us = 0;
    double total_s = 0.0;
    double step_s = 0.0; // the last step

    // previous = current, current = now; the step is the 64-bit difference read as signed,
    // so a tick count that goes backwards gives a negative step rather than a huge one.
    void update(uint64_t now_us) {
        previous_us = current_us;
        current_us = now_us;
        step_s = static_cast<double>(static_cast<int64_t>(current_us - previous_us)) / 1000000.0;
        total_s += step_s;
    }
};

} // namespace kelvo
