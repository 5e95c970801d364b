/*
 * Brings up the timers, the "sys_info" cvar and the idle process, and takes the first two down
 * again.
 */
#include "kernel/sys/sys.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys_local.h"

namespace kelvo {

void sys_init() {
    sys_timers_create();
    cvar_register(&sys_info, false);
    sys_idle_start();
}

void sys_shutdown() {
    sys_timers_destroy();
    cvar_unregister(&sys_info);
}

} // namespace kelvo
