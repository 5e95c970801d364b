#include "platform/plat_library.h"
#include "platform/plat_dinput.h"
#include "platform/plat_library_local.h"

#include "platform/plat_wgl.h"

#include "platform/plat_dsound.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

namespace kelvo {
namespace {

// A stand-in's own entry points; the entry points a test sets (plat_library_set_export) are
// served before them.
struct library_export_t {
    const char* name;
    void* address; // null until the stand-in provides the entry point
};

struct standin_t {
    const char* name;
    const char* host_library;  // opened with it, or null
    const library_export_t* exports; // searched before the host library
    uint32_t export_count;
    void* (*lookup)(const char* name); // the stand-in's own functions, asked first, or null
};

const library_export_t d3d9_exports[] = {
    {"Direct3DCreate9", nullptr},
    {"Direct3DCreate9Ex", nullptr},
};
const library_export_t dinput8_exports[] = {
    {"DirectInput8Create", reinterpret_cast<void*>(&plat_dinput_create)},
};
const library_export_t dsound_exports[] = {
    {"DirectSoundCreate8", reinterpret_cast<void*>(&plat_dsound_create8)},
    {"DirectSoundEnumerateA", reinterpret_cast<void*>(&plat_dsound_enumerate)},
};

const standin_t standins[] = {
    {"opengl32.dll", "libGL.so.1", nullptr, 0, plat_wgl_export},
    {"d3d9.dll", nullptr, d3d9_exports, 2, nullptr},
    {"dinput8.dll", nullptr, dinput8_exports, 1, nullptr},
    {"dsound.dll", nullptr, dsound_exports, 2, nullptr},
};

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
    if (!name || !*name || plat_library_is_missing(name))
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
        void* address = nullptr;
        if (plat_library_override(standin->name, name, &address))
            return address;
        if (standin->lookup)
            if (void* found = standin->lookup(name))
                return found;
        for (uint32_t i = 0; i < standin->export_count; ++i)
            if (strcmp(standin->exports[i].name, name) == 0)
                return standin->exports[i].address;
    }
    return library->host ? dlsym(library->host, name) : nullptr;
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
