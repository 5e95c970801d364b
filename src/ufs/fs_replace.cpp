#include "ufs/ufs.h"

#include "kernel/msg.h"
#include "platform/plat_os.h"

namespace kelvo {
namespace {

constexpr char replacement_suffix[] = ".tmp";

bool replacement_path(const string& path, string_local_t<FS_PATH_MAX>& out) {
    return out.format("%s%s", path.c_str(), replacement_suffix);
}

} // namespace

file_t* fs_create_replacement(const string& path, fs_device_t* device) {
    string_local_t<FS_PATH_MAX> temp_path;
    if (!replacement_path(path, temp_path)) {
        msg_error("[fs] Unable to create file. (%s%s)", path.c_str(), replacement_suffix);
        return nullptr;
    }
    fs_device_t* on = device ? device : fs_get_device(FS_DEVICE_UFS);
    if (!on)
        return nullptr;
    // Whatever stands at the temporary name (a file left by an earlier run, a link) goes first:
    // only the name is removed, never what a link points to. The file is then made new, so a
    // link planted at the name in between makes the creation fail rather than redirect it.
    on->remove(temp_path);
    file_t* file = on->create_new(temp_path);
    if (!file) {
        msg_error("[fs] Unable to create file. (%s)", temp_path.c_str());
        return nullptr;
    }
    if (!device)
        file->device_kind = FS_DEVICE_UFS;
    return file;
}

bool fs_commit_replacement(file_t* file, const string& path, bool written) {
    string_heap_t temp_native;
    file->native_path(temp_native);
    delete file;

    // The move is a host rename of the temporary file's native path onto the same path
    // without the suffix: both lie in one folder of one device.
    string_heap_t native;
    const uint32_t length = temp_native.length();
    bool replaced = false;
    if (written && temp_native.ends_with(replacement_suffix) &&
        native.assign_range(temp_native, 0, 0, length - (sizeof replacement_suffix - 1)))
        replaced = plat_os_replace_file(temp_native.c_str(), native.c_str());
    if (!replaced) {
        string_local_t<FS_PATH_MAX> temp_path;
        fs_device_t* ufs = fs_get_device(FS_DEVICE_UFS);
        if (ufs && replacement_path(path, temp_path))
            ufs->remove(temp_path);
    }
    return replaced;
}

} // namespace kelvo
