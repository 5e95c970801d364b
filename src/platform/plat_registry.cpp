/*
 * Answers registry opens, queries and closes from an installed table of values or, when there is
 * none, from the backend's registry. Opening picks the source once and records it in the key, and
 * later queries and the close follow that record. A successful open allocates the key, which the
 * close call frees.
 */
#include "platform/plat_registry.h"
#include "platform/plat_library_local.h"
#include "platform/plat_registry_local.h"

#include <cstring>
#include <string>

namespace kelvo {

// A key of the installed test table (host null) or of the backend's registry.
struct plat_reg_key_t {
    plat_reg_root_t root;
    std::string path;
    // Owned by this key and closed with it.
    plat_reg_host_key_t* host;
};

namespace {

const plat_reg_value_t* table_values = nullptr;
uint32_t table_count = 0;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A value of key_path lies at or below the key sub_key.
bool key_contains(const char* key_path, const char* sub_key) {
    // With sub_key "SOFTWARE\Micro" n is 14, and key_path "SOFTWARE\Microsoft" has 's' there, so
    // the last test rejects a match that ends inside a part. An empty sub_key contains every path.
    // A shorter key_path fails in the loop at its terminator, before anything past it is read.
    size_t n = strlen(sub_key);
    for (size_t i = 0; i < n; ++i)
        if (lower_ascii(key_path[i]) != lower_ascii(sub_key[i]))
            return false;
    return n == 0 || key_path[n] == 0 || key_path[n] == '\\';
}

} // namespace

bool plat_reg_table_has_key(const plat_reg_value_t* values, uint32_t count, plat_reg_root_t root,
                            const char* sub_key) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i].root == root && key_contains(values[i].key, sub_key))
            return true;
    return false;
}

const plat_reg_value_t* plat_reg_table_find(const plat_reg_value_t* values, uint32_t count,
                                            plat_reg_root_t root, const char* sub_key,
                                            const char* name) {
    for (uint32_t i = 0; i < count; ++i) {
        const plat_reg_value_t& v = values[i];
        if (v.root == root && plat_name_equal_nocase(v.key, sub_key) &&
            plat_name_equal_nocase(v.name, name))
            return &v;
    }
    return nullptr;
}

void plat_reg_set_table(const plat_reg_value_t* values, uint32_t count) {
    table_values = values;
    // A null table forces the count to 0, so a table key still open then finds nothing instead of
    // reading through null.
    table_count = values ? count : 0;
}

plat_reg_key_t* plat_reg_open(plat_reg_root_t root, const char* sub_key) {
    if (!sub_key)
        return nullptr;
    // Tests the pointer, not the count: an installed table of 0 values still hides the backend,
    // and every open fails.
    if (table_values)
        return plat_reg_table_has_key(table_values, table_count, root, sub_key)
                   ? new plat_reg_key_t{root, sub_key, nullptr}
                   : nullptr;
    plat_reg_host_key_t* host = plat_reg_host_open(root, sub_key);
    return host ? new plat_reg_key_t{root, sub_key, host} : nullptr;
}

bool plat_reg_query(plat_reg_key_t* key, const char* name, plat_reg_type_t* type, const void** data,
                    uint32_t* size) {
    if (!key || !name)
        return false;
    if (key->host)
        return plat_reg_host_query(key->host, name, type, data, size);
    // Searches the table installed now, not the one present at opening. The path must match
    // exactly, so a key opened only because values lie below it has none itself.
    const plat_reg_value_t* v =
        plat_reg_table_find(table_values, table_count, key->root, key->path.c_str(), name);
    if (!v)
        return false;
    *type = v->type;
    *data = v->data;
    *size = v->size;
    return true;
}

bool plat_reg_close(plat_reg_key_t* key) {
    if (!key)
        return false;
    if (key->host)
        plat_reg_host_close(key->host);
    delete key;
    return true;
}

} // namespace kelvo
