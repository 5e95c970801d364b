/*
 * Reads registry values in three steps: open a key, query it as often as needed, close it. A query
 * stores the converted value in the key object and hands out a pointer into it, so that pointer
 * holds only until the next successful query on the same key or its close.
 */
#include "platform/plat_registry_local.h"
#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <string>

namespace kelvo {

// The system's registry, read-only. A key keeps the bytes of its last queried value.
struct plat_reg_host_key_t {
    HKEY handle;
    std::string value;
};

namespace {

HKEY root_handle(plat_reg_root_t root) {
    switch (root) {
    case PLAT_REG_CLASSES_ROOT:
        return HKEY_CLASSES_ROOT;
    case PLAT_REG_CURRENT_USER:
        return HKEY_CURRENT_USER;
    case PLAT_REG_LOCAL_MACHINE:
        return HKEY_LOCAL_MACHINE;
    case PLAT_REG_USERS:
        return HKEY_USERS;
    }
    return nullptr;
}

} // namespace

plat_reg_host_key_t* plat_reg_host_open(plat_reg_root_t root, const char* sub_key) {
    const HKEY parent = root_handle(root);
    HKEY handle = nullptr;
    if (!parent || RegOpenKeyExW(parent, plat_wide_from_1252(sub_key).c_str(), 0, KEY_QUERY_VALUE,
                                 &handle) != ERROR_SUCCESS)
        return nullptr;
    // The caller owns the key and must end it with plat_reg_host_close, which releases both the
    // handle and this object.
    return new plat_reg_host_key_t{handle, {}};
}

// Text values come in Windows-1252 with their zero; 32-bit numbers as they are; any other kind
// as its bytes.
bool plat_reg_host_query(plat_reg_host_key_t* key, const char* name, plat_reg_type_t* type,
                         const void** data, uint32_t* size) {
    const std::wstring wide_name = plat_wide_from_1252(name);
    std::string bytes;
    DWORD kind = REG_NONE;
    LONG result = ERROR_MORE_DATA;
    // The value may grow between asking for its size and reading it.
    while (result == ERROR_MORE_DATA) {
        DWORD length = 0;
        if (RegQueryValueExW(key->handle, wide_name.c_str(), nullptr, &kind, nullptr, &length) !=
            ERROR_SUCCESS)
            return false;
        bytes.assign(length, '\0');
        result = RegQueryValueExW(key->handle, wide_name.c_str(), nullptr, &kind,
                                  reinterpret_cast<BYTE*>(bytes.data()), &length);
        // The value may also have shrunk since its size was asked; the unused tail goes.
        if (result == ERROR_SUCCESS)
            bytes.resize(length);
    }
    if (result != ERROR_SUCCESS)
        return false;
    if (kind == REG_SZ || kind == REG_EXPAND_SZ) {
        // The registry does not guarantee a stored zero, and the wstring supplies one. An odd last
        // byte is dropped: 7 bytes give 3 characters.
        const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                                bytes.size() / sizeof(wchar_t));
        // Reading stops at the first zero, so a stored one is not doubled; the one added next is
        // counted in the size, which makes "abc" 4 bytes.
        key->value = plat_1252_from_wide(text.c_str());
        key->value += '\0';
        *type = PLAT_REG_STRING;
    } else {
        // A REG_DWORD that is not 4 bytes long is reported as binary, so PLAT_REG_U32 implies a
        // size of 4. REG_MULTI_SZ also lands here and stays UTF-16.
        key->value = bytes;
        *type = kind == REG_DWORD && bytes.size() == 4 ? PLAT_REG_U32
                : kind == REG_NONE                     ? PLAT_REG_NONE
                                                       : PLAT_REG_BINARY;
    }
    *data = key->value.data();
    *size = uint32_t(key->value.size());
    return true;
}

void plat_reg_host_close(plat_reg_host_key_t* key) {
    RegCloseKey(key->handle);
    delete key;
}

} // namespace kelvo
