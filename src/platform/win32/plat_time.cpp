/*
 * Serves time from one current clock, either the performance counter or one installed in its
 * place, along with sleeping and local time. Counter and frequency must come from the same clock
 * to give seconds, so read the frequency again after installing another.
 */
#include "platform/plat_time.h"

#include <windows.h>

namespace kelvo {

namespace {

bool host_clock_read(uint64_t* counter) {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now))
        return false;
    *counter = uint64_t(now.QuadPart);
    return true;
}

// The performance counter; its frequency is fixed at boot.
const plat_clock_t& host_clock() {
    static const plat_clock_t clock = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return plat_clock_t{uint64_t(frequency.QuadPart), host_clock_read};
    }();
    return clock;
}

const plat_clock_t* installed_clock = nullptr;

const plat_clock_t& current_clock() {
    return installed_clock ? *installed_clock : host_clock();
}

} // namespace

void plat_time_set_clock(const plat_clock_t* clock) {
    // Only the pointer is kept, so the clock must outlive its use; null returns to the performance
    // counter.
    installed_clock = clock;
}

uint64_t plat_time_frequency() {
    return current_clock().frequency;
}

bool plat_time_counter(uint64_t* counter) {
    return current_clock().read(counter);
}

void plat_sleep_ms(uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool plat_local_time(std::time_t when, std::tm* out) {
    return localtime_s(out, &when) == 0;
}

} // namespace kelvo
