// The virtual file system.
//
// Every file the program reads or writes by an absolute path ("/def/world/road.def",
// "/home/config.cfg") goes through one global device, the uberfs_device_t (device kind 1). It
// joins mounted devices (host folders, zip archives, the resource converter) into one tree:
//
// - Virtual paths begin with "/" and are compared byte-wise, case-sensitively. Before a path is
//   looked up it is made canonical: empty and "." components are dropped and "x/.." collapses,
//   so "/material/road/../tex/a.tobj" reads "/material/tex/a.tobj". A path that climbs above the
//   root ("/../x") or is longer than FS_PATH_MAX - 1 bytes is refused with an error, never cut.
// - Symlinks are applied next: the first registered location that is a plain byte prefix of the
//   path is replaced by its target (one substitution, never repeated). Targets are absolute
//   virtual paths, and no location lies inside its own target's tree.
// - Mounts are walked from the highest priority down. A mount point is "" (the root, serving
//   every path) or an absolute path without a trailing "/"; it serves the path itself and the
//   paths below it ("/home" serves "/home" and "/home/x", never "/homework"). The device gets the
//   path with the mount point cut from its front ("/home/config.cfg" -> "/config.cfg").
// - Reads go to the first mount that opens the file; create, append, remove and the folder
//   operations skip read-only mounts and go to the first writable mount that accepts them.
// - Stat of a folder above a mount point ("/a" with a mount at "/a/b") answers a folder.
// - Listings merge all serving mounts; the highest priority wins a name, names are not repeated.
//
// Beside it stands the direct host folder device (device kind 2), which works on native paths
// relative to the current folder (the executable's folder): logs, the crash log and archives.
// Native paths are taken as the caller gives them.
//
// Ownership: every file_t*, listing and line array returned here belongs to the caller, who
// deletes it. A device given to ufs_mount belongs to the caller too, who unmounts it before
// deleting it. The global devices live from fs_create_devices to fs_destroy_devices.
//
// Failures are ordinary: null or false, with an error message. The front functions (fs_open and
// its kin) log exactly one error of their own when they answer null. A host read or write that
// fails logs the host file, the offset, the size and the system's reason. Only regular host
// files open; anything else (a folder, a FIFO, a device) is refused without waiting on it.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "k3core/strings/strings.h"
#include "kernel/printf_format.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

// Fixed buffer size of virtual and device-relative paths, terminator included.
inline constexpr uint32_t FS_PATH_MAX = 256;

// Kinds of fs_stat_t and fs_entry_t.
enum : uint32_t { FS_KIND_OTHER = 0, FS_KIND_FILE = 1, FS_KIND_FOLDER = 2 };

// Device kinds the front functions pick a device by.
enum : uint32_t { FS_DEVICE_UFS = 1, FS_DEVICE_HOST = 2 };

// Device types of fs_create_device and ufs_mount.
enum : uint32_t {
    FS_TYPE_HOST_DIR = 0,   // host folder; read-only flag from the call
    FS_TYPE_HOST_STAT = 1,  // host folder whose files can be found and listed, not opened
    FS_TYPE_RESCONVERT = 2, // runs the resource converter on stale paths; source unused
    FS_TYPE_ZIP = 3,        // ".krv" zip archive, source = native archive path; read-only
};

// Modes of fs_open_on_device.
enum : uint32_t { FS_MODE_READ = 0, FS_MODE_CREATE = 1, FS_MODE_APPEND = 2 };

// Origins of file_t::seek.
enum : uint32_t { FS_SEEK_SET = 0, FS_SEEK_CUR = 1, FS_SEEK_END = 2 };

// Zero-fill before a stat call.
struct fs_stat_t {
    uint32_t kind;
    uint64_t time; // modification time in 100-ns units (host file time); 0 when a device has none
    uint64_t size; // bytes
};

// Which host folder a listed folder is: two names of one host folder (a host link and its
// target) share it. Zeros when unknown: archives have none, and a folder joined from several
// mounts is no single host folder.
struct fs_node_t {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known() const { return device != 0 || inode != 0; }
};

struct fs_entry_t {
    string_dyn_t<> name;
    uint32_t kind;
    fs_node_t node{};
};

using fs_list_t = list_dyn_t<fs_entry_t>;
using fs_lines_t = array_dyn_t<string_dyn_t<>>;

// An outstanding transfer of a file. Opaque; given to exactly one wait or cancel, which
// releases it.
struct fs_request_t;

// An open file: its own 64-bit position and an 8 KB read-ahead window. Each kind of file
// implements the request operations; reading, writing and seeking are built on them here.
class file_t {
  public:
    static constexpr uint32_t WINDOW_SIZE = 8192;

    explicit file_t(const string& name);
    file_t(const file_t&) = delete;
    file_t& operator=(const file_t&) = delete;
    virtual ~file_t();

