// Libraries loaded by name, and the entry points the drivers take from them.
//
// The system libraries of the drivers are never linked: `dl_resolve_imports` (core start-up)
// loads them through a cache and looks up five creation functions, each null when its library
// or entry point is missing; the drivers test them and fail their own start-up. The cache keeps
// every name asked for, also when the library is missing, so each library is loaded at most
// once; at core shut-down it is emptied without unloading (the drivers may still hold
// pointers into the libraries).
#pragma once

#include "platform/plat_library.h"

#include <cstdint>

namespace kelvo {

using dl_module_t = plat_library_t*;

// A loaded library: unloaded when destroyed. Move-only; containers asked to copy one stop the
// program ("Attempt to copy an uncopyable object.").
class dl_library_t {
  public:
    dl_library_t() = default;
    explicit dl_library_t(dl_module_t module) : module_(module) {}
    dl_library_t(const dl_library_t&) = delete;
    dl_library_t& operator=(const dl_library_t&) = delete;
    dl_library_t(dl_library_t&& other) noexcept : module_(other.module_) {
        other.module_ = nullptr;
    }
    dl_library_t& operator=(dl_library_t&& other) noexcept;
    ~dl_library_t();

    dl_module_t module() const { return module_; }
    // Gives the library up without unloading it.
    void forget() { module_ = nullptr; }

  private:
    dl_module_t module_ = nullptr;
};

// The library's handle: from the cache when the name was asked for before, else loaded and
// cached (a missing library caches null). Null counts as the empty name.
dl_module_t dl_load_library(const char* file_name);
// The address of an entry point of a loaded library, or null.
void* dl_get_proc(dl_module_t module, const char* name);
// Names in the cache.
uint32_t dl_library_cache_count();
// Drops the names and forgets the handles without unloading the libraries.
void dl_library_cache_clear();

// The drivers' creation functions; signatures are the drivers' business.
struct dl_imports_t {
    void* direct3d_create9;         // "d3d9.dll" "Direct3DCreate9"
    void* direct3d_create9_ex;      // "d3d9.dll" "Direct3DCreate9Ex"
    void* direct_input8_create;     // "dinput8.dll" "DirectInput8Create"
    void* direct_sound_create8;     // "dsound.dll" "DirectSoundCreate8"
    void* direct_sound_enumerate_a; // "dsound.dll" "DirectSoundEnumerateA"
};

// Loads each library of the table and looks up its entry points.
void dl_resolve_imports();
const dl_imports_t& dl_imports();

} // namespace kelvo
