/*
 * Supplies the fallback behaviour of a file system device: an operation that a device type does
 * not override simply reports failure, by null or false and without a message. The path helpers at
 * the end are shared by the device types.
 */
#include "ufs/ufs.h"

#include <cstring>

namespace kelvo {

fs_device_t::fs_device_t(bool read_only, const string& prefix)
    : read_only(read_only ? 1 : 0), prefix(prefix) {}

file_t* fs_device_t::open(const string&) {
    return nullptr;
}
file_t* fs_device_t::create(const string&) {
    return nullptr;
}
file_t* fs_device_t::append(const string&) {
    return nullptr;
}
file_t* fs_device_t::create_new(const string&) {
    return nullptr;
}
bool fs_device_t::remove(const string&) {
    return false;
}
bool fs_device_t::stat(const string&, fs_stat_t*) {
    return false;
}
bool fs_device_t::make_folder(const string&) {
    return false;
}
bool fs_device_t::remove_folder(const string&) {
    return false;
}
fs_list_t* fs_device_t::list(const string&, bool) {
    return nullptr;
}

// Joined without adding a separator, so the path must bring its own slash: "/data" and "/a.sii"
// give "/data/a.sii".
void fs_device_t::native_path(mstring_t& out, const string& path) const {
    if (prefix.length() == 0)
        out.assign(path);
    else
        out.format("%s%s", prefix.c_str(), path.c_str());
}

bool fs_device_t::make_parent_folder(const string& path) {
    const char* text = path.c_str();
    const char* last = strrchr(text, '/');
    // Without a slash, or with just the leading one, there is no parent to make.
    if (!last || last == text)
        return true;
    string_dyn_t<> folder;
    folder.assign_range(path, 0, 0, uint32_t(last - text));
    return make_folder(folder);
}

} // namespace kelvo
