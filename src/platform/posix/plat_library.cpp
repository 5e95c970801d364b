#include "platform/plat_library.h"
#include "platform/plat_dinput.h"

#include "platform/plat_wgl.h"

#include "platform/plat_dsound.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

namespace kelvo {
namespace {

struct library_export_t {
    const char* name;
    void* address; // null until the stand-in provides the entry point
};

struct standin_t {
    const char* name;
    const char* host_library;  // opened with it, or null
    library_export_t* exports; // searched before the host library
    uint32_t export_count;
    void* (*lookup)(const char* name); // the stand-in's own functions, asked first, or null
};

library_export_t d3d9_exports[] = {
    {"Direct3DCreate9", nullptr},
    {"Direct3DCreate9Ex", nullptr},
};
library_export_t dinput8_exports[] = {
    {"DirectInput8Create", reinterpret_cast<void*>(&plat_dinput_create)},
};
library_export_t dsound_exports[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&plat_dsound_create8)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&plat_dsound_enumerate)},
};

const standin_t standins[] = {
    {"opengl32.dll", "libGL.so.1", nullptr, 0, plat_wgl_export},
    {"d3d9.dll", nullptr, d3d9_exports, 2, nullptr},
    {"dinput8.dll", nullptr, dinput8_exports, 1, nullptr},
    {"dsound.dll", nullptr, dsound_exports, 2, nullptr},
};

const char* const* missing_names = nullptr;
uint32_t missing_count = 0;

bool is_missing(const char* name) {
    for (uint32_t i = 0; i < missing_count; ++i)
        if (strcasecmp(missing_names[i], name) == 0)
            return true;
    return false;
}

const standin_t* standin_named(const char* name) {
    for (const standin_t& standin : standins)
        if (strcasecmp(standin.name, name) == 0)
            return &standin;
    return nullptr;
}

} // namespace

// Every open library stays on a list until closed: the kernel gives handles up without closing
// them at its shut-down, and they are still accounted for.
struct plat_library_t {
    const standin_t* standin; // null for a plain host library
    void* host;               // the host library's handle, or null
    plat_library_t* next;
};

namespace {

plat_library_t* open_libraries = nullptr;

} // namespace

plat_library_t* plat_library_open(const char* name) {
    if (!name || !*name || is_missing(name))
        return nullptr;
    const standin_t* standin = standin_named(name);
    const char* host_name = standin ? standin->host_library : name;
    void* host = nullptr;
    if (host_name) {
        host = dlopen(host_name, RTLD_NOW | RTLD_LOCAL);
        if (!host)
            return nullptr;
    }
    open_libraries = new plat_library_t{standin, host, open_libraries};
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
    if (library->host)
        dlclose(library->host);
    delete library;
}

void* plat_library_symbol(plat_library_t* library, const char* name) {
    if (!library || !name)
        return nullptr;
    if (const standin_t* standin = library->standin) {
        if (standin->lookup)
            if (void* address = standin->lookup(name))
                return address;
        for (uint32_t i = 0; i < standin->export_count; ++i)
            if (strcmp(standin->exports[i].name, name) == 0)
                return standin->exports[i].address;
    }
    return library->host ? dlsym(library->host, name) : nullptr;
}

bool plat_library_set_export(const char* library, const char* entry, void* address) {
    const standin_t* standin = standin_named(library ? library : "");
    for (uint32_t i = 0; standin && entry && i < standin->export_count; ++i) {
        if (strcmp(standin->exports[i].name, entry) == 0) {
            standin->exports[i].address = address;
            return true;
        }
    }
    return false;
}

void plat_library_set_missing(const char* const* names, uint32_t count) {
    missing_names = names;
    missing_count = names ? count : 0;
}

void plat_library_pin_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace kelvo
