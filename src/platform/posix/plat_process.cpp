/*
 * Reads and changes the working directory and finds the running program's path.
 */
#include "platform/plat_process.h"

#include <unistd.h>

namespace kelvo {

bool plat_get_cwd(char* out, size_t size) {
    if (size == 0)
        return false;
    if (!getcwd(out, size)) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool plat_set_cwd(const char* path) {
    return chdir(path) == 0;
}

bool plat_exe_path(char* out, size_t size) {
    if (size == 0)
        return false;
    ssize_t length = readlink("/proc/self/exe", out, size);
    // readlink adds no terminator and does not report a cut, so a result that fills the buffer
    // counts as too long.
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        out[0] = 0;
        return false;
    }
    out[length] = 0;
    return true;
}

} // namespace kelvo
