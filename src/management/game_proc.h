// The game process: the one scheduler process that owns the running game.
//
// The game module's start creates it (priority -100), registers it with the scheduler and runs
// `game_start`; from then on the scheduler owns and finally deletes it. `common_proc_t` is the
// engine's common base of a game process (the virtual file system's standard mounts, the home
// and temp folders, the autoexec script); `game_proc_t` is the game built on it.
//
// Mounts: the process keeps every device it mounts. The 20 standard slots hold one device each
// (mounting into a taken slot unmounts and deletes the device held before); the extra mounts
// (the local "translation" folder) are kept in their own array. Everything is unmounted and
// deleted at the end of the game's shut-down, or by the destructor at the latest.
//
// Video: the common base owns the open video mode (driver, device, context, the render window
// and a 1 x 1 placeholder window); the game layer adds the static and dynamic reflection
// textures, the main viewport, the render path and the aspect. The frame step draws one frame
// per tick while rendering is enabled (game_frame.cpp).
//
// The game's console commands run on command queue 1, which only the game process's frame
// step pumps. The process stops through "quit": every process is asked to stop, and the game
// process runs `game_stop` from its `system` step.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/cmd/cmd.h"
#include "kernel/mm/c_item.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/process/process.h"
#include "render/front/r_viewport.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <memory>

namespace kelvo {

class fs_device_t;
struct oswindow_t;
struct r_context_base_t;
struct cvar_t;
struct r_device_t;
struct r_drawable_t;
struct r_driver_t;
class sound_u;
namespace ui {
class window_u;
}

inline constexpr int32_t GAME_QUEUE_ID = 1;
inline constexpr uint32_t UFS_STANDARD_SLOTS = 20;
inline constexpr uint32_t GAME_HOME_PATH_SIZE = 256;
// The temporary folder path, terminator included.
inline constexpr uint32_t GAME_TEMP_PATH_SIZE = 325;

// One mount of the virtual file system.
struct ufs_mount_record_t {
    uint32_t slot;           // standard slot that keeps the device
    bool create_folder;      // make the source folder on the host before mounting
    uint32_t device_type;    // FS_TYPE_*
    const char* source;      // native path, relative to the executable's folder unless absolute
    const char* mount_point; // "" is the root
    bool device_flag;        // host folders: read-only
    int32_t priority;        // higher wins
};

inline constexpr uint32_t VIDEO_NAME_SIZE = 128;

// A video mode as the game asks for it; copied whole.
struct video_mode_desc_t {
    char driver[VIDEO_NAME_SIZE] = {};
    char device[VIDEO_NAME_SIZE] = {};
    bool fullscreen = false;
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t bits_per_pixel = 16;
    uint32_t refresh_hz = 60;
    uint32_t multisample = 0;
};

// A description from its texts: the names are copied (cut at 127 characters); the mode text is
// split at 'x' and its first four pieces, read as unsigned numbers of any C base, replace
// width, height, bits per pixel and refresh rate in that order (missing pieces keep 640, 480,
// 16 and 60); the multisample count is read the same way, 0 when msaa is null.
video_mode_desc_t video_mode_desc_make(const char* driver, const char* device, const char* mode,
                                       bool fullscreen, const char* msaa);
// From "r_driver", "r_device", "r_mode", "r_fullscreen" (full screen unless its first
// character is '0') and "r_msaa".
video_mode_desc_t video_mode_desc_from_cvars();

// The levels of "g_quality": the player's own detail settings, then the presets low, medium
// and high (0 ... GAME_QUALITY_HIGH).
inline constexpr int32_t GAME_QUALITY_USER = -1, GAME_QUALITY_HIGH = 2;
// The check of "g_quality"'s new text: a whole number (read as cvar_t::get_int reads it) of
// GAME_QUALITY_USER ... GAME_QUALITY_HIGH. Anything else is refused with an error.
bool game_quality_accepts(cvar_t* cvar, const char* text);

// The render driver the game opens for a name: the first whose table name equals it, case
// ignored; null when none does (or the name is null).
r_driver_t* game_find_render_driver(const char* name);
// The driver's device the game opens for a name: the first whose name equals it, case ignored,
// else the driver's first device; null when the driver is null or has no device.
r_device_t* game_find_render_device(const r_driver_t* driver, const char* name);

// The render path for a device: "r_path" when it is one of 1, 3, 5, 6, 8, 10, 12, 14, 21, 22
// (else 3); when the device does not offer it, 3 when it offers 3, else 1. 0 without a device.
uint32_t game_choose_render_path(const r_device_t* device);

// The game's frame pause counters (game_proc_t::pause).
enum game_pause_t : uint32_t {
    GAME_PAUSE_PAGING = 0,
    GAME_PAUSE_UPDATE = 1,
    GAME_PAUSE_FRAME = 2,
    GAME_PAUSE_COUNT = 3,
};

// Game modes kept by the game process.
enum game_mode_t : int32_t {
    GAME_MODE_STARTUP = 0,
    GAME_MODE_MENUS = 1,
    GAME_MODE_EDITOR = 2,
    GAME_MODE_DRIVE = 3,
    GAME_MODE_PREVIEW = 4,
    GAME_MODE_LEAVE_MISSION = 5,
};

// What the game process asks of its current controller (game, menu or editor). The
// controllers come with the world model, which derives them from its world controller; until
// then the game runs without one.
struct game_controller_t {
    virtual ~game_controller_t() = default;
    // Every frame.
    virtual void update_always() = 0;
    // While rendering is enabled and the frame pause counter is 0.
    virtual void update() = 0;
    // Before the frame's clear: the reflection cube faces.
    virtual void prerender() = 0;
    // Inside the game viewport: queues the protos, which the frame then flushes.
    virtual void render() = 0;
    // Asks the controller to finish its pending work soon.
    virtual void release_request() {}
    // Work still pending; 0 when the controller may go.
    virtual uint32_t pending_work() const { return 0; }
    // The player's HUD window, which "screenshot" hides for its picture; null when none.
    virtual ui::window_u* hud_window() { return nullptr; }
    // The loading screen has slid out towards a drive: the drive begins.
    virtual void end_loading() {}
    // The loading screen has faded out towards the menus: the menu shows.
    virtual void show_menu() {}
};

struct common_proc_t : vprocess_t {
    common_proc_t();
    ~common_proc_t() override;

