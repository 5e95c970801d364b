#include "platform/plat_registry.h"
#include "platform/plat_os.h"

#include <cstring>
#include <strings.h>

namespace kelvo {

struct plat_reg_key_t {
    plat_reg_root_t root;
    char path[256];
};

namespace {

const char directx_version[] = "4.09.00.0904";
uint32_t host_cpu_mhz = 0;
plat_reg_value_t host_values[2];
uint32_t host_count = 0;
bool host_built = false;

const plat_reg_value_t* table_values = nullptr;
uint32_t table_count = 0;

void host_table_build() {
    if (host_built)
        return;
    host_built = true;
    if (plat_cpu_mhz(&host_cpu_mhz))
        host_values[host_count++] = {PLAT_REG_LOCAL_MACHINE,
                                     "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                     "~MHz",
                                     PLAT_REG_U32,
                                     &host_cpu_mhz,
                                     4};
    host_values[host_count++] = {
        PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", "Version", PLAT_REG_STRING,
        directx_version,        sizeof directx_version};
}

void table_current(const plat_reg_value_t** values, uint32_t* count) {
    if (table_values) {
        *values = table_values;
        *count = table_count;
        return;
    }
    host_table_build();
    *values = host_values;
    *count = host_count;
}

// A value of key_path lies at or below the key sub_key.
bool key_contains(const char* key_path, const char* sub_key) {
    size_t n = strlen(sub_key);
    if (n == 0)
        return true;
    return strncasecmp(key_path, sub_key, n) == 0 && (key_path[n] == 0 || key_path[n] == '\\');
}

} // namespace

void plat_reg_set_table(const plat_reg_value_t* values, uint32_t count) {
    table_values = values;
    table_count = values ? count : 0;
}

plat_reg_key_t* plat_reg_open(plat_reg_root_t root, const char* sub_key) {
    if (!sub_key || strlen(sub_key) >= sizeof plat_reg_key_t::path)
        return nullptr;
    const plat_reg_value_t* values;
    uint32_t count;
    table_current(&values, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i].root == root && key_contains(values[i].key, sub_key)) {
            plat_reg_key_t* key = new plat_reg_key_t{root, {}};
            strcpy(key->path, sub_key);
            return key;
        }
    }
    return nullptr;
}

bool plat_reg_query(plat_reg_key_t* key, const char* name, plat_reg_type_t* type, const void** data,
                    uint32_t* size) {
    if (!key || !name)
        return false;
    const plat_reg_value_t* values;
    uint32_t count;
    table_current(&values, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const plat_reg_value_t& v = values[i];
        if (v.root == key->root && strcasecmp(v.key, key->path) == 0 &&
            strcasecmp(v.name, name) == 0) {
            *type = v.type;
            *data = v.data;
            *size = v.size;
            return true;
        }
    }
    return false;
}

bool plat_reg_close(plat_reg_key_t* key) {
    if (!key)
        return false;
    delete key;
    return true;
}

} // namespace kelvo
