// The backend's side of plat_registry.h. The shared part serves an installed test table; the
// backend's own registry answers when none is installed.
#pragma once

#include "platform/plat_registry.h"

namespace kelvo {

// A key of the backend's registry.
struct plat_reg_host_key_t;

// Null when the backend's registry has no such key.
plat_reg_host_key_t* plat_reg_host_open(plat_reg_root_t root, const char* sub_key);
// The value's bytes stay valid until the key's next query or its close.
bool plat_reg_host_query(plat_reg_host_key_t* key, const char* name, plat_reg_type_t* type,
                         const void** data, uint32_t* size);
void plat_reg_host_close(plat_reg_host_key_t* key);

// Lookups in a table of values, for the test table and a backend whose registry is a table too.
// Whether a value of the table lies at or below the key.
bool plat_reg_table_has_key(const plat_reg_value_t* values, uint32_t count, plat_reg_root_t root,
                            const char* sub_key);
// The value of that name directly in the key, or null.
const plat_reg_value_t* plat_reg_table_find(const plat_reg_value_t* values, uint32_t count,
                                            plat_reg_root_t root, const char* sub_key,
                                            const char* name);

} // namespace kelvo
