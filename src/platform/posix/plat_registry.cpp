/*
 * Answers registry reads from a small table held in static storage. The first open builds the
 * table, so a query, which needs an opened key, finds it filled. A key holds its root and path,
 * and each query searches the table again with these and the value's name.
 */
#include "platform/plat_os.h"
#include "platform/plat_registry_local.h"

#include <string>

namespace kelvo {

// This host has no registry of its own: a table answers with the processor clock and the
// DirectX version of the stand-in drivers.
struct plat_reg_host_key_t {
    plat_reg_root_t root;
    std::string path;
};

namespace {

const char directx_version[] = "4.09.00.0904";
uint32_t host_cpu_mhz = 0;
plat_reg_value_t host_values[2];
uint32_t host_count = 0;
bool host_built = false;

void host_table_build() {
    if (host_built)
        return;
    host_built = true;
    // The table entry points at host_cpu_mhz, which therefore has to outlive it. Without a known
    // speed the entry is left out and the DirectX version takes the first slot.
    if (plat_cpu_mhz(&host_cpu_mhz))
        host_values[host_count++] = {PLAT_REG_LOCAL_MACHINE,
                                     "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                     "~MHz",
                                     PLAT_REG_U32,
                                     &host_cpu_mhz,
                                     4};
    // The size includes the terminator: 12 characters and the null give 13.
    host_values[host_count++] = {
        PLAT_REG_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", "Version", PLAT_REG_STRING,
        directx_version,        sizeof directx_version};
}

} // namespace

plat_reg_host_key_t* plat_reg_host_open(plat_reg_root_t root, const char* sub_key) {
    host_table_build();
    if (!plat_reg_table_has_key(host_values, host_count, root, sub_key))
        return nullptr;
    return new plat_reg_host_key_t{root, sub_key};
}

bool plat_reg_host_query(plat_reg_host_key_t* key, const char* name, plat_reg_type_t* type,
                         const void** data, uint32_t* size) {
    const plat_reg_value_t* v =
        plat_reg_table_find(host_values, host_count, key->root, key->path.c_str(), name);
    if (!v)
        return false;
    *type = v->type;
    *data = v->data;
    *size = v->size;
    return true;
}

void plat_reg_host_close(plat_reg_host_key_t* key) {
    delete key;
}

} // namespace kelvo
