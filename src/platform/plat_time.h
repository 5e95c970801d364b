// The host's time base: a monotonic counter in counts per second, sleeping, and the local
// calendar time. Tests replace the counter with their own clock (`plat_time_set_clock`) to step
// time by hand.
#pragma once

#include <cstdint>
#include <ctime>

namespace kelvo {

// A counter source: its frequency in counts per second and a read that may fail.
struct plat_clock_t {
    uint64_t frequency;
    bool (*read)(uint64_t* counter);
};

// Installs a counter source; null restores the host's monotonic clock (nanoseconds; on Windows
// the performance counter at its own frequency). The source must outlive its installation.
void plat_time_set_clock(const plat_clock_t* clock);
uint64_t plat_time_frequency();
// False when the counter cannot be read; *counter is then left alone.
bool plat_time_counter(uint64_t* counter);

void plat_sleep_ms(uint32_t milliseconds);

// The local calendar time of when into *out; false when it cannot be converted.
bool plat_local_time(std::time_t when, std::tm* out);

} // namespace kelvo
