/*
 * Starts and stops the game process and hands over from the loading screen to the controller. The
 * constructor plugs the game's services into the world, actor, mission, debriefing, map, vehicle
 * and camera code, and the destructor takes them out again. Between the two, game_start builds up
 * from mounts and settings through window, video, input, UI and sound to a first queued command,
 * and game_stop tears this down, with the mounts going last because settings are still saved
 * through them. A stop is only requested from outside; the system step notices the request and
 * carries it out.
 */
#include "management/game_proc.h"

#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/assert.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/module/hw_device.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_bindings.h"
#include "management/game_language.h"
#include "management/game_local.h"
#include "management/ctrl/game_ctrl.h"
#include "management/loading/loading.h"
#include "mission/debriefing.h"
#include "physics/physics_draw.h"
#include "platform/plat_library.h"
#include "platform/plat_window.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"
#include "sound/sound.h"
#include "ufs/ufs.h"
#include "ui/console/ui_console.h"
#include "ui/core/ui_manager.h"
#include "ui/markup/localize.h"
#include "units/unit_system.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {
namespace {

constexpr const char* GAME_VERSION = "1.5";
constexpr const char* GAME_REVISION = "26144";
// What the console shows and where its lines go.
constexpr ui::console_info_t GAME_CONSOLE_INFO{GAME_VERSION, GAME_REVISION, GAME_QUEUE_ID};
constexpr int32_t GAME_PRIORITY = -100;
constexpr uint32_t MAIN_WINDOW_ICON = 10;

// The mouse pointers the UI shows, by slot.
constexpr const char* POINTER_SCRIPTS[] = {
    "/ui/pointer.sii",
    "/system/ui/pointer/main.sii",
    "/material/editor/pointer/main.sii",
};

// Not an owning pointer: the constructor sets it and the destructor clears it, so game_proc_get
// answers null outside that span.
game_proc_t* the_game_proc = nullptr;

} // namespace

common_proc_t::common_proc_t() : vprocess_t(GAME_PRIORITY) {
    // The base constructor runs first, so game_proc_t's constructor replaces this name with its
    // own.
    set_name("[common_proc]");
}

// Runs after the derived destructor and covers a process destroyed without game_stop; after
// game_stop the mounts are already gone.
common_proc_t::~common_proc_t() {
    ufs_unmount_all();
}

namespace {

// Reads the file whole and runs it as a command script; a file that cannot be opened or read
// is logged (unless missing_quiet and the file is not there) and nothing runs.
void run_script_file(const char* path, bool missing_quiet) {
    // Only absence is quiet: a file that exists but cannot be opened still reaches the error
    // below.
    if (missing_quiet && !fs_file_exists(string(path)))
        return;
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file) {
        msg_error("Failed to open %s", path);
        return;
    }
    const uint64_t size = file->get_size();
    // The limit keeps size + 1 and the later cast to int64_t exact: 4294967295 bytes still pass,
    // 4294967296 are refused.
    if (size > UINT32_MAX) {
        msg_error("Failed to open %s. Too big! (%" PRIu64 ")", path, size);
        return;
    }
    // The nothrow form gives null instead of an exception, so a failed allocation shares the read
    // error's path, where delete[] of null does nothing. An empty file still gets a one-byte
    // buffer.
    char* text = new (std::nothrow) char[size + 1];
    if (!text || !file->read(text, size)) {
        msg_error("Failed to read %s", path);
        delete[] text;
        return;
    }
    // The file is released before the script runs, so no command in it executes while the file is
    // held open.
    file.reset();
    cmd_run_script(text, int64_t(size));
    delete[] text;
}

} // namespace

void common_proc_t::run_autoexec() {
    run_script_file("/autoexec.cfg", false);
}

void common_proc_t::run_config() {
    run_script_file("/home/config.cfg", true);
}

void common_proc_t::run_start_settings() {
    run_config();
    run_autoexec();
    apply_env_switches();
}

game_proc_t::game_proc_t() {
    K_ASSERT(!the_game_proc, "A game process exists already.");
    set_name("game");
    the_game_proc = this;
    world_set_services(game_world_services());
    actor_set_services(game_actor_services());
    mission_set_host(game_mission_host());
    debriefing_set_ops(debriefing_ops());
    debriefing_set_host(game_debriefing_host());
    ui_map_set_markers(&game_map_markers);
    vehicle_set_parts(actor_collision_parts());
    camera_set_stop_source(&game_stop_camera);
}

