// Platform services of the kernel: the high-resolution time base, the real and game timers,
// the operating-system probe behind the read-only cvar "sys_info", the memory status and a
// read-only front end to the registry table of the platform layer.
//
// The time base counts microseconds from the platform's monotonic counter; the thread is never
// bound to a processor. The real timer follows that count; the game timer advances by the real
// step clamped to [0.001, 0.1] seconds, so a stall never produces a huge game step. Both
// timers exist between `sys_init` and `sys_shutdown`; `sys_timers_tick` runs first in every
// scheduler tick.
#pragma once

#include <cstdint>

namespace kelvo {

// Reads the counter frequency, classifies the timer kind and takes the first counter value.
void timer_init();
// Microseconds since the previous call (a failed counter read counts as 0).
uint64_t sys_timer_delta_us();
// The running microsecond total, advanced by `sys_timer_delta_us`.
uint64_t sys_time_us();
// Logs the timer kind, the processor index and the counter frequency.
void timer_report();

// Creates the real and game timers, registers "sys_info" and the idle process "init".
void sys_init();
// Deletes both timers.
void sys_shutdown();
// Advances the real timer to `sys_time_us` and the game timer by the clamped step. Logs
// "[sys] sys not initialised!" and changes nothing while the timers are missing.
void sys_timers_tick();
// Game timer total and step, real timer step, in seconds.
double sys_game_time();
double sys_game_dt();
double sys_real_dt();

// Operating-system codes reported by `sys_get_os_version`.
enum sys_os_code_t : uint32_t {
    SYS_OS_UNKNOWN = 0,
    SYS_OS_LINUX = 1,
    SYS_OS_WINDOWS_95 = 2,
    SYS_OS_WINDOWS_98 = 3,
    SYS_OS_WINDOWS_ME = 4,
    SYS_OS_WINDOWS_NT = 5,
    SYS_OS_WINDOWS_2000 = 6,
    SYS_OS_WINDOWS_XP = 7,
    SYS_OS_WINDOWS_XP_X64 = 8,
    SYS_OS_WINDOWS_SERVER_2003 = 9,
    SYS_OS_WINDOWS_VISTA = 10,
    SYS_OS_WINDOWS_SERVER_2008 = 11,
    SYS_OS_WINDOWS_7 = 12,
    SYS_OS_WINDOWS_SERVER_2008_R2 = 13,
};

// Resets the code to unknown and the version to 666.666, then `sys_detect_version`.
void sys_os_init();
// Probes the operating system, writes its description into the default text of "sys_info"
// and logs it together with the DirectX version of the registry. A failed probe logs
// "[sys] Can't get system version." and keeps the previous values.
void sys_detect_version();
// Each output may be null.
void sys_get_os_version(uint32_t* code, uint32_t* major, uint32_t* minor);

// Bytes; a figure the system does not give is 64 MiB.
struct sys_memory_status_t {
    uint64_t total_physical;
    uint64_t available_physical;
    uint64_t total_virtual;
    uint64_t available_virtual;
};
void sys_get_memory_status(sys_memory_status_t* status);

// Registry reads. A value path is "ROOT\sub\key\value name", ROOT one of HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS. The reads log every failure under
// "[reg]" as errors; `reg_value_exists` opens the key silently.
bool reg_value_exists(const char* value_path);
// Copies a string value into out (size bytes, cut and terminated).
bool reg_read_string(const char* value_path, char* out, uint32_t size);
bool reg_read_u32(const char* value_path, uint32_t* out);

} // namespace kelvo
