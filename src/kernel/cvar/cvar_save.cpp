#include "k3core/strings/strings.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

namespace kelvo {

namespace {

// The store is read back as a script of "uset" lines whose words honour backslash escapes and
// "$name" expansion, and whose comments start at an unescaped "#": a value keeps its bytes only
// with "\", '"', "$" and "#" escaped. Values hold no line breaks (`cvar_t::set` refuses them).
void escape_value(const char* value, char (&out)[2 * CVAR_TEXT_SIZE]) {
    uint32_t n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p == '\\' || *p == '"' || *p == '$' || *p == '#')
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
    file_t* file = fs_create_replacement(path);
    if (!file) {
        msg_error("[cvar] Unable to open cvar file '%s' for append.", path);
        return false;
    }
    msg_console("storing cvars");
    if (!fs_commit_replacement(file, path, write_store(file))) {
        msg_error("[cvar] Unable to write cvar file '%s'.", path);
        return false;
    }
    return true;
}

} // namespace kelvo