    virtual bool is_buffered() const { return true; }
    // Starts a transfer of exactly size bytes at offset; null when it cannot be started.
    virtual fs_request_t* read_request(void* buffer, size_t size, uint64_t offset);
    virtual fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset);
    // True when the request has finished (it stays outstanding).
    virtual bool poll(fs_request_t* request);
    // Waits for the request and releases it; true when the whole transfer succeeded.
    virtual bool wait(fs_request_t* request);
    virtual bool cancel(fs_request_t* request);
    virtual void native_path(mstring_t& out) const;
    virtual bool stat(fs_stat_t* out);

    // Reads n bytes at the position and moves it on by n. Reads of at most WINDOW_SIZE bytes go
    // through the window (one host read per window); larger ones go straight to dst and leave
    // the window as it was. False, position unchanged, on a failure or a read past the end.
    bool read(void* dst, size_t n);
    // Drops the window, writes n bytes at the position and moves it on by n.
    bool write(const void* src, size_t n);
    // Reads at offset without the window; the position does not move.
    bool read_at(void* dst, size_t n, uint64_t offset);
    // offset is sign-extended; origin FS_SEEK_*. Another origin answers false.
    bool seek(int32_t offset, uint32_t origin);
    // An open file must know its size: a failed stat is a fatal error.
    uint64_t get_size();
    // Modification time (100-ns units); 0 when stat fails.
    uint64_t get_time();
    // Formats and writes the text without its terminator at the position.
    bool printf(const char* fmt, ...) KELVO_PRINTF(2, 3);

    string_dyn_t<> name;      // the device-relative path it was opened with
    uint64_t position = 0;    // where the next read or write happens
    uint32_t device_kind = 0; // FS_DEVICE_*, set by the front function that opened it

  private:
    void window_drop();

    char* window = nullptr; // WINDOW_SIZE bytes, allocated on the first buffered read
    uint32_t window_length = 0;
    uint64_t window_start = 0;
};

// A device serves device-relative paths. The base answers "not served" to everything.
class fs_device_t {
  public:
    fs_device_t(bool read_only, const string& prefix);
    fs_device_t(const fs_device_t&) = delete;
    fs_device_t& operator=(const fs_device_t&) = delete;
    virtual ~fs_device_t() = default;

    // For reading; null when this device does not serve the path.
    virtual file_t* open(const string& path);
    // For writing; an existing file is truncated.
    virtual file_t* create(const string& path);
    // For writing; the file is created when missing.
    virtual file_t* append(const string& path);
    // For writing, a file made new: null when anything stands at the name already, a host link
    // included (it is never followed).
    virtual file_t* create_new(const string& path);
    virtual bool remove(const string& path);
    // out may be null.
    virtual bool stat(const string& path, fs_stat_t* out);
    // As stat, but a host link standing at the path is not followed: it answers FS_KIND_OTHER.
    // A device without host links (the base, an archive) answers as stat.
    virtual bool stat_nofollow(const string& path, fs_stat_t* out) { return stat(path, out); }
    // out = prefix + path.
    virtual void native_path(mstring_t& out, const string& path) const;
    virtual bool make_folder(const string& path);
    virtual bool remove_folder(const string& path);
    // A fresh listing (entry names "path/name" with full paths, else bare names); null when the
    // folder cannot be listed.
    virtual fs_list_t* list(const string& path, bool full_paths);
    // Makes the folder that holds path; true at once when there is none to make.
    virtual bool make_parent_folder(const string& path);
    virtual string root_path() const { return string(""); }

    uint8_t read_only;
    string_dyn_t<> prefix; // native prefix joined in front of device-relative paths
    bool valid = true;     // false when the device's source is missing or unreadable
};

// Inclusive band of mount priorities an operation considers.
struct fs_priority_range_t {
    int32_t lowest;
    int32_t highest;
};
inline constexpr fs_priority_range_t FS_ALL_PRIORITIES{-100000, 100000};

class uberfs_device_t : public fs_device_t {
  public:
    struct mount_t {
        fs_device_t* device; // not owned
        string_dyn_t<> mount_point;
        int32_t priority;
    };
    struct symlink_t {
        string_dyn_t<> location;
        string_dyn_t<> target;
    };

    uberfs_device_t();

    file_t* open(const string& path) override { return open_in(path, FS_ALL_PRIORITIES); }
    file_t* create(const string& path) override;
    file_t* append(const string& path) override;
    file_t* create_new(const string& path) override;
    bool remove(const string& path) override;
    bool stat(const string& path, fs_stat_t* out) override {
        return stat_in(path, out, FS_ALL_PRIORITIES);
    }
    bool stat_nofollow(const string& path, fs_stat_t* out) override {
        return stat_walk(path, out, FS_ALL_PRIORITIES, false);
    }
    bool make_folder(const string& path) override;
    bool remove_folder(const string& path) override;
    fs_list_t* list(const string& path, bool full_paths) override {
        return list_in(path, full_paths, FS_ALL_PRIORITIES);
    }

    file_t* open_in(const string& path, fs_priority_range_t range);
    bool stat_in(const string& path, fs_stat_t* out, fs_priority_range_t range) {
        return stat_walk(path, out, range, true);
    }
    fs_list_t* list_in(const string& path, bool full_paths, fs_priority_range_t range);