    // Copies the description and the window kind flag, opens the mode (see game_video.cpp for
    // every fall-back and its message) and creates the placeholder window. False, with the
    // mode left closed, when no mode can be opened.
    virtual bool open_video_mode(const video_mode_desc_t& desc, bool front_window);
    // Releases context, window and device.
    virtual void close_video();
    // Copies the description and opens it with the stored window kind flag.
    virtual bool switch_video_mode(const video_mode_desc_t& desc);
    // The base close.
    virtual void release_video_resources();
    // The application's active state changed: restores a released mode and input on
    // activation, gives up a full-screen mode on deactivation, suspends / resumes sound,
    // enables rendering exactly while the mode is held and drives the idle process. False
    // when a released mode cannot be restored.
    virtual bool activate(bool active);

    // The opening steps without the placeholder window; false leaves nothing open.
    bool open_mode();
    // The closing steps; nothing when no device is open.
    void close_mode();
    // Gives the open mode up while the game is inactive: hides the render window and releases
    // the video resources while the window service ignores the window changes this makes.
    void give_up_mode();
    // Every sample count whose bit is set in the open device's multisample mask, largest first;
    // the single value 0 without a device.
    bool get_msaa_modes(array_dyn_t<uint32_t>& out) const;

    // Logs the home folder and mounts it at "/home" (slot 10, folder made first, writable,
    // priority 650); the crash log then goes to "<home>/game.crash". False, with
    // "[ufs] Home directory mount failed!", when the mount fails.
    virtual bool mount_home();

