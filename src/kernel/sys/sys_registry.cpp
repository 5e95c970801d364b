/*
 * Reads single registry values named by one text path. Each public read goes through reg_query,
 * which has reg_split take the path apart, opens the key, copies the value's bytes into a string
 * and closes the key. The typed reads then check type and size on that copy before they write to
 * the caller's output, so a failed read leaves the output untouched. No state is kept between
 * calls.
 */
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "platform/plat_registry.h"

#include <cstring>
#include <string>

namespace kelvo {

namespace {

constexpr size_t reg_text_size = 256;

// Filled in place by reg_split. Because sub_key points into the same object's key_path, a copied
// struct would still refer to the original's buffer.
struct reg_value_path_t {
    plat_reg_root_t root;
    char key_path[reg_text_size];
    const char* sub_key; // inside key_path
    char value_name[reg_text_size];
};

struct reg_root_name_t {
    const char* name;
    plat_reg_root_t root;
};

const reg_root_name_t reg_roots[] = {
    {"HKEY_CLASSES_ROOT", PLAT_REG_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", PLAT_REG_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", PLAT_REG_LOCAL_MACHINE},
    {"HKEY_USERS", PLAT_REG_USERS},
};

// "ROOT\sub\key\value" -> root, sub key "sub\key", value name "value".
bool reg_split(const char* value_path, reg_value_path_t* out) {
    // The last backslash divides key from value name: "HKEY_USERS\a\b\c" gives a key length of 14,
    // root "HKEY_USERS", sub key "a\b" and value name "c".
    const char* last = value_path ? strrchr(value_path, '\\') : nullptr;
    // A path ending in a backslash is refused, so a value with an empty name cannot be addressed.
    if (!last || last == value_path || last[1] == 0) {
        msg_error("[reg] Invalid value path '%s'.", value_path ? value_path : "");
        return false;
    }
    size_t key_length = size_t(last - value_path);
    // Both parts must leave room for their terminator, 255 characters at most. This check also
    // bounds the copy into root_name below, since the root is never longer than the key path.
    if (key_length >= reg_text_size || strlen(last + 1) >= reg_text_size) {
        msg_error("[reg] Invalid absolute value name '%s'.", value_path);
        return false;
    }
    memcpy(out->key_path, value_path, key_length);
    out->key_path[key_length] = 0;
    strcpy(out->value_name, last + 1);

    char* separator = strchr(out->key_path, '\\');
    size_t root_length = separator ? size_t(separator - out->key_path) : key_length;
    // Reached by a path such as "\sub\name", whose first backslash is at position 0.
    if (root_length == 0) {
        msg_error("[reg] Invalid registry key path '%s'.", out->key_path);
        return false;
    }
    char root_name[reg_text_size];
    memcpy(root_name, out->key_path, root_length);
    root_name[root_length] = 0;
    for (const reg_root_name_t& r : reg_roots) {
        // The match is exact and case-sensitive, so a short form such as "HKLM" is not recognised.
        if (strcmp(r.name, root_name) == 0) {
            out->root = r.root;
            // Without a sub key, as in "HKEY_USERS\name", this points at the terminator of
            // key_path and so gives an empty string, not null.
            out->sub_key = separator ? separator + 1 : out->key_path + key_length;
            return true;
        }
    }
    msg_error("[reg] Registry root key name '%s' from key path '%s' did not match any known "
              "registry root.",
              root_name, out->key_path);
    return false;
}

const char* reg_root_name(plat_reg_root_t root) {
    for (const reg_root_name_t& r : reg_roots)
        if (r.root == root)
            return r.name;
    return "";
}

// Opens the key of a value path and copies the value's bytes into value: the key is closed again
// before returning, and a value of the system's registry lives only as long as its key.
// Messages only when report is set.
bool reg_query(const char* value_path, bool report, plat_reg_type_t* type, std::string* value) {
    reg_value_path_t path;
    // A malformed path is logged even when report is false, and so is a failed close further down.
    if (!reg_split(value_path, &path))
        return false;
    plat_reg_key_t* key = plat_reg_open(path.root, path.sub_key);
    if (!key) {
        if (report) {
            msg_error("[reg] Failed to open registry sub key '%s'.", path.sub_key);
            msg_error("[reg] Failed to open key '%s' under tree '%s'.", path.sub_key,
                      reg_root_name(path.root));
        }
        return false;
    }
    const void* data;
    uint32_t size;
    bool found = plat_reg_query(key, path.value_name, type, &data, &size);
    // The size is passed along so that zero bytes inside the value are kept and not taken as its
    // end.
    if (found)
        value->assign(static_cast<const char*>(data), size);
    if (!found && report)
        msg_error("[reg] Failed to get registry value '%s'.", value_path);
    // A failed close is only logged; the bytes are already copied, so the result stands.
    if (!plat_reg_close(key))
        msg_error("[reg] Failed to close registry key.");
    return found;
}

} // namespace

bool reg_value_exists(const char* value_path) {
    plat_reg_type_t type;
    std::string value;
    // A value of any type counts as existing, since the type is fetched but not examined.
    return reg_query(value_path, false, &type, &value);
}

bool reg_read_string(const char* value_path, char* out, uint32_t out_size) {
    plat_reg_type_t type;
    std::string value;
    if (!reg_query(value_path, true, &type, &value))
        return false;
    const char* data = value.data();
    const uint32_t size = uint32_t(value.size());
    if (type != PLAT_REG_STRING) {
        msg_error("[reg] Registry value '%s' had incorrect type - expected REG_SZ.", value_path);
        return false;
    }
    // An empty value has to stop here, because size - 1 below would wrap around to a huge length.
    if (size == 0) {
        msg_error("[reg] Registry value '%s' had bad string length.", value_path);
        return false;
    }
    // With no room even for a terminator nothing is written, yet the read succeeds; going on would
    // wrap out_size - 1.
    if (out_size == 0)
        return true;
    // The stored text is terminated at its last byte whether or not it carries its zero.
    uint32_t n = size - 1 < out_size - 1 ? size - 1 : out_size - 1;
    // A stored "4.09" with its zero has size 5, so 4 characters are copied; an out_size of 4 cuts
    // that to "4.0".
    memcpy(out, data, n);
    out[n] = 0;
    return true;
}

bool reg_read_u32(const char* value_path, uint32_t* out) {
    plat_reg_type_t type;
    std::string value;
    if (!reg_query(value_path, true, &type, &value))
        return false;
    const char* data = value.data();
    const uint32_t size = uint32_t(value.size());
    if (type != PLAT_REG_U32) {
        msg_error("[reg] Registry value '%s' had incorrect type - expected integer with size %zu "
                  "bytes.",
                  value_path, sizeof(uint32_t));
        return false;
    }
    // The fixed-size copy below relies on this check, as a shorter value would be read past its
    // end.
    if (size != sizeof(uint32_t)) {
        msg_error("[reg] Registry value '%s' had incorrect size - expected integer with size %zu "
                  "bytes.",
                  value_path, sizeof(uint32_t));
        return false;
    }
    memcpy(out, data, sizeof(uint32_t));
    return true;
}

} // namespace kelvo
