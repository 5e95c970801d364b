// Identification of the processor: vendor, model name, clock and the feature set (the
// CPU_FEATURE_ bits of kernel/cpu/cpu.h) that picks the processor-specific routines. Until
// `cpu_detect` runs (it is skipped with "-nocpu") the feature set is the FPU alone (0x2), the
// vendor empty, the name "unknown" and the clock 1100 MHz.
#pragma once

#include "kernel/cpu/cpu.h"

#include <cstdint>

namespace kelvo {

// Identifies the processor, stores vendor, name, clock and features, sets flush-to-zero when
// SSE is accepted, and returns the feature set. The clock comes from the registry, else it is
// measured against the time-stamp counter.
uint32_t cpu_detect();
uint32_t cpu_get_features();
const char* cpu_get_name();
const char* cpu_get_vendor();
uint32_t cpu_get_mhz();

// Logs "[cpu] <vendor> [<name>] at ~<clock>MHz." and the list of features in use.
void cpu_report();

// Milliseconds since start, a value of `cpu_ticks_now`, at the stored clock.
float cpu_ticks_elapsed_ms(uint64_t start);

} // namespace kelvo
