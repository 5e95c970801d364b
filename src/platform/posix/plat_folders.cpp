/*
 * Finds the documents and temporary folders through the environment and makes uniquely named
 * private folders. Each path goes through one formatting helper, which either fits the whole text
 * into the caller's buffer or leaves an empty string. The documents folder is also created when it
 * is absent, while the temporary folder is just named.
 */
#include "platform/plat_folders.h"

#include "platform/plat_file.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kelvo {
namespace {

const char* env_nonempty(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// out must hold at least one byte.
bool copy_path(char* out, size_t size, const char* format, const char* a, const char* b) {
    // snprintf returns the length of the full text without its terminator, so a length equal to
    // size is already too long: "/tmp" needs a size of 5.
    const int length = snprintf(out, size, format, a, b);
    if (length < 0 || size_t(length) >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

} // namespace

bool plat_documents_folder(char* out, size_t size) {
    if (size == 0)
        return false;
    out[0] = 0;
    bool ok = false;
    if (const char* documents = env_nonempty("XDG_DOCUMENTS_DIR")) {
        ok = copy_path(out, size, "%s%s", documents, "");
    } else {
        const char* home = env_nonempty("HOME");
        if (!home) {
            // The account database is the fallback for a HOME that is unset or empty.
            const passwd* account = getpwuid(getuid());
            home = account && account->pw_dir && *account->pw_dir ? account->pw_dir : nullptr;
        }
        ok = home && copy_path(out, size, "%s/%s", home, "Documents");
    }
    if (ok && !plat_folder_make(out)) {
        out[0] = 0;
        ok = false;
    }
    return ok;
}

bool plat_temp_folder(char* out, size_t size) {
    if (size == 0)
        return false;
    const char* temp = env_nonempty("TMPDIR");
    return copy_path(out, size, "%s%s", temp ? temp : "/tmp", "");
}

bool plat_folder_make_private(const char* parent, const char* prefix, char* out, size_t size) {
    if (size == 0)
        return false;
    if (!copy_path(out, size, "%s/%sXXXXXX", parent, prefix))
        return false;
    // mkdtemp makes the folder with mode 0700 and fails on any name that exists.
    if (!::mkdtemp(out)) {
        out[0] = 0;
        return false;
    }
    return true;
}

} // namespace kelvo