    // Makes the folder when the record asks for it ("[ufs] Unable to create directory '%s'."
    // when that fails), mounts the record's device and keeps it in the record's slot.
    bool ufs_mount_record(const ufs_mount_record_t& record);
    // Mounts every entry of a set in order. A required entry that fails logs
    // "[ufs] Unable to mount required device! (%s)" and fails the set at once; a failed
    // optional entry is skipped. Set 0 is the game's: "../../base.krv" at the root and, when
    // it exists, the host folder "../../base" above it (read-only).
    bool ufs_mount_set(uint32_t set);
    // Mounts the game's read-only view of the base folder unless it is mounted: the editor's
    // first save makes the folder while the game runs. True when it is mounted.
    bool mount_base_folder();
    // Makes a new folder of the run's own (mode 0700) inside the temporary folder and mounts
    // it at "/temp" (slot 9, writable, priority 1); what slot 9 held before is unmounted first.
    // False, with nothing mounted or left, on failure. The folder lives as long as its mount:
    // emptying slot 9 in any way removes it.
    bool ufs_mount_temp();
    // Empties slot 9: with the run's own folder mounted there, the folder is removed with the
    // regular files directly inside it (links are never followed; anything else left keeps
    // the folder, with a warning).
    void ufs_unmount_temp();
    // Unmounts and deletes the device of a slot; the slot becomes empty.
    void ufs_unmount_device(uint32_t slot);
    // Unmounts and deletes the extra devices, then every standard slot.
    void ufs_unmount_all();

    // Runs "/autoexec.cfg" as a command script; a missing or unreadable file is logged and
    // the game goes on.
    void run_autoexec();
    // The settings the game saved: runs "/home/config.cfg" as a command script when it exists
    // (a fresh home has none); an unreadable one is logged and the game goes on.
    void run_config();
    // The start's settings in their order of precedence: the saved settings, the start-up
    // script, then the command line's "-env" settings once more, so that those win.
    void run_start_settings();

    // The user's home folder for the game ("<documents>/Ombila"), empty until determined.
    char home_path[GAME_HOME_PATH_SIZE] = {};
    // The run's own temporary folder while slot 9 holds its mount, else empty: the temporary
    // folder plus "/Ombila-" and six characters.
    char temp_folder[GAME_TEMP_PATH_SIZE + 16] = {};
    fs_device_t* standard_mounts[UFS_STANDARD_SLOTS] = {};
    array_dyn_t<auto_ptr_t<fs_device_t>> extra_mounts;

    // The open video mode; all null while none is open.
    r_driver_t* driver = nullptr;
    r_device_t* device = nullptr;
    r_context_base_t* context = nullptr;
    oswindow_t* render_window = nullptr;
    video_mode_desc_t video_mode;
    uint32_t render_path = 0;
    bool app_active = true;
    // The render window's kind: 2 while set, 3 while clear.
    bool front_window = true;
    // Set while a full-screen game is inactive and has given its mode up.
    bool video_released = false;
    oswindow_t* placeholder_window = nullptr;
};

// The three reflections: static texture, dynamic cube map.
enum game_reflection_t : uint32_t {
    GAME_REFLECTION_VEHICLE = 0,
    GAME_REFLECTION_GENERIC = 1,
    GAME_REFLECTION_WATER = 2,
    GAME_REFLECTION_COUNT = 3,
};

struct game_cube_map_t {
    c_item_ptr_t texture;
    r_drawable_t* drawable = nullptr;
};

struct game_proc_t : common_proc_t {
    // Names itself "game" and becomes the global game process; a second one is a fatal
    // assertion.
    game_proc_t();
    ~game_proc_t() override;

    // The frame step: music fade, controller, frame, activation, command queue 1, Alt+F4, sound.
    void handler() override;
    // Runs `game_stop` when the process has been asked to stop.
    void system() override;

    // Base open; the reflection cube maps, the main viewport, the render path and the effect
    // manager activated with it.
    bool open_video_mode(const video_mode_desc_t& desc, bool front_window) override;
    // Releases the reflection textures and cube maps, deactivates the effect manager,
    // destroys the placeholder window, then the base close.
    void close_video() override;
    // Opens the mode; cube maps, aspect, static reflection textures again, main viewport,
    // render path, reflections by "g_reflection"; the answer of the input's resume.
    bool switch_video_mode(const video_mode_desc_t& desc) override;
    // Suspends input, releases the reflections, deactivates the effect manager, base close.
    void release_video_resources() override;

