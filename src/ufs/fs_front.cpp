/*
 * Holds the program's standing file system devices and is the front through which files are
 * opened, queried, listed and mounted. Callers name a device by kind; the shorthand calls choose
 * the mounted tree, where opens require an absolute path. The devices must have been created
 * first: before that, and after their destruction, lookups give null and the calls here fail or do
 * nothing. Opened files, line lists and created devices are handed out as raw pointers, while
 * listings are appended to a list the caller provides.
 */
#include "kernel/msg.h"
#include "ufs/ufs_local.h"

#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace kelvo {

namespace {

host_fs_t* g_host_fs = nullptr;
host_dir_device_t* g_host_device = nullptr;
uberfs_device_t* g_uberfs = nullptr;

bool front_path_absolute(const string& path) {
    if (path.c_str()[0] == '/')
        return true;
    msg_error("[fs] fs_open called with invalid path \"%s\" (expected absolute path, starting "
              "with slash)",
              path.c_str());
    return false;
}

// Used for opens, where a missing device is worth a message. The queries call fs_get_device
// directly and fail quietly.
fs_device_t* front_device(uint32_t kind) {
    fs_device_t* device = fs_get_device(kind);
    if (!device)
        msg_error("[fs] unable to retrive device pointer of specified type (%d)", int(kind));
    return device;
}

} // namespace

host_fs_t* host_fs_get() {
    return g_host_fs;
}

void fs_create_devices() {
    // A repeated call replaces the devices instead of leaking them. Pointers obtained from the
    // getters earlier are then dangling.
    fs_destroy_devices();
    g_host_fs = new host_fs_t;
    g_host_device = new host_dir_device_t("", false);
    g_uberfs = new uberfs_device_t;
}

void fs_destroy_devices() {
    // Torn down in the reverse order of creation.
    delete g_uberfs;
    g_uberfs = nullptr;
    delete g_host_device;
    g_host_device = nullptr;
    delete g_host_fs;
    g_host_fs = nullptr;
}

fs_device_t* fs_get_device(uint32_t kind) {
    switch (kind) {
    case FS_DEVICE_UFS:
        return g_uberfs;
    case FS_DEVICE_HOST:
        return g_host_device;
    default:
        return nullptr;
    }
}

uberfs_device_t* ufs_get_device() {
    return g_uberfs;
}

file_t* fs_open(const string& path) {
    return fs_open_on_device(FS_MODE_READ, path, FS_DEVICE_UFS);
}

file_t* fs_create(const string& path) {
    return fs_open_on_device(FS_MODE_CREATE, path, FS_DEVICE_UFS);
}

file_t* fs_open_on_device(uint32_t mode, const string& path, uint32_t kind) {
    // Applies to the mounted tree alone; host paths are passed on as they stand, relative ones
    // included.
    if (kind == FS_DEVICE_UFS && !front_path_absolute(path))
        return nullptr;
    fs_device_t* device = front_device(kind);
    if (!device)
        return nullptr;
    file_t* file = nullptr;
    switch (mode) {
    case FS_MODE_READ:
        file = device->open(path);
        if (!file)
            msg_error("[fs] Unable to open file for reading. (%s)", path.c_str());
        break;
    case FS_MODE_CREATE:
        file = device->create(path);
        if (!file)
            msg_error("[fs] Unable to create file. (%s)", path.c_str());
        break;
    case FS_MODE_APPEND:
        // file_t::write starts at position, so it has to be moved to the end: appending to a
        // 120-byte file begins at 120.
        file = device->append(path);
        if (!file)
            msg_error("[fs] Unable to open file for appending. (%s)", path.c_str());
        else
            file->position = file->get_size();
        break;
    default:
        msg_error("[fs] Unknown file open mode! (%s:%d)", path.c_str(), int(mode));
        return nullptr;
    }
    // Records which device kind the file came from; a failed open has nothing to mark and returns
    // null.
    if (file)
        file->device_kind = kind;
    return file;
}

file_t* fs_open_read_on_device(const string& path, uint32_t kind) {
    return fs_open_on_device(FS_MODE_READ, path, kind);
}
file_t* fs_open_create_on_device(const string& path, uint32_t kind) {
    return fs_open_on_device(FS_MODE_CREATE, path, kind);
}
file_t* fs_open_append_on_device(const string& path, uint32_t kind) {
    return fs_open_on_device(FS_MODE_APPEND, path, kind);
}
file_t* fs_create_host(const string& path) {
    return fs_open_on_device(FS_MODE_CREATE, path, FS_DEVICE_HOST);
}

bool fs_is_file_on_device(const string& path, uint32_t kind) {
    fs_device_t* device = fs_get_device(kind);
    // Zeroed up front, and kind is looked at only after stat has succeeded.
    fs_stat_t st{};
    return device && device->stat(path, &st) && st.kind == FS_KIND_FILE;
}

bool fs_file_exists(const string& path) {
    return fs_is_file_on_device(path, FS_DEVICE_UFS);
}

bool fs_stat_nofollow(const string& path, fs_stat_t* out) {
    fs_device_t* device = fs_get_device(FS_DEVICE_UFS);
    return device && device->stat_nofollow(path, out);
}

bool fs_make_parent_folders(const string& path) {
    if (!g_uberfs)
        return false;
    string_dyn_t<> folder;
    const int32_t cut = path_last_separator(path);
    // For "/a/b.sii" the cut is 2 and the folder "/a". For "/b.sii" the cut is 0, so the folder
    // stays empty and stands for the root.
    if (cut > 0)
        folder.assign_range(path, 0, 0, uint32_t(cut));
    return g_uberfs->make_folder(folder);
}

