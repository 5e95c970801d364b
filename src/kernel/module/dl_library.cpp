/*
 * Loads libraries by name through a process-wide cache and fills a table of entry points from
 * them. A cached dl_library_t owns its handle and closes it on destruction, so giving a library up
 * without unloading it means calling forget first. dl_resolve_imports drives the whole path from
 * library name to stored address.
 */
#include "kernel/module/dl_library.h"

#include "k3core/collections/maps/maps_tiny.h"
#include "k3core/strings/strings_dyn.h"

namespace kelvo {
namespace {

// Library file names compare case-sensitively, byte for byte.
struct library_name_t {
    string_heap_t text;
    bool operator==(const library_name_t& other) const { return text.string_equal(other.text); }
};

// A function-local static, built on the first call, so its use does not depend on the
// initialisation order of other files.
map_tiny_t<library_name_t, dl_library_t>& cache() {
    static map_tiny_t<library_name_t, dl_library_t> libraries;
    return libraries;
}

struct import_row_t {
    const char* library;
    const char* entry;
    // Pointer to member: tells the resolving loop which field of dl_imports_t the row fills.
    void* dl_imports_t::*slot;
};

const import_row_t import_rows[] = {
    {"d3d9.dll", "Direct3DCreate9", &dl_imports_t::direct3d_create9},
    {"d3d9.dll", "Direct3DCreate9Ex", &dl_imports_t::direct3d_create9_ex},
    {"dinput8.dll", "DirectInput8Create", &dl_imports_t::direct_input8_create},
    {"dsound.dll", "DirectSoundCreate8", &dl_imports_t::direct_sound_create8},
    {"dsound.dll", "DirectSoundEnumerateA", &dl_imports_t::direct_sound_enumerate_a},
};

dl_imports_t imports = {};

} // namespace

dl_library_t& dl_library_t::operator=(dl_library_t&& other) noexcept {
    // Without this test a self-move would close the handle and then store null.
    if (this != &other) {
        plat_library_close(module_);
        module_ = other.module_;
        other.module_ = nullptr;
    }
    return *this;
}

dl_library_t::~dl_library_t() {
    plat_library_close(module_);
}

dl_module_t dl_load_library(const char* file_name) {
    library_name_t name{file_name ? file_name : ""};
    // Tests for the entry, not its handle: a library that failed to open is found here and answers
    // null without another attempt.
    if (dl_library_t* cached = cache().find(name))
        return cached->module();
    dl_library_t library(plat_library_open(name.text.c_str()));
    // Copied out before the insert, since moving the library into the cache leaves this object
    // with a null handle.
    const dl_module_t module = library.module();
    // Without room in the cache the library stays loaded and is asked for again next time.
    if (!cache().insert(name, static_cast<dl_library_t&&>(library)))
        library.forget();
    return module;
}

void* dl_get_proc(dl_module_t module, const char* name) {
    return plat_library_symbol(module, name);
}

uint32_t dl_library_cache_count() {
    return cache().count();
}

void dl_library_cache_clear() {
    // Every handle is forgotten before the clear; otherwise the destructors of the entries would
    // close the libraries.
    for (uint32_t i = 0; i < cache().count(); ++i)
        cache().find(cache().keys()[i])->forget();
    cache().clear();
}

void dl_resolve_imports() {
    // Rows may share a library: the second "d3d9.dll" row gets its handle from the cache.
    for (const import_row_t& row : import_rows) {
        const dl_module_t module = dl_load_library(row.library);
        imports.*row.slot = module ? dl_get_proc(module, row.entry) : nullptr;
    }
}

const dl_imports_t& dl_imports() {
    return imports;
}

} // namespace kelvo
