#include "kernel/startup/startup.h"

#include "kernel/assert.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_detect.h"
#include "kernel/crash/crash.h"
#include "kernel/cvar/cvar.h"
#include "kernel/log.h"
#include "kernel/mm/m_server.h"
#include "kernel/module/dl_library.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/startup/cmdline.h"
#include "kernel/startup/render_steps.h"
#include "kernel/startup/startup_input.h"
#include "kernel/startup/startup_sound.h"
#include "kernel/sys/sys.h"
#include "platform/plat_process.h"
#include "ufs/ufs.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_system.h"

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t FOLDER_SIZE = 256;

app_init_callback_t app_init = nullptr;
app_shutdown_callback_t app_shutdown = nullptr;

char saved_folder[FOLDER_SIZE];
char exe_folder[FOLDER_SIZE];

// "-log": no file without it; "-log" alone "kelvo3d.log"; "-log file" that file; "-log file
// limit" with the limit in bytes in any C base (0 = no limit).
void open_log_from_cmdline() {
    const char* file_name = "";
    uint32_t limit = 0;
    if (cmdline_find("-log", 0) >= 0) {
        const int32_t count = cmdline_param_count();
        file_name = count >= 2 ? cmdline_param(1) : "kelvo3d.log";
        if (count >= 3)
            limit = static_cast<uint32_t>(strtoul(cmdline_param(2), nullptr, 0));
    }
    log_open(file_name, limit);
}

// The executable's folder becomes the current folder: every relative path of the program
// (log, crash log, configuration, data) is relative to it. A failure is ignored.
void enter_executable_folder() {
    char path[FOLDER_SIZE] = {};
    if (!plat_exe_path(path, sizeof path)) {
        const char* arg0 = cmdline_arg(0);
        strncpy(path, arg0 ? arg0 : "", sizeof path - 1);
    }
    char* slash = strrchr(path, '/');
    if (slash && slash != path)
        *slash = 0;
    else if (slash)
        slash[1] = 0;
    memcpy(exe_folder, path, sizeof exe_folder);
    plat_set_cwd(exe_folder);
}

} // namespace

void set_application_callbacks(app_init_callback_t init, app_shutdown_callback_t shutdown) {
    K_ASSERT(!app_init, "Application init callback aready set!");
    app_init = init;
    K_ASSERT(!app_shutdown, "Application shutdown callback aready set!");
    app_shutdown = shutdown;
}

void core_init(bool detect_cpu) {
    const uint32_t features = detect_cpu ? cpu_detect() : cpu_get_features();
    cpu_select_routines(features);
    dl_resolve_imports();
    timer_init();
    msg_stdout_open();
    unit_resource_tie_install_default();
    fs_create_devices();
}

void core_shutdown() {
    fs_destroy_devices();
    unit_resource_tie_delete();
    msg_stdout_close();
    dl_library_cache_clear();
}

int engine_main() {
    open_log_from_cmdline();
    sys_os_init();
    apply_env_switches();
    render_core_setup();
    vprocess_pool_init();
    // Units whose last reference went during a tick are deleted at the end of that tick.
    vprocess_set_tick_flush(&unit_flush_deferred_destroy);
    cpu_report();
    timer_report();
    sys_init();
    cmd_register_kernel_commands();
    apply_lenv_switches();
    memory_server_start();
    render_module_start();
    inp_start();
    gfx_init();
    snd_init();
    // A failed module load or game start still runs the loop, so that every process gets its
    // stop steps.
    if (app_init && !app_init())
        vprocess_stop_all();
    vprocess_run();

    if (app_shutdown)
        app_shutdown();
    snd_shutdown();
    gfx_done();
    sys_shutdown();
    render_core_shutdown();
    msg_info("[sys] process shutdown");
    cvars_free_dynamic();
    log_close();
    return 0;
}

int engine_run(int32_t count, const char* const* args) {
    plat_get_cwd(saved_folder, sizeof saved_folder);
    crash_handler_install();
    crash_handler_set_path("kelvo3d.crash");
    cmdline_set(count, args);
    enter_executable_folder();
    core_init(cmdline_find("-nocpu", 0) < 0);
    const int result = engine_main();
    core_shutdown();
    plat_set_cwd(saved_folder);
    crash_handler_restore();
    return result;
}

} // namespace kelvo