    // The start-up: file system, command queue 1, autoexec, main window, render devices,
    // static reflection textures, the video mode, aspect, input, sound, the material collision
    // groups, then the world definitions. Without a video mode the program stops with the
    // no-graphics message box.
    bool game_start();
    // The start's last step: the menus ("exit"), or the command line of "g_start" when it is
    // set; nothing when a start-up script already posted a game command.
    void post_start_command();
    // A "map", "preview" or "edit" command waits on the game's command queue.
    bool game_command_waiting();
    // The shut-down: releases the music and the controller, saves the archived cvars to
    // "/home/config.cfg", releases the world definitions, closes the video mode, shuts the devices
    // down, releases the substance table and the collision groups, shuts the windows down and
    // unmounts every device.
    void game_stop();

    // Takes the game's reference on the substance table ("/material/material.db") and reads
    // the material collision groups: for each named substance, in slot order, the integer
    // "col_group" of the object "material" of "/def/material/<name>.def" becomes the next
    // entry of the group array, and the substance's collision-group reference points at it.
    // A substance without that file or object gets no entry; a name that is not a plain file
    // name (it holds '/' or '\\', or the path does not fit) is logged and gets none either.
    // Called again, it replaces what it read before.
    void load_material_groups();
    // Clears the substances' collision-group references, drops the game's reference on the
    // substance table and frees the group array. Nothing when nothing is held.
    void release_material_groups();

    // One frame while rendering is enabled: captures and present of the previous frame,
    // statistics, the scene with its clears and the controller's passes.
    void render_frame();
    // The "g_fps" and "g_texture_usage_stats" lines, then the counters are reset.
    void print_frame_statistics();

    // Loads the three static reflection textures, each with its alias removed.
    void load_reflection_textures();
    // Creates the dynamic cube maps when the context can have them.
    void create_cube_maps();
    // Drops the static textures and the cube maps.
    void release_reflections();
    // The aliases of the static textures: the cube maps (off false) or none (off true).
    void switch_reflections(bool off);
    // Chooses the render path and activates the effect manager with it.
    void activate_render_path();

    // Viewports of the current drawable: the game view (bottom and top inset by 11% of the
    // height, rounded), and the whole drawable; near 1, far 1200, 70 degrees.
    void setup_game_viewport(viewport_t& out) const;
    void setup_full_viewport(viewport_t& out) const;
    void set_viewport_near(float distance);

    // Determines the home folder, mounts set 0 and reads "/symlinks.txt", mounts the home
    // folder, makes "/home/save" and mounts a local "translation" folder at "/script". Every
    // failure except the last two is fatal.
    void setup_ufs();

    // Releases the loading window and makes a new one of the variant (1 towards a drive, 2
    // towards the menus); without "/ui/loading.sii" the game goes on without one.
    void show_loading_screen(int32_t variant);
    // True unless a loading screen is still sliding in: the controller changes wait for it.
    bool loading_screen_ready() const;
    // The new controller has loaded: the loading screen shows its prompt (or fades out). Without
    // a loading screen the drive begins at once, as no key press can end it.
    void loading_ended();

    // The current map path: name when it starts with '/' (its extension replaced by ".mbd"),
    // "" for an empty name, else "/map/" + name + ".mbd"; the mission name as given.
    void set_map_and_mission(const char* map, const char* mission);
    // The game's music, one at a time: "/sound/music/intro_music.ogg" (intro) or
    // "/sound/music/menu_music.ogg", looped, streamed, in every sound group and requested at
    // once; nothing while music is held.
    void start_music(bool intro);
    // Music that is playing starts its fade (step_music_fade); asked again once the fade has
    // counted, the music stops at once (release_music).
    void fade_out_music();
    // The frame's part of a running fade: the volume max(0, 1 - t / 3) after t seconds; at 3 s
    // the music is stopped and released.
    void step_music_fade(float dt);
    // Stops and releases the music and ends its fade.
    void release_music();
    owner_ptr_t<sound_u> music;
    bool music_fading = false;
    float music_fade_time = 0.0f;
    // Game mode 5 and "exit <mission>" posted; the menu music starts unless music is held.
    void exit_with_mission(const char* mission);
    // Game mode 1 and "map <map_name> <mission>" posted for a live mission unit; otherwise
    // "Unable to load mission unit from %s".
    void replay_mission(const char* mission);

