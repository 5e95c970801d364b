// For programs that open the GL library: keeps every library loaded so far in memory for the
// life of the process. Mesa unloads its driver when the display closes; the memory the driver
// keeps until then would be reported as lost by the leak check, under no library name. Pinned,
// its data stays reachable.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace kelvo {

inline void pin_loaded_libraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace kelvo
