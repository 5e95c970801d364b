/*
 * Reads time from a replaceable clock, sleeps, and converts times to local time.
 */
#include "platform/plat_time.h"

#include <cerrno>
#include <ctime>

namespace kelvo {

namespace {

bool host_clock_read(uint64_t* counter) {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    *counter = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    return true;
}

const plat_clock_t host_clock = {1000000000u, host_clock_read};
const plat_clock_t* current_clock = &host_clock;

} // namespace

void plat_time_set_clock(const plat_clock_t* clock) {
    current_clock = clock ? clock : &host_clock;
}

uint64_t plat_time_frequency() {
    return current_clock->frequency;
}

bool plat_time_counter(uint64_t* counter) {
    return current_clock->read(counter);
}

void plat_sleep_ms(uint32_t milliseconds) {
    // nanosleep refuses a nanosecond part of a whole second or more, so 1500 ms is split into 1 s
    // and 500000000 ns.
    timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // An interrupted sleep stores the remaining time in left, so the next round waits just for the
    // rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool plat_local_time(std::time_t when, std::tm* out) {
    return localtime_r(&when, out) != nullptr;
}

} // namespace kelvo
