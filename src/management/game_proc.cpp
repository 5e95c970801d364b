#include "management/game_proc.h"

#include "kernel/assert.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow.h"
#include "management/game_local.h"
#include "platform/plat_window.h"
#include "ufs/ufs.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {
namespace {

constexpr const char* GAME_VERSION = "1.5";
constexpr const char* GAME_REVISION = "26144";
constexpr int32_t GAME_PRIORITY = -100;
constexpr uint32_t MAIN_WINDOW_ICON = 10;

game_proc_t* the_game_proc = nullptr;

} // namespace

common_proc_t::common_proc_t() : vprocess_t(GAME_PRIORITY) {
    set_name("[common_proc]");
}

common_proc_t::~common_proc_t() {
    ufs_unmount_all();
}

void common_proc_t::run_autoexec() {
    const char* path = "/autoexec.cfg";
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file) {
        msg_error("Failed to open /autoexec.cfg");
        return;
    }
    const uint64_t size = file->get_size();
    if (size > UINT32_MAX) {
        msg_error("Failed to open /autoexec.cfg. Too big! (%" PRIu64 ")", size);
        return;
    }
    char* text = new (std::nothrow) char[size + 1];
    if (!text || !file->read(text, size)) {
        msg_error("Failed to read /autoexec.cfg");
        delete[] text;
        return;
    }
    file.reset();
    cmd_run_script(text, int64_t(size));
    delete[] text;
}

game_proc_t::game_proc_t() {
    K_ASSERT(!the_game_proc, "A game process exists already.");
    set_name("game");
    the_game_proc = this;
}

game_proc_t::~game_proc_t() {
    cmd_queue_unregister(&command_queue);
    the_game_proc = nullptr;
}

void game_stop_no_graphics(const char* caption) {
    const char* text = "@@sys_no_graphics@@";
    // The text always reaches the log and standard error; the box is shown only where someone
    // can close it, so a run without a display or a test run never blocks here.
    msg_error("%s: %s", caption, text);
    plat_message_box_error(caption, text);
    K_FATAL(text);
}

game_proc_t* game_proc_get() {
    return the_game_proc;
}

void game_proc_t::handler() {
    if (command_queue.id == GAME_QUEUE_ID)
        cmd_queue_pump(GAME_QUEUE_ID);
}

void game_proc_t::system() {
    if (stop_state == VPROCESS_STOP_REQUESTED)
        game_stop();
}

bool game_proc_t::game_start() {
    setup_ufs();
    cmd_queue_register(&command_queue, GAME_QUEUE_ID);
    msg_info("Ombila init ver.%s (rev. %s)", GAME_VERSION, GAME_REVISION);
    run_autoexec();

    strncpy(window_title, "@@game_name@@", sizeof window_title - 1);
    oswindow_create_main(window_title, "ombila.exe", MAIN_WINDOW_ICON);

    // No render driver exists to open a video mode with.
    game_stop_no_graphics(window_title);
}

void game_proc_t::game_stop() {
    cmd_queue_unregister(&command_queue);
    cvars_save("/home/config.cfg");
    oswindow_shutdown();
    ufs_unmount_all();
}

} // namespace kelvo
