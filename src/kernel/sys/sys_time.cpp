#include "kernel/cpu/cpu_detect.h"
#include "kernel/msg.h"
#include "kernel/process/vtimer.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_time.h"

#include <cmath>

namespace kelvo {

namespace {

enum timer_kind_t : uint32_t {
    TIMER_UNKNOWN = 0,
    TIMER_PIT = 1,
    TIMER_RTC = 2,
    TIMER_ACPI = 3,
    TIMER_TSC = 4,
    TIMER_HPET = 5,
};

const char* const timer_kind_names[] = {"unknown",         "PIT 8254", "RTC",
                                        "ACPI (PM Clock)", "TSC",      "HPET"};

constexpr double game_step_min_s = 0.001;
constexpr double game_step_max_s = 0.1;

uint64_t counter_frequency = 1;
uint64_t last_counter = 0;
// Counts x 1,000,000 left over by the last division: calls closer than a microsecond apart
// would otherwise each round their step down to 0 and the total would fall behind.
uint64_t delta_remainder = 0;
uint32_t timer_kind = TIMER_UNKNOWN;
// The thread is never bound to a processor (the GL driver's threads would inherit the
// binding); the report shows processor 0.
uint32_t timer_processor = 0;
uint64_t total_us = 0;

vtimer_t* real_timer = nullptr;
vtimer_t* game_timer = nullptr;

uint32_t timer_classify(uint64_t frequency, uint32_t cpu_mhz) {
    if (frequency == 1193182)
        return TIMER_PIT;
    if (frequency == 3579545)
        return TIMER_ACPI;
    if (cpu_mhz != 0 && std::fabs(double(frequency / 1000000) / cpu_mhz - 1.0) < 0.2)
        return TIMER_TSC;
    if (frequency > 9999999)
        return TIMER_HPET;
    return TIMER_UNKNOWN;
}

} // namespace

void timer_init() {
    counter_frequency = plat_time_frequency();
    if (counter_frequency == 0)
        counter_frequency = 1;
    timer_kind = timer_classify(counter_frequency, cpu_get_mhz());
    last_counter = 0;
    delta_remainder = 0;
    plat_time_counter(&last_counter);
}

uint64_t sys_timer_delta_us() {
    uint64_t counter;
    // A failed read is a step of 0 that keeps the last good value: taking the counter as 0
    // would turn the next good read into a jump of the whole counter.
    if (!plat_time_counter(&counter))
        return 0;
    uint64_t delta = counter - last_counter;
    last_counter = counter;
    // 128 bits: counts x 1,000,000 leaves 64 bits after a few hours at nanosecond counts.
    unsigned __int128 scaled = static_cast<unsigned __int128>(delta) * 1000000u + delta_remainder;
    delta_remainder = uint64_t(scaled % counter_frequency);
    return uint64_t(scaled / counter_frequency);
}

uint64_t sys_time_us() {
    total_us += sys_timer_delta_us();
    return total_us;
}

void timer_report() {
    msg_info("[sys] using QPC / %s timer (thread affinity: %u), frequency %uHz",
             timer_kind_names[timer_kind], timer_processor, uint32_t(counter_frequency));
}

void sys_timers_create() {
    delete real_timer;
    delete game_timer;
    real_timer = new vtimer_t;
    uint64_t now = sys_time_us();
    real_timer->previous_us = now;
    real_timer->current_us = now;
    game_timer = new vtimer_t;
}

void sys_timers_destroy() {
    delete real_timer;
    delete game_timer;
    real_timer = nullptr;
    game_timer = nullptr;
}

void sys_timers_tick() {
    if (!real_timer || !game_timer) {
        msg_error("[sys] sys not initialised!");
        return;
    }
    real_timer->update(sys_time_us());
    double step = real_timer->step_s;
    if (step < game_step_min_s)
        step = game_step_min_s;
    else if (step > game_step_max_s)
        step = game_step_max_s;
    game_timer->step_s = step;
    game_timer->total_s += step;
}

double sys_game_time() {
    return game_timer ? game_timer->total_s : 0.0;
}
double sys_game_dt() {
    return game_timer ? game_timer->step_s : 0.0;
}
double sys_real_dt() {
    return real_timer ? real_timer->step_s : 0.0;
}

} // namespace kelvo