game_proc_t::~game_proc_t() {
    release_material_groups();
    cmd_queue_unregister(&command_queue);
    // Services are cleared only while they are still the game's own; a set that someone else
    // installed since then stays in place.
    if (world_get_services() == game_world_services())
        world_set_services(nullptr);
    if (actor_get_services() == game_actor_services())
        actor_set_services(nullptr);
    if (mission_get_host() == game_mission_host()) {
        // The cast is valid because the comparison above has just shown that the installed host is
        // the game's; it is released before it is detached.
        static_cast<game_mission_host_t*>(game_mission_host())->release();
        mission_set_host(nullptr);
    }
    if (debriefing_get_ops() == debriefing_ops())
        debriefing_set_ops(nullptr);
    if (debriefing_get_host() == game_debriefing_host())
        debriefing_set_host(nullptr);
    ui_map_set_markers(nullptr);
    if (vehicle_get_parts() == actor_collision_parts())
        vehicle_set_parts(nullptr);
    camera_set_stop_source(nullptr);
    the_game_proc = nullptr;
}

void game_stop_no_graphics(const char* caption) {
    const char* token = "@@sys_no_graphics@@";
    char text[GAME_HOME_PATH_SIZE] = {};
    // Copying at most 255 characters into the zeroed 256-byte buffer leaves a terminator however
    // long the localized text is.
    strncpy(text, localize(token), sizeof text - 1);
    // The text always reaches the log and standard error; the box is shown only where someone
    // can close it, so a run without a display or a test run never blocks here. The fatal
    // record names the condition by its token, whatever the language.
    msg_error("%s: %s", caption, text);
    plat_message_box_error(caption, text);
    K_FATAL(token);
}

game_proc_t* game_proc_get() {
    return the_game_proc;
}

void game_proc_t::raise_pause() {
    for (uint32_t& counter : pause)
        ++counter;
}

// Counters of 0, 1 and 2 become 0, 0 and 1.
void game_proc_t::lower_pause() {
    for (uint32_t& counter : pause)
        if (counter > 0)
            --counter;
}

void game_proc_t::system() {
    if (stop_state == VPROCESS_STOP_REQUESTED)
        game_stop();
}

bool game_proc_t::game_start() {
    // Mounting comes first because the start settings are read from "/home/config.cfg" and
    // "/autoexec.cfg".
    setup_ufs();
    // The queue is registered before the start scripts run, so a game command they post is already
    // on it when post_start_command looks.
    cmd_queue_register(&command_queue, GAME_QUEUE_ID);
    msg_info("Ombila init ver.%s (rev. %s)", GAME_VERSION, GAME_REVISION);
    run_start_settings();

    game_choose_language();
    strncpy(window_title, localize("@@game_name@@"), sizeof window_title - 1);
    // The global render parameter packets; they start the line renderer, through which
    // physics debug drawing draws.
    rpp_create();
    physics_set_draw_table(physics_render_draw_table());
    oswindow_create_main(window_title, "ombila.exe", MAIN_WINDOW_ICON);
    gfx_start_devices();
    load_reflection_textures();
    // The description is read from the cvars only now, after the saved settings, the start-up
    // script and the command line have had their say.
    if (!open_video_mode(video_mode_desc_from_cvars(), true))
        game_stop_no_graphics(window_title);
    gfx_set_rendering_enabled(true);
    // The casts avoid integer division: 640 by 480 gives about 1.33, not 1.
    aspect = float(video_mode.width) / float(video_mode.height);

    oswindow_activate_main();
    inp_start_process();
    ui::init();
    snd_start();
    game_reload_texts();
    inp_init_devices(game_impulse_names);
    snd_set_distance_factor(1.0f);
    snd_set_default_distance_range(10.0f, 100.0f);
    install_game_bindings();
    load_material_groups();
    ui::console_info = &GAME_CONSOLE_INFO;
    ui::console_create(console);
    // The array index is the slot number, 0 to 2; game_stop removes the same slots, so both loops
    // must run over the same table.
    if (ui::process_t* ui_manager = ui::manager())
        for (uint32_t slot = 0; slot < sizeof POINTER_SCRIPTS / sizeof POINTER_SCRIPTS[0]; ++slot)
            ui_manager->p_insert(POINTER_SCRIPTS[slot], slot);
    apply_game_bindings();
    inp_set_active(true);
    post_start_command();
    return true;
}