// Reads from offset 0 whatever the file's position is, and leaves that position alone. Null means
// that the file is too large, memory ran out or the read failed; an empty file gives an empty
// list. The caller owns the result.
fs_lines_t* fs_read_lines(file_t* file) {
    const uint64_t size = file->get_size();
    if (size > UINT32_MAX)
        return nullptr;
    char* text = new (std::nothrow) char[size + 1];
    if (!text)
        return nullptr;
    if (size != 0 && !file->read_at(text, size_t(size), 0)) {
        delete[] text;
        return nullptr;
    }
    text[size] = 0;
    auto* lines = new fs_lines_t;
    string_dyn_t<> line;
    for (uint64_t at = 0; at < size;) {
        // Skips a whole run of line ends at once, so "\r\n" counts as one break and blank lines
        // are dropped: "a\r\n\r\nb" gives two lines, "a" and "b".
        while (at < size && (text[at] == '\r' || text[at] == '\n'))
            ++at;
        const uint64_t start = at;
        while (at < size && text[at] != '\r' && text[at] != '\n')
            ++at;
        // Reached with nothing collected when the text ends in line breaks; without this test an
        // empty last line would be added.
        if (at == start)
            continue;
        // A zero byte inside a line ends its text, as any C string would.
        line.assign_range(string(text + start), 0, 0, uint32_t(at - start));
        lines->prepend_copy(lines->count(), line);
    }
    delete[] text;
    return lines;
}

namespace {

// A path of FS_PATH_MAX bytes holds at most this many folders ("/a/b/..."): a deeper listing
// can only be a folder that contains itself (a host link to a parent folder, say).
constexpr uint32_t FS_LIST_DEPTH_MAX = FS_PATH_MAX / 2;

// The host folders claimed so far in one walk. Host links may lead to a folder listed already,
// or to one that two links reach, and so on without end: each host folder is listed once.
using fs_nodes_t = std::set<std::pair<uint64_t, uint64_t>>;

// Walks depth first, so the files below a sub-folder are added at the point where that folder
// stands in its parent's listing. seen is shared by the whole walk, while depth counts the levels
// of the current branch.
void fs_list_files_below(fs_list_t& out, fs_device_t* device, const string& folder,
                         const string& ext, bool recursive, uint32_t depth, fs_nodes_t& seen) {
    if (depth > FS_LIST_DEPTH_MAX) {
        msg_error("[fs] Folders nested too deeply, not listed. (%s)", folder.c_str());
        return;
    }
    // A folder that cannot be listed is skipped and the rest of the walk goes on.
    auto_ptr_t<fs_list_t> listed(device->list(folder, true));
    if (!listed)
        return;
    // The sub-folders of this listing are claimed before any is descended into, so that a link
    // below one of them never takes a sibling from its own name.
    std::vector<bool> descend;
    // Adds one flag per entry, in listing order. For a file, then folder x, then y linking to x,
    // the flags are false, true, false. Folders without a known node are always followed, and for
    // them the depth limit is what ends a loop. When not recursive, the flags stay empty.
    for (auto* l = listed->first(); recursive && l != listed->end(); l = l->next) {
        const fs_entry_t& entry = fs_list_t::value(l);
        descend.push_back(
            entry.kind == FS_KIND_FOLDER &&
            (!entry.node.known() || seen.emplace(entry.node.device, entry.node.inode).second));
    }
    size_t at = 0;
    for (auto* l = listed->first(); l != listed->end(); l = l->next, ++at) {
        const fs_entry_t& entry = fs_list_t::value(l);
        // entry.name is passed down as the next folder unchanged, so the listing has to deliver
        // names that the device accepts as paths. Testing recursive first keeps the empty descend
        // from being indexed.
        if (entry.kind == FS_KIND_FILE && entry.name.ends_with(ext))
            out.push_back(entry);
        else if (recursive && descend[at])
            fs_list_files_below(out, device, entry.name, ext, true, depth + 1, seen);
    }
}

} // namespace

void fs_list_files(fs_list_t& out, const string& folder, uint32_t kind, const string& ext,
                   bool recursive) {
    // Starts empty for every call, so a folder listed by an earlier call is listed again. What out
    // already holds is kept.
    fs_nodes_t seen;
    if (fs_device_t* device = fs_get_device(kind))
        fs_list_files_below(out, device, folder, ext, recursive, 0, seen);
}

// The caller owns the new device. read_only matters for host folders alone; the other types do not
// receive it.
fs_device_t* fs_create_device(uint32_t type, const string& source, bool read_only) {
    switch (type) {
    case FS_TYPE_HOST_DIR:
        return new host_dir_device_t(source, read_only);
    case FS_TYPE_HOST_STAT:
        return new host_stat_device_t(source);
    case FS_TYPE_RESCONVERT:
        return new resconvert_device_t;
    case FS_TYPE_ZIP:
        return zip_device_create(source);
    default:
        msg_error("Error creating FS device!");
        return nullptr;
    }
}

fs_device_t* ufs_mount(bool read_only, const string& source, uint32_t type,
                       const string& mount_point, int32_t priority) {
    fs_device_t* device = fs_create_device(type, source, read_only);
    if (!device)
        return nullptr;
    // A constructor cannot return a failure, so the device reports through valid whether it is
    // usable.
    if (!device->valid) {
        delete device;
        return nullptr;
    }
    // Until the mount succeeds the device still belongs to this function, which is why both
    // failure paths delete it. Mounting before fs_create_devices ends here too.
    if (!g_uberfs || !g_uberfs->mount(device, mount_point, priority)) {
        msg_error("[fs] ufs: error mountig device (%s)!", source.c_str());
        delete device;
        return nullptr;
    }
    return device;
}

} // namespace kelvo
