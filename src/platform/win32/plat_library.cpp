#include "platform/plat_library.h"
#include "platform/plat_library_local.h"

#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <string>

namespace kelvo {

// Every open library stays on a list until closed, so that plat_library_pin_loaded finds it.
struct plat_library_t {
    HMODULE module;
    std::string name; // as opened, for the entry points a test set
    plat_library_t* next;
};

namespace {

plat_library_t* open_libraries = nullptr;

} // namespace

plat_library_t* plat_library_open(const char* name) {
    if (!name || !*name || plat_library_is_missing(name))
        return nullptr;
    // No dialog box when the library or one it needs is missing.
    DWORD mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &mode);
    const HMODULE module = LoadLibraryW(plat_wide_path(name).c_str());
    SetThreadErrorMode(mode, nullptr);
    if (!module)
        return nullptr;
    open_libraries = new plat_library_t{module, name, open_libraries};
    return open_libraries;
}

void plat_library_close(plat_library_t* library) {
    if (!library)
        return;
    for (plat_library_t** link = &open_libraries; *link; link = &(*link)->next) {
        if (*link == library) {
            *link = library->next;
            break;
        }
    }
    FreeLibrary(library->module);
    delete library;
}

void* plat_library_symbol(plat_library_t* library, const char* name) {
    if (!library || !name)
        return nullptr;
    void* address = nullptr;
    if (plat_library_override(library->name.c_str(), name, &address))
        return address;
    return reinterpret_cast<void*>(GetProcAddress(library->module, name));
}

void plat_library_pin_loaded() {
    for (plat_library_t* library = open_libraries; library; library = library->next) {
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(library->module), &pinned);
    }
}

} // namespace kelvo
