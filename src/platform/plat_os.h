// The host operating system: its family and version, the memory figures, the processor clock
// it reports, and replacing one file by another.
#pragma once

#include <cstdint>

namespace kelvo {

enum plat_os_family_t : uint32_t {
    PLAT_OS_OTHER = 0,
    PLAT_OS_LINUX = 1,
    // Never reported; the kernel's table of names knows it.
    PLAT_OS_WINDOWS_9X = 2,
    PLAT_OS_WINDOWS_NT = 3,
};

struct plat_os_version_t {
    plat_os_family_t family;
    uint32_t major;
    uint32_t minor;
    bool workstation;  // a workstation product, as opposed to a server
    char release[128]; // the kernel release on Linux, the service-pack text on Windows
};

// False when the host does not tell.
bool plat_os_version(plat_os_version_t* version);

// Bytes. "Virtual" is physical memory plus swap (on Windows the commit limit: physical memory
// plus the page files).
struct plat_memory_status_t {
    uint64_t total_physical;
    uint64_t available_physical;
    uint64_t total_virtual;
    uint64_t available_virtual;
};

// False when the host does not tell; *status is then left alone.
bool plat_memory_status(plat_memory_status_t* status);

// Moves the file at from over the file at to (native paths on one file system) in one step:
// a reader sees either the old or the new file, never a mix. False when the host refuses.
bool plat_os_replace_file(const char* from, const char* to);

// The processor clock in MHz as the host reports it ("cpu MHz" of /proc/cpuinfo, rounded; on
// Windows the system registry's "~MHz" of the first processor, which a test table of
// plat_registry.h never replaces); false when it gives none.
bool plat_cpu_mhz(uint32_t* mhz);

} // namespace kelvo
