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
// The game's console commands run on command queue 1, which only the game process's frame
// step pumps. The process stops through "quit": every process is asked to stop, and the game
// process runs `game_stop` from its `system` step.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/cmd/cmd.h"
#include "kernel/process/process.h"

#include <cstdint>

namespace kelvo {

class fs_device_t;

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

struct common_proc_t : vprocess_t {
    common_proc_t();
    ~common_proc_t() override;

    // Logs the home folder and mounts it at "/home" (slot 10, folder made first, writable,
    // priority 650); the crash log then goes to "<home>/game.crash". False, with
    // "[ufs] Home directory mount failed!", when the mount fails.
    virtual bool mount_home();

    // Makes the folder when the record asks for it ("[ufs] Unable to create directory '%s'."
    // when that fails), mounts the record's device and keeps it in the record's slot.
    bool ufs_mount_record(const ufs_mount_record_t& record);
    // Mounts every entry of a set in order. A required entry that fails logs
    // "[ufs] Unable to mount required device! (%s)" and fails the set at once; a failed
    // optional entry is skipped. Set 0 is the game's: "../../base.krv" at the root.
    bool ufs_mount_set(uint32_t set);
    // Mounts the temporary folder at "/temp" (slot 9, writable, priority 1).
    bool ufs_mount_temp();
    // Unmounts and deletes the device of a slot; the slot becomes empty.
    void ufs_unmount_device(uint32_t slot);
    // Unmounts and deletes the extra devices, then every standard slot.
    void ufs_unmount_all();

    // Runs "/autoexec.cfg" as a command script; a missing or unreadable file is logged and
    // the game goes on.
    void run_autoexec();

    // The user's home folder for the game ("<documents>/Ombila"), empty until determined.
    char home_path[GAME_HOME_PATH_SIZE] = {};
    fs_device_t* standard_mounts[UFS_STANDARD_SLOTS] = {};
    array_dyn_t<auto_ptr_t<fs_device_t>> extra_mounts;
};

struct game_proc_t : common_proc_t {
    // Names itself "game" and becomes the global game process; a second one is a fatal
    // assertion.
    game_proc_t();
    ~game_proc_t() override;

    // Pumps command queue 1.
    void handler() override;
    // Runs `game_stop` when the process has been asked to stop.
    void system() override;

    // The start-up: file system, command queue 1, autoexec, main window, then the video mode.
    // Without a video mode the program stops with the no-graphics message box.
    bool game_start();
    // The shut-down: unregisters command queue 1, saves the archived cvars to
    // "/home/config.cfg", shuts the windows down and unmounts every device.
    void game_stop();

    // Determines the home folder, mounts set 0 and reads "/symlinks.txt", mounts the home
    // folder, makes "/home/save" and mounts a local "translation" folder at "/script". Every
    // failure except the last two is fatal.
    void setup_ufs();

    // Console commands (handlers of the game's command table).
    int32_t cmd_quit(cmd_call_t* call);

    cmd_queue_t command_queue;
    char window_title[GAME_HOME_PATH_SIZE] = {};
};

// The game process while one exists, else null.
game_proc_t* game_proc_get();

} // namespace kelvo
