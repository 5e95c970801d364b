#include "kernel/assert.h"
#include "kernel/crash/crash.h"
#include "kernel/msg.h"
#include "management/game_local.h"
#include "platform/plat_file.h"
#include "platform/plat_folders.h"
#include "ufs/ufs.h"

#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t BASE_FOLDER_SLOT = 6;

struct ufs_mount_entry_t {
    ufs_mount_record_t record;
    bool required;
};

// Each set ends with an entry without source. The base folder, when there is one, lies above
// the archive: the maps and mission definitions the editor saves there are read from it.
const ufs_mount_entry_t mount_set_game[] = {
    {{5, false, FS_TYPE_ZIP, "../../base.krv", "", true, 50}, true},
    {{BASE_FOLDER_SLOT, false, FS_TYPE_HOST_DIR, "../../base", "", true, 60}, false},
    {},
};
const ufs_mount_entry_t* const mount_sets[] = {mount_set_game};

constexpr uint32_t HOME_SLOT = 10;
constexpr uint32_t TEMP_SLOT = 9;
// The name of the run's own temporary folder, before the six characters that make it new.
constexpr const char* TEMP_FOLDER_PREFIX = "Ombila-";

// Removes the regular files directly inside folder, then the folder. A link is neither followed
// nor removed: it, a sub-folder or anything else left there keeps the folder, which is reported.
void remove_private_folder(const char* folder) {
    string_dyn_t<> path;
    if (plat_dir_t* dir = plat_dir_open(folder)) {
        const char* name = nullptr;
        uint32_t kind = 0;
        plat_node_t node{};
        while (plat_dir_next(dir, &name, &kind, &node)) {
            path.format("%s/%s", folder, name);
            // The enumeration follows links; the check on the name itself does not.
            plat_stat_t st{};
            if (plat_path_stat_nofollow(path.c_str(), &st) && st.kind == 1)
                plat_path_remove(path.c_str());
        }
        plat_dir_close(dir);
    }
    if (!plat_folder_remove(folder))
        msg_warning("[ufs] Unable to remove the temporary directory '%s'.", folder);
}

// '\' becomes '/', and one trailing '/' goes.
void folder_path_normalise(char* path) {
    for (char* p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
    const size_t length = strlen(path);
    if (length > 0 && path[length - 1] == '/')
        path[length - 1] = 0;
}

bool is_word_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The next word of a line at or after *cursor, copied into word; false when none is left.
bool next_word(const char*& cursor, string_dyn_t<>& word) {
    while (*cursor && is_word_separator(*cursor))
        ++cursor;
    if (!*cursor)
        return false;
    const char* start = cursor;
    while (*cursor && !is_word_separator(*cursor))
        ++cursor;
    word.assign_range(string(start), 0, 0, uint32_t(cursor - start));
    return true;
}

} // namespace

bool ufs_home_folder_path(char (&out)[GAME_HOME_PATH_SIZE]) {
    char documents[GAME_HOME_PATH_SIZE];
    if (!plat_documents_folder(documents, sizeof documents)) {
        out[0] = 0;
        return false;
    }
    folder_path_normalise(documents);
    const int length = snprintf(out, sizeof out, "%s/%s", documents, "Ombila");
    if (length < 0 || size_t(length) >= sizeof out) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool ufs_temp_folder_path(char (&out)[GAME_TEMP_PATH_SIZE]) {
    if (!plat_temp_folder(out, sizeof out))
        return false;
    folder_path_normalise(out);
    return true;
}

bool ufs_read_symlinks() {
    const char* path = "/symlinks.txt";
    if (!fs_file_exists(path))
        return true;
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file)
        return false;
    auto_ptr_t<fs_lines_t> lines(fs_read_lines(file.get()));
    if (!lines)
        return false;
    uberfs_device_t* ufs = ufs_get_device();
    string_dyn_t<> location, target;
    for (const string_dyn_t<>& line : *lines) {
        const char* cursor = line.c_str();
        if (!next_word(cursor, location) || !next_word(cursor, target))
            continue;
        if (ufs->add_symlink(target, location))
            msg_info("[ufs] registered symlink from %s to %s", location.c_str(), target.c_str());
        else
            msg_error("[ufs] failed to create symlink from %s to %s", location.c_str(),
                      target.c_str());
    }
    return true;
}

bool common_proc_t::ufs_mount_record(const ufs_mount_record_t& record) {
    K_ASSERT(record.slot < UFS_STANDARD_SLOTS, "Bad argument: standard mount slot out of range.");
    if (record.create_folder) {
        fs_device_t* host = fs_get_device(FS_DEVICE_HOST);
        if (!host || !host->make_folder(record.source)) {
            msg_error("[ufs] Unable to create directory '%s'.", record.source);
            return false;
        }
    }
    fs_device_t* device = ufs_mount(record.device_flag, record.source, record.device_type,
                                    record.mount_point, record.priority);
    if (!device)
        return false;
    // The old device leaves the mount list before it is deleted: the list must never name a
    // deleted device.
    ufs_unmount_device(record.slot);
    standard_mounts[record.slot] = device;
    return true;
}

