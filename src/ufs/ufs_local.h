// What only the virtual file system's own files share: the host file system object, the host
// folder devices, the resource converter device and the path rules.
#pragma once

#include "ufs/ufs.h"

namespace kelvo {

struct plat_file_t;

enum fs_path_status_t : uint32_t { FS_PATH_OK, FS_PATH_ABOVE_ROOT, FS_PATH_TOO_LONG };

// The canonical form of a path: empty and "." components dropped, "x/.." collapsed. An
// absolute path stays absolute ("/" for the root), "" stays "". Climbing above the first
// component fails; so does a result that does not fit out.
fs_path_status_t fs_path_canonical(const string& path, mstring_t& out);
// fs_path_canonical with an error message for a refused path.
bool fs_path_prepare(const string& path, mstring_t& out);

// One entry after another of a host folder; deleting it ends the search.
class host_finder_t {
  public:
    explicit host_finder_t(void* dir) : dir(dir) {}
    host_finder_t(const host_finder_t&) = delete;
    host_finder_t& operator=(const host_finder_t&) = delete;
    ~host_finder_t();
    // The next entry, its kind (FS_KIND_*) and, for a folder, its host node; false when none
    // is left. A link to the folder itself or to one above it has kind FS_KIND_OTHER.
    bool next(mstring_t& name, uint32_t& kind, fs_node_t& node);

  private:
    void* dir;
};

// The host's files. Requests complete synchronously on this host: a transfer that succeeds
// answers a request that is "finished at once"; one that fails answers null.
class host_fs_t {
  public:
    host_fs_t() = default;
    host_fs_t(const host_fs_t&) = delete;
    host_fs_t& operator=(const host_fs_t&) = delete;
    virtual ~host_fs_t();

    // Regular files only; null when the host refuses.
    virtual plat_file_t* open_read(const char* native);
    virtual plat_file_t* create(const char* native);
    virtual plat_file_t* append(const char* native);
    // A file made new; null when anything, a link included, stands at the name.
    virtual plat_file_t* create_new(const char* native);
    virtual void close(plat_file_t* handle);
    virtual bool remove(const char* native);
    virtual fs_request_t* read_request(plat_file_t* handle, void* buffer, size_t size,
                                       uint64_t offset);
    virtual fs_request_t* write_request(plat_file_t* handle, const void* buffer, size_t size,
                                        uint64_t offset);
    virtual bool poll(fs_request_t* request);
    virtual bool wait(fs_request_t* request);
    virtual bool cancel(fs_request_t* request) { return wait(request); }
    virtual bool stat_handle(plat_file_t* handle, fs_stat_t* out);
    virtual bool stat_path(const char* native, fs_stat_t* out);
    // A link at native answers FS_KIND_OTHER instead of what it points to.
    virtual bool stat_path_nofollow(const char* native, fs_stat_t* out);
    // True also when the folder exists.
    virtual bool make_folder(const char* native);
    virtual bool remove_folder(const char* native);
    // "" is the current folder; null when the folder cannot be read.
    virtual host_finder_t* find_files(const char* native);

  private:
    // Every transfer of this host finishes before its request returns ("finished at once");
    // the record only carries the request to its wait.
    struct request_t {
        size_t size;
        bool finished_at_once;
    };
    fs_request_t* request_take(size_t size);

    array_dyn_t<request_t*> free_requests;
    array_dyn_t<auto_ptr_t<request_t>> all_requests;
};

class host_dir_device_t;

class host_file_t : public file_t {
  public:
    host_file_t(host_dir_device_t* device, const string& name, plat_file_t* handle);
    ~host_file_t() override;
    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override;
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override;
    bool poll(fs_request_t* request) override;
    bool wait(fs_request_t* request) override;
    bool cancel(fs_request_t* request) override;
    void native_path(mstring_t& out) const override;
    bool stat(fs_stat_t* out) override;

  private:
    host_dir_device_t* device;
    plat_file_t* handle;
    // What the host told at the last stat. Only our own writes change the file while it is
    // open, so a window refill asks the host again only after a write.
    fs_stat_t known{};
    bool known_valid = false;
};

// A host folder. With an empty prefix it is the direct device: paths are native and taken as
// given. With a prefix, paths are device-relative and may not climb above the folder.
class host_dir_device_t : public fs_device_t {
  public:
    // A prefix that is not an existing folder makes the device invalid.
    host_dir_device_t(const string& prefix, bool read_only);
    file_t* open(const string& path) override;
    file_t* create(const string& path) override;
    file_t* append(const string& path) override;
    file_t* create_new(const string& path) override;
    bool remove(const string& path) override;
    bool stat(const string& path, fs_stat_t* out) override;
    bool stat_nofollow(const string& path, fs_stat_t* out) override;
    bool make_folder(const string& path) override;
    bool remove_folder(const string& path) override;
    fs_list_t* list(const string& path, bool full_paths) override;

  private:
    // The path a device-relative path names here; false (with an error) when it is refused.
    bool host_path(const string& path, mstring_t& relative, mstring_t& native) const;
    // Makes the folders on the way and opens the file with the host's open function.
    file_t* open_for_writing(const string& path, plat_file_t* (host_fs_t::*open)(const char*));
};

// A host folder whose files can be found and listed but not opened; always read-only.
class host_stat_device_t : public fs_device_t {
  public:
    explicit host_stat_device_t(const string& prefix);
    bool stat(const string& path, fs_stat_t* out) override;
    fs_list_t* list(const string& path, bool full_paths) override;
};

// Runs the resource converter on stale paths and then declines, so that the lookup goes on to
// the lower mounts that hold the converted file. Always read-only.
class resconvert_device_t : public fs_device_t {
  public:
    resconvert_device_t();
    file_t* open(const string& path) override;
    bool stat(const string& path, fs_stat_t* out) override;
};

// The zip archive device, or null when source is not a file (zip_device.cpp).
fs_device_t* zip_device_create(const string& source);

host_fs_t* host_fs_get();

} // namespace kelvo