// Looks through the queued lines without taking them off, and judges each by its first word only.
bool game_proc_t::game_command_waiting() {
    for (auto* l = command_queue.lines.first(); l != command_queue.lines.end(); l = l->next) {
        const char* line = command_queue.lines.value(l).c_str();
        while (*line == ' ' || *line == '\t')
            ++line;
        // The word ends at a blank, tab, semicolon or quote. "  map city" gives length 3 and
        // matches; "mapper" gives 6 and does not, since the lengths must agree before the
        // characters are compared.
        size_t length = strcspn(line, " \t;\"");
        for (const char* command : {"map", "preview", "edit"})
            if (length == strlen(command) && strncmp(line, command, length) == 0)
                return true;
    }
    return false;
}

void game_proc_t::post_start_command() {
    if (game_command_waiting())
        return;
    const cvar_t* start = cvar_find("g_start");
    const char* line = start ? start->get_string() : "";
    // A missing, null or empty "g_start" falls back to "exit". The line is only posted here; it
    // runs when the frame step pumps the queue.
    cmd_post(line && *line ? line : "exit", GAME_QUEUE_ID);
}

void game_proc_t::game_stop() {
    release_music();
    loading_window.reset();
    // The console's command line writes its history while the home folder is mounted.
    console.reset();
    // Units whose destruction was deferred are destroyed here, while the UI, video and sound are
    // still up.
    unit_flush_deferred_destroy();
    ui::console_info = nullptr;
    if (ui::process_t* ui_manager = ui::manager())
        for (uint32_t slot = 0; slot < sizeof POINTER_SCRIPTS / sizeof POINTER_SCRIPTS[0]; ++slot)
            ui_manager->p_remove(slot);
    cmd_queue_unregister(&command_queue);
    controller.reset();
    // The second flush catches units whose destruction was deferred while the controller was going
    // down, before the devices close.
    unit_flush_deferred_destroy();
    world_units.clear();
    // Must come before ufs_unmount_all, as the path lies in the mounted home folder.
    cvars_save("/home/config.cfg");
    close_video();
    snd_release_device();
    hw_shutdown_render_devices();
    snd_release_all_devices();
    release_material_groups();
    release_game_bindings();
    // The GL driver goes with the display; its memory stays reachable for a leak check at exit.
    plat_library_pin_loaded();
    oswindow_shutdown();
    // Physics drawing goes through the line renderer that rpp_create started, so its table is
    // detached before rpp_destroy.
    physics_set_draw_table(nullptr);
    rpp_destroy();
    ufs_unmount_all();
}

void game_proc_t::show_loading_screen(int32_t variant) {
    // Releasing first means the old window is gone before the new one is made; the assignment
    // alone would let both exist for a moment.
    loading_window.reset();
    loading_window = create_loading_screen(variant);
}

bool game_proc_t::loading_screen_ready() const {
    const loading_u* handler =
        loading_handler(static_cast<ui::window_u*>(loading_window.get()));
    // Having no handler counts as ready, so a game without a loading screen never holds up a
    // controller change.
    return !handler || handler->state != LOADING_SLIDING_IN;
}

void game_proc_t::loading_ended() {
    loading_u* handler = loading_handler(static_cast<ui::window_u*>(loading_window.get()));
    // With a live loading window the controller is not told anything yet; the calls at the end are
    // for the case without one.
    if (handler && handler->is_alive() && handler->window()) {
        handler->show_press_any_key();
        // The one sign outside the window that a key is now taken.
        if (handler->state == LOADING_WAITING_FOR_KEY)
            msg_info("[game] The drive has loaded; the loading screen waits for a key.");
        return;
    }
    if (!controller)
        return;
    // Modes 0 and 1 lead to the menu; every other mode, such as GAME_MODE_DRIVE (3), goes to
    // end_loading.
    if (game_mode == GAME_MODE_MENUS || game_mode == GAME_MODE_STARTUP)
        controller->show_menu();
    else
        controller->end_loading();
}

} // namespace kelvo