bool common_proc_t::mount_base_folder() {
    if (standard_mounts[BASE_FOLDER_SLOT])
        return true;
    for (const ufs_mount_entry_t* entry = mount_set_game; entry->record.source; ++entry)
        if (entry->record.slot == BASE_FOLDER_SLOT)
            return ufs_mount_record(entry->record);
    return false;
}

bool common_proc_t::ufs_mount_set(uint32_t set) {
    K_ASSERT(set < sizeof mount_sets / sizeof mount_sets[0], "Bad argument: unknown mount set.");
    for (const ufs_mount_entry_t* entry = mount_sets[set]; entry->record.source; ++entry) {
        if (ufs_mount_record(entry->record) || !entry->required)
            continue;
        msg_error("[ufs] Unable to mount required device! (%s)", entry->record.source);
        return false;
    }
    return true;
}

bool common_proc_t::mount_home() {
    msg_info("[ufs] Home directory: '%s'.", home_path);
    const ufs_mount_record_t home{HOME_SLOT, true, FS_TYPE_HOST_DIR, home_path, "/home",
                                  false,     650};
    if (!ufs_mount_record(home)) {
        msg_error("[ufs] Home directory mount failed!");
        return false;
    }
    char crash_path[GAME_HOME_PATH_SIZE + 16];
    snprintf(crash_path, sizeof crash_path, "%s/game.crash", home_path);
    crash_handler_set_path(crash_path);
    return true;
}

bool common_proc_t::ufs_mount_temp() {
    // A folder held from an earlier mount goes with it: each mount has a new one.
    ufs_unmount_temp();
    char temp_path[GAME_TEMP_PATH_SIZE];
    if (!ufs_temp_folder_path(temp_path))
        return false;
    // A folder of the run's own, so that no other user can read or plant files in what the
    // editor writes there.
    char folder[sizeof temp_folder];
    if (!plat_folder_make_private(temp_path, TEMP_FOLDER_PREFIX, folder, sizeof folder)) {
        msg_error("[ufs] Unable to create directory '%s/%sXXXXXX'.", temp_path, TEMP_FOLDER_PREFIX);
        msg_error("[ufs] Temporary directory mount failed.");
        return false;
    }
    msg_console("[ufs] Temporary directory: '%s'.", folder);
    const ufs_mount_record_t temp{TEMP_SLOT, false, FS_TYPE_HOST_DIR, folder, "/temp", false, 1};
    if (!ufs_mount_record(temp)) {
        msg_error("[ufs] Temporary directory mount failed.");
        remove_private_folder(folder);
        return false;
    }
    // Held only once mounted: from here the folder goes with the slot's device.
    memcpy(temp_folder, folder, sizeof temp_folder);
    return true;
}

void common_proc_t::ufs_unmount_temp() {
    ufs_unmount_device(TEMP_SLOT);
}

void common_proc_t::ufs_unmount_device(uint32_t slot) {
    K_ASSERT(slot < UFS_STANDARD_SLOTS, "Bad argument: standard mount slot out of range.");
    fs_device_t* device = standard_mounts[slot];
    if (!device)
        return;
    standard_mounts[slot] = nullptr;
    if (uberfs_device_t* ufs = ufs_get_device())
        ufs->unmount(device);
    delete device;
    // The run's own temporary folder lives exactly as long as its mount, however the slot is
    // emptied (the editor's end, another mount into the slot, the shut-down).
    if (slot == TEMP_SLOT && temp_folder[0]) {
        remove_private_folder(temp_folder);
        temp_folder[0] = 0;
    }
}

void common_proc_t::ufs_unmount_all() {
    if (uberfs_device_t* ufs = ufs_get_device())
        for (auto_ptr_t<fs_device_t>& device : extra_mounts)
            ufs->unmount(device.get());
    extra_mounts.clear();
    for (uint32_t slot = 0; slot < UFS_STANDARD_SLOTS; ++slot)
        ufs_unmount_device(slot);
}

void game_proc_t::setup_ufs() {
    bool ok = ufs_home_folder_path(home_path);
    if (!ok)
        msg_error("[ufs] Failed to determine application directory!");
    ok = ok && ufs_mount_set(0) && ufs_read_symlinks();
    if (!ok)
        K_FATAL("The game filesystem failed to initialize, aborting now...");

    if (!mount_home()) {
        msg_error("[ufs] Failed to mount home directory '%s'", home_path);
        K_FATAL("Failed to mount application home directory!");
    }
    ufs_get_device()->make_folder("/home/save");

    fs_stat_t st{};
    fs_device_t* host = fs_get_device(FS_DEVICE_HOST);
    if (host && host->stat("translation", &st) && st.kind == FS_KIND_FOLDER) {
        auto_ptr_t<fs_device_t> translation(
            ufs_mount(true, "translation", FS_TYPE_HOST_DIR, "/script", 360));
        if (translation && !extra_mounts.prepend_move(extra_mounts.count(), translation))
            ufs_get_device()->unmount(translation.get());
    }
}

} // namespace kelvo