    // Console commands (handlers of the game's command table).
    int32_t cmd_map(cmd_call_t* call);
    int32_t cmd_preview(cmd_call_t* call);
    int32_t cmd_exit(cmd_call_t* call);
    // The map editor's controller ("edit_ctrl", by its type name: the editor registers it)
    // becomes current in game mode 2, on the map of its single argument, else on none.
    int32_t cmd_edit(cmd_call_t* call);
    // The common waits of a controller change, from stage: the loading screen (stage 3), the
    // release request and the old controller's pending work (stage 1), its destruction and the
    // old world (stage 2). CMD_DONE once all are passed, else the stage to call again at.
    int32_t change_controller(int32_t stage);
    int32_t cmd_quit(cmd_call_t* call);
    int32_t cmd_pause(cmd_call_t* call);
    int32_t cmd_screenshot(cmd_call_t* call);
    int32_t cmd_g_mode(cmd_call_t* call);
    int32_t cmd_g_msaa(cmd_call_t* call);
    int32_t cmd_g_path(cmd_call_t* call);
    int32_t cmd_g_ui_recache(cmd_call_t* call);
    // Releases the current video resources and switches to desc; on failure logs failure_text
    // and switches back, and when that fails too stops with the no-graphics message box. While
    // the mode is given up the mode reached is given up again: reactivation opens it.
    bool switch_or_restore(const video_mode_desc_t& desc, const char* failure_text);

    cmd_queue_t command_queue;
    float aspect = 1.0f;
    c_item_ptr_t reflection_textures[GAME_REFLECTION_COUNT];
    game_cube_map_t cube_maps[GAME_REFLECTION_COUNT];
    viewport_t main_viewport;
    int32_t game_mode = GAME_MODE_STARTUP;
    auto_ptr_t<game_controller_t> controller;
    uint32_t pause[GAME_PAUSE_COUNT] = {};
    // Each of the three pause counters up by one.
    void raise_pause();
    // Each of the three pause counters down by one; a counter at 0 stays 0, so an unbalanced
    // lowering never wraps into a pause without end.
    void lower_pause();
    char window_title[GAME_HOME_PATH_SIZE] = {};
    // The material collision groups, one entry per substance that has one; the substance
    // table's slots point into it.
    std::unique_ptr<int32_t[]> collision_groups;
    uint32_t collision_group_count = 0;
    // Whether the game holds its reference on the substance table.
    bool holds_substances = false;
    // The console window (when "g_console" is set), kept from start-up to the end.
    owner_ptr_t<unit_base_t> console;
    // The window of the loading screen, null when none.
    owner_ptr_t<unit_base_t> loading_window;
    // The units the first world controller reads from "/unit/hookup" and "/unit/tree"; they
    // stay across controllers until the end.
    array_dyn_t<owner_ptr_t<unit_base_t>> world_units;
    // The current map path and mission name of the drive.
    string_dyn_t<> map_path;
    string_dyn_t<> mission_name;
};

// The game process while one exists, else null.
game_proc_t* game_proc_get();

// One frame of a loop that holds the game's frame step up (a modal dialog): the window
// messages, the input core's step, the UI's step and the last scene (the controller drawn,
// never updated) with the windows over it, presented; sound; then the modal hook. Command
// queue 1 and the other processes do not run. With take_input false the input's key events
// are dropped before the UI sees them. False without a game process, or once it is stopping.
bool game_modal_frame(bool take_input = true);
// What runs at the end of every modal frame (the play harness gives its scenario a turn
// there); null for nothing.
void game_set_modal_frame_hook(void (*hook)());

} // namespace kelvo
