// Private to the platform services and their tests.
#pragma once

#include "kernel/cvar/cvar.h"
#include "platform/plat_os.h"

#include <cstdint>

namespace kelvo {

// The read-only cvar that describes the operating system (its default text).
extern cvar_t sys_info;

// Create (replacing any previous ones) and delete the real and game timers.
void sys_timers_create();
void sys_timers_destroy();

// The code of sys_os_code_t for a probed version.
uint32_t sys_os_code(const plat_os_version_t& version);
// Stores a probed version: code, numbers, the "sys_info" text, and its log line.
void sys_os_apply(const plat_os_version_t& version);

} // namespace kelvo