    // Keeps the mounts ordered by descending priority. mount_point: "" or "/a[/b...]".
    bool mount(fs_device_t* device, const string& mount_point, int32_t priority);
    // False, with an error, when the device is not mounted.
    bool unmount(fs_device_t* device);
    // Paths beginning with location continue at target. Refused, with an error, when target
    // is not absolute (a relative one would lead out of a root mount's folder), when target
    // begins with location (the substitution would grow without end) and when location lies
    // inside target's tree (the tree would contain itself).
    bool add_symlink(const string& target, const string& location);

  private:
    enum op_t : uint32_t {
        OP_OPEN,
        OP_CREATE,
        OP_APPEND,
        OP_CREATE_NEW,
        OP_REMOVE,
        OP_MAKE_FOLDER,
        OP_REMOVE_FOLDER
    };
    struct result_t {
        file_t* file;
        bool ok;
    };
    result_t resolve(op_t op, const string& path, fs_priority_range_t range);
    // The stat of the first serving mount that answers; follow false asks the mounts for
    // stat_nofollow.
    bool stat_walk(const string& path, fs_stat_t* out, fs_priority_range_t range, bool follow);
    // Canonical form of path with the symlinks applied; false (with an error) when refused.
    bool prepare(const string& path, mstring_t& out) const;

    list_dyn_t<mount_t> mounts;
    array_dyn_t<symlink_t> symlinks;
};

// The global devices, made in this order and deleted in reverse order: the host file system
// object, the direct host folder device (empty prefix) and the uberfs_device_t without mounts.
// A second call replaces the devices of the first.
void fs_create_devices();
void fs_destroy_devices();
// FS_DEVICE_UFS or FS_DEVICE_HOST; null for any other kind or before fs_create_devices.
fs_device_t* fs_get_device(uint32_t kind);
uberfs_device_t* ufs_get_device();

// For reading / for writing (truncating) an absolute virtual path.
file_t* fs_open(const string& path);
file_t* fs_create(const string& path);
// mode FS_MODE_*; kind FS_DEVICE_*. Append leaves the position at the end of the file.
file_t* fs_open_on_device(uint32_t mode, const string& path, uint32_t kind);
file_t* fs_open_read_on_device(const string& path, uint32_t kind);
file_t* fs_open_create_on_device(const string& path, uint32_t kind);
file_t* fs_open_append_on_device(const string& path, uint32_t kind);
// Creates a file by native path on the direct host folder device.
file_t* fs_create_host(const string& path);

// Replacing a file that holds user data without risking it: `fs_create_replacement` creates
// path + ".tmp" for writing on device (the virtual file system when null), as a new file that
// is never reached through a link standing at that name; `fs_commit_replacement` closes that
// file and, when written is true, moves it over path; otherwise, or when the move fails, it
// removes the temporary file and answers false. The old file stays intact unless the whole new
// one was written.
file_t* fs_create_replacement(const string& path, fs_device_t* device = nullptr);
bool fs_commit_replacement(file_t* file, const string& path, bool written);

// True only for an existing file (a folder answers false).
bool fs_file_exists(const string& path);
// The stat of a virtual path without following a host link at its end: a link answers
// FS_KIND_OTHER, so a writer can refuse a link or a folder standing at its file's name. False
// when nothing stands there.
bool fs_stat_nofollow(const string& path, fs_stat_t* out);
bool fs_is_file_on_device(const string& path, uint32_t kind);
// Makes, through the virtual file system, the folder that holds path.
bool fs_make_parent_folders(const string& path);

// The whole file split at CR and LF; runs of them are one separator, so no line is empty. Null
// when the size does not fit 32 bits or the read fails. The position does not move.
fs_lines_t* fs_read_lines(file_t* file);
// Appends the files below folder (full paths) whose names end with ext ("" for all),
// descending into sub-folders when recursive. A host folder met again under another name (a
// host link) is listed once only, and at most FS_PATH_MAX / 2 levels are descended (deeper
// folders can only be a folder that contains itself; they are left out with an error).
void fs_list_files(fs_list_t& out, const string& folder, uint32_t kind, const string& ext,
                   bool recursive);

// Copies from the source's position to its end into dst at dst's position, in 4 KB blocks.
// The source's position does not move.
bool fs_copy(file_t* dst, file_t* src);
bool ufs_copy(const string& dst_path, const string& src_path);

// Creates a device and mounts it; null when it cannot be made, is not valid or cannot be
// mounted. The caller owns the device.
fs_device_t* ufs_mount(bool read_only, const string& source, uint32_t type,
                       const string& mount_point, int32_t priority);
fs_device_t* fs_create_device(uint32_t type, const string& source, bool read_only);

// Reads a string stored as a 64-bit little-endian byte count and the bytes (no terminator);
// only the low 32 bits of the count count. out null skips the bytes. False when out cannot
// hold the text or the read fails (out is then empty).
bool read_string(file_t* file, mstring_t* out);

} // namespace kelvo
