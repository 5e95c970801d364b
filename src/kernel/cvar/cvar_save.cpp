#include "k3core/strings/strings.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "platform/plat_os.h"
#include "ufs/ufs.h"

namespace kelvo {

namespace {

const char temp_suffix[] = ".tmp";

// The store is read back as a script of "uset" lines whose words honour backslash escapes and
// "$name" expansion: a value keeps its bytes only with "\", '"' and "$" escaped.
void escape_value(const char* value, char (&out)[2 * CVAR_TEXT_SIZE]) {
    uint32_t n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p == '\\' || *p == '"' || *p == '$')
            out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = 0;
}

bool write_store(file_t* file) {
    if (!file->printf("# kelvo3d variable config data\r\n\r\n"))
        return false;
    for (cvar_t* cvar = cvar_first(); cvar; cvar = cvar->reg_next) {
        if (!cvar->archive || cvar->dynamic)
            continue;
        char escaped[2 * CVAR_TEXT_SIZE];
        escape_value(cvar->value, escaped);
        if (!file->printf("uset %s \"%s\"\r\n", cvar->name, escaped))
            return false;
    }
    return true;
}

} // namespace

bool cvars_save(const char* path) {
    // The store is written beside the old one and moved over it only when complete, so a
    // failure part way leaves the previous configuration in place.
    string_local_t<FS_PATH_MAX> temp_path;
    if (!temp_path.format("%s%s", path, temp_suffix)) {
        msg_error("[cvar] Unable to open cvar file '%s' for append.", path);
        return false;
    }
    file_t* file = fs_create(temp_path);
    if (!file) {
        msg_error("[cvar] Unable to open cvar file '%s' for append.", path);
        return false;
    }
    msg_console("storing cvars");
    bool written = write_store(file);
    string_heap_t temp_native;
    file->native_path(temp_native);
    delete file;

    string_heap_t native;
    uint32_t length = temp_native.length();
    bool replaced = false;
    if (written && temp_native.ends_with(temp_suffix) &&
        native.assign_range(temp_native, 0, 0, length - (sizeof temp_suffix - 1)))
        replaced = plat_os_replace_file(temp_native.c_str(), native.c_str());
    if (!replaced) {
        msg_error("[cvar] Unable to write cvar file '%s'.", path);
        if (fs_device_t* ufs = fs_get_device(FS_DEVICE_UFS))
            ufs->remove(temp_path);
        return false;
    }
    return true;
}

} // namespace kelvo
