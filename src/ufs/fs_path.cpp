/*
 * Reduces a path as written to its canonical form. fs_path_canonical makes one pass, using the
 * output both as the result and as the stack of components that ".." pops from; fs_path_prepare
 * turns its refusals into a logged error and false. After a refusal the output may hold the part
 * built so far.
 */
#include "kernel/msg.h"
#include "ufs/ufs_local.h"

#include <cstring>

namespace kelvo {

fs_path_status_t fs_path_canonical(const string& path, mstring_t& out) {
    const char* p = path.c_str();
    const bool absolute = *p == '/';
    uint32_t depth = 0;
    out.assign("");
    while (*p) {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const auto n = uint32_t(end - p);
        if (n == 0 || (n == 1 && p[0] == '.')) {
            // empty or "." component: dropped
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            // Lexical: "x/.." is the folder that holds x. Nothing may climb above the root.
            if (depth == 0)
                return FS_PATH_ABOVE_ROOT;
            --depth;
            // Cuts the last component with its slash: "/a/b" becomes "/a", "/a" becomes "", and a
            // relative "a", having no slash, is emptied.
            const char* slash = strrchr(out.c_str(), '/');
            out.assign_range(out, slash ? uint32_t(slash - out.c_str()) : 0, 0, 0);
        } else {
            if ((absolute || depth > 0) && !out.append_char('/'))
                return FS_PATH_TOO_LONG;
            if (!out.append(string(p), 0, n))
                return FS_PATH_TOO_LONG;
            ++depth;
        }
        p = end;
    }
    // Absolute input that cancels out is the root: "/a/.." gives "/", while "a/.." stays "".
    if (absolute && out.length() == 0 && !out.assign("/"))
        return FS_PATH_TOO_LONG;
    return FS_PATH_OK;
}

bool fs_path_prepare(const string& path, mstring_t& out) {
    switch (fs_path_canonical(path, out)) {
    case FS_PATH_OK:
        return true;
    case FS_PATH_ABOVE_ROOT:
        msg_error("[ufs] Path climbs above its root (%s)", path.c_str());
        return false;
    case FS_PATH_TOO_LONG:
        msg_error("[ufs] Path too long (%s)", path.c_str());
        return false;
    }
    return false;
}

} // namespace kelvo
