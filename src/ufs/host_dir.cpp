/*
 * Serves folders of the host as devices. The folder device turns each path it is given into two
 * forms, a device-relative one and a native one, and passes the native form to the host file
 * system object. Files it opens keep the relative form as their name, the host handle, and a
 * pointer back to the device, which must therefore outlive them. The stat-only device builds
 * native paths the same way but borrows the direct host device for its listings.
 */
#include "kernel/msg.h"
#include "ufs/ufs_local.h"

#include <utility>

namespace kelvo {

namespace {

// ".svn" folders are tool metadata inside data folders, never data.
bool host_entry_hidden(const string& name) {
    return name.string_equal(".") || name.string_equal("..") || name.string_equal(".svn");
}

} // namespace

host_file_t::host_file_t(host_dir_device_t* device, const string& name, plat_file_t* handle)
    : file_t(name), device(device), handle(handle) {}

// Closing goes through the global host file system object, so a file must be deleted while that
// object still exists.
host_file_t::~host_file_t() {
    host_fs_get()->close(handle);
}

fs_request_t* host_file_t::read_request(void* buffer, size_t size, uint64_t offset) {
    return host_fs_get()->read_request(handle, buffer, size, offset);
}

fs_request_t* host_file_t::write_request(const void* buffer, size_t size, uint64_t offset) {
    // The write can change size and time, so the cached stat is dropped first, whether or not the
    // write then succeeds.
    known_valid = false;
    return host_fs_get()->write_request(handle, buffer, size, offset);
}

bool host_file_t::poll(fs_request_t* request) {
    return host_fs_get()->poll(request);
}
bool host_file_t::wait(fs_request_t* request) {
    return host_fs_get()->wait(request);
}
bool host_file_t::cancel(fs_request_t* request) {
    return host_fs_get()->cancel(request);
}
void host_file_t::native_path(mstring_t& out) const {
    device->native_path(out, name);
}
// The handle is asked once and the answer kept until this file's next write; changes made through
// another handle in between are not seen. With out null the call only fills the cache.
bool host_file_t::stat(fs_stat_t* out) {
    if (!known_valid) {
        fs_stat_t st{};
        if (!host_fs_get()->stat_handle(handle, &st))
            return false;
        known = st;
        known_valid = true;
    }
    if (out)
        *out = known;
    return true;
}

host_dir_device_t::host_dir_device_t(const string& prefix, bool read_only)
    : fs_device_t(read_only, prefix) {
    // An empty prefix names no folder to check, so valid keeps its default of true. Any other
    // prefix is looked up through the direct device, which has to exist by then, or this device
    // comes out invalid.
    if (this->prefix.length() == 0)
        return;
    fs_device_t* direct = fs_get_device(FS_DEVICE_HOST);
    fs_stat_t st{};
    valid = direct && direct->stat(prefix, &st) && st.kind == FS_KIND_FOLDER;
}

// Builds both forms of a path. With prefix "data", the path "/a/../b.txt" gives relative "/b.txt"
// and native "data/b.txt". When it answers false the outputs are not to be used.
bool host_dir_device_t::host_path(const string& path, mstring_t& relative,
                                  mstring_t& native) const {
    // The direct device takes native paths as they come ("../../base.krv" is legitimate there).
    if (prefix.length() == 0) {
        relative.assign(path);
        return native.assign(path);
    }
    // A mounted folder never lets a path out of itself.
    if (!fs_path_prepare(path, relative))
        return false;
    native.assign(prefix);
    return native.append(relative);
}

file_t* host_dir_device_t::open(const string& path) {
    string_dyn_t<> relative, native;
    if (!host_path(path, relative, native))
        return nullptr;
    plat_file_t* handle = host_fs_get()->open_read(native.c_str());
    // The file is named by the relative form because native_path puts the prefix in front again;
    // the native form would carry it twice.
    return handle ? new host_file_t(this, relative, handle) : nullptr;
}

file_t* host_dir_device_t::create(const string& path) {
    return open_for_writing(path, &host_fs_t::create);
}

file_t* host_dir_device_t::append(const string& path) {
    return open_for_writing(path, &host_fs_t::append);
}

file_t* host_dir_device_t::create_new(const string& path) {
    return open_for_writing(path, &host_fs_t::create_new);
}

// Shared body of create, append and create_new, which differ only in the host call passed as a
// member pointer. The parent folder is made first, so a file can be created in a folder that does
// not exist yet.
file_t* host_dir_device_t::open_for_writing(const string& path,
                                            plat_file_t* (host_fs_t::*open)(const char*)) {
    string_dyn_t<> relative, native;
    if (!host_path(path, relative, native) || !make_parent_folder(relative))
        return nullptr;
    plat_file_t* handle = (host_fs_get()->*open)(native.c_str());
    return handle ? new host_file_t(this, relative, handle) : nullptr;
}

bool host_dir_device_t::remove(const string& path) {
    string_dyn_t<> relative, native;
    return host_path(path, relative, native) && host_fs_get()->remove(native.c_str());
}

bool host_dir_device_t::stat(const string& path, fs_stat_t* out) {
    string_dyn_t<> relative, native;
    return host_path(path, relative, native) && host_fs_get()->stat_path(native.c_str(), out);
}

bool host_dir_device_t::stat_nofollow(const string& path, fs_stat_t* out) {
    string_dyn_t<> relative, native;
    return host_path(path, relative, native) &&
           host_fs_get()->stat_path_nofollow(native.c_str(), out);
}

bool host_dir_device_t::make_folder(const string& path) {
    string_dyn_t<> relative, native;
    if (!host_path(path, relative, native))
        return false;
    const uint32_t length = relative.length();
    // An empty relative path is the device's own folder, so there is nothing to make.
    if (length == 0)
        return true;
    // Every folder on the way, from the second character on (a leading "/" is no folder);
    // those that exist already or cannot be made are left to the last creation to report.
    const uint32_t base = prefix.length();
    for (uint32_t i = 1; i < length; ++i) {
        if (relative.data[i] != '/')
            continue;
        // Ends the string at this slash, makes that folder and puts the slash back for the next
        // round. With prefix "data" and "/a/b/c", base is 4, and i = 2 and 4 make "data/a" and
        // "data/a/b"; the call after the loop makes the whole path. The offsets agree because
        // native is the prefix followed by relative, unchanged.
        native[base + i] = 0;
        host_fs_get()->make_folder(native.c_str());
        native[base + i] = '/';
    }
    return host_fs_get()->make_folder(native.c_str());
}

bool host_dir_device_t::remove_folder(const string& path) {
    string_dyn_t<> relative, native;
    return host_path(path, relative, native) && host_fs_get()->remove_folder(native.c_str());
}

// Null means the folder could not be opened; an empty folder gives an empty list. The caller owns
// the list.
fs_list_t* host_dir_device_t::list(const string& path, bool full_paths) {
    string_dyn_t<> relative, native;
    if (!host_path(path, relative, native))
        return nullptr;
    auto_ptr_t<host_finder_t> finder(host_fs_get()->find_files(native.c_str()));
    if (!finder)
        return nullptr;
    auto* out = new fs_list_t;
    fs_entry_t entry;
    string_dyn_t<> name;
    uint32_t kind = 0;
    fs_node_t node;
    while (finder->next(name, kind, node)) {
        if (kind == FS_KIND_OTHER || host_entry_hidden(name))
            continue;
        if (full_paths)
            entry.name.format("%s/%s", relative.c_str(), name.c_str());
        else
            entry.name.assign(name);
        entry.kind = kind;
        entry.node = node;
        out->push_back(entry);
    }
    return out;
}

// Marked read-only, so the virtual tree passes it over for every operation that would change
// something.
host_stat_device_t::host_stat_device_t(const string& prefix) : fs_device_t(true, prefix) {}

bool host_stat_device_t::stat(const string& path, fs_stat_t* out) {
    string_dyn_t<> relative, native;
    if (!fs_path_prepare(path, relative))
        return false;
    native.assign(prefix);
    native.append(relative);
    return host_fs_get()->stat_path(native.c_str(), out);
}

// The direct device has an empty prefix and takes the joined native path as it comes, so its
// listing code, hidden names included, serves here too.
fs_list_t* host_stat_device_t::list(const string& path, bool full_paths) {
    fs_device_t* direct = fs_get_device(FS_DEVICE_HOST);
    string_dyn_t<> relative, native;
    if (!direct || !fs_path_prepare(path, relative))
        return nullptr;
    native.assign(prefix);
    native.append(relative);
    fs_list_t* out = direct->list(native, full_paths);
    if (!out || !full_paths)
        return out;
    // The direct device names entries by native path; ours read device-relative.
    const uint32_t cut = prefix.length();
    // With prefix "src", the entry "src/def/a.txt" loses its first 3 bytes and reads "/def/a.txt".
    for (auto* l = out->first(); l != out->end(); l = l->next) {
        string_dyn_t<>& name = fs_list_t::value(l).name;
        // The tail points into the name's own storage, so it is copied to a separate string before
        // the name is replaced.
        string_dyn_t<> rest(string(name.c_str() + cut));
        name = std::move(rest);
    }
    return out;
}

} // namespace kelvo
