// The image targets: the input served as an image file and loaded through the resource
// manager, with the memory server and its image loaders running as in the program.
#pragma once

#include "fuzz_support.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "units/unit_system.h"

namespace kelvo_fuzz {

inline int load_image(const char* path, const uint8_t* data, size_t size) {
    static const bool started = [] {
        input_device();
        kelvo::vprocess_pool_init();
        kelvo::sys_init();
        kelvo::memory_server_start();
        return true;
    }();
    (void)started;
    kelvo::mm_get_resource(kelvo::MM_GET_LOADED, serve_input(path, data, size), nullptr, 0);
    // The units of flushed items wait for the deferred destroy, as after a frame.
    kelvo::mm_flush_unused(nullptr);
    kelvo::unit_flush_deferred_destroy();
    return 0;
}

} // namespace kelvo_fuzz
