// The registry, read-only: typed values under keys. On Windows it is the system's registry. On
// Linux it is an in-memory host table holding the processor clock
// ("HARDWARE\DESCRIPTION\System\CentralProcessor\0", value "~MHz", from the host's processor
// report) and the DirectX version string of our stand-in drivers ("SOFTWARE\Microsoft\DirectX",
// value "Version"), both under the local machine root. Tests install their own table, which
// then answers alone. Key and value names compare case-insensitively.
#pragma once

#include <cstdint>

namespace kelvo {

enum plat_reg_root_t : uint32_t {
    PLAT_REG_CLASSES_ROOT = 0,
    PLAT_REG_CURRENT_USER = 1,
    PLAT_REG_LOCAL_MACHINE = 2,
    PLAT_REG_USERS = 3,
};

enum plat_reg_type_t : uint32_t {
    PLAT_REG_NONE = 0,
    PLAT_REG_STRING = 1, // zero-terminated text; the size counts the zero
    PLAT_REG_BINARY = 3,
    PLAT_REG_U32 = 4, // 4 bytes
};

struct plat_reg_value_t {
    plat_reg_root_t root;
    const char* key; // sub key below the root, parts separated by "\"
    const char* name;
    plat_reg_type_t type;
    const void* data;
    uint32_t size; // bytes
};

// Installs a table of count values (it must outlive its installation); null restores the
// host's registry.
void plat_reg_set_table(const plat_reg_value_t* values, uint32_t count);

struct plat_reg_key_t;

// Opens a key for reading; null when the table holds no value at or below it.
plat_reg_key_t* plat_reg_open(plat_reg_root_t root, const char* sub_key);
// The value's type and bytes (owned by the table; from the system's registry they stay valid
// until the key's next query or its close); false when the key has no such value. System
// texts come in Windows-1252; values of a kind without a type here come as binary.
bool plat_reg_query(plat_reg_key_t* key, const char* name, plat_reg_type_t* type, const void** data,
                    uint32_t* size);
bool plat_reg_close(plat_reg_key_t* key);

} // namespace kelvo
