/*
 * Answers questions about the host from uname, sysinfo and the /proc text files, and replaces a
 * file by renaming another over it. Memory and processor speed share one parser for "key: number"
 * lines. Nothing is kept between calls, and a question that cannot be answered returns false.
 */
#include "platform/plat_os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace kelvo {

namespace {

// Finds "key<blanks>:" at the start of a line of a /proc text file and parses the number
// after the colon. False when the key is missing or no number follows.
bool proc_read_number(const char* path, const char* key, double* value) {
    FILE* file = fopen(path, "re");
    if (!file)
        return false;
    char line[512];
    size_t key_length = strlen(key);
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) {
        if (strncmp(line, key, key_length) != 0)
            continue;
        const char* p = line + key_length;
        while (*p == ' ' || *p == '\t')
            ++p;
        // Refuses a longer key that starts with the wanted one: "cpu" does not match "cpu MHz",
        // because an M follows the blank.
        if (*p != ':')
            continue;
        char* end = nullptr;
        double number = strtod(p + 1, &end);
        if (end != p + 1) {
            *value = number;
            found = true;
        }
    }
    fclose(file);
    return found;
}

} // namespace

bool plat_os_version(plat_os_version_t* version) {
    utsname names;
    if (uname(&names) != 0)
        return false;
    unsigned major = 0;
    unsigned minor = 0;
    // A release of "5.15.0-generic" gives 5 and 15; a part that does not parse stays 0.
    sscanf(names.release, "%u.%u", &major, &minor);
    version->family = strcmp(names.sysname, "Linux") == 0 ? PLAT_OS_LINUX : PLAT_OS_OTHER;
    version->major = major;
    version->minor = minor;
    version->workstation = true;
    snprintf(version->release, sizeof version->release, "%s", names.release);
    return true;
}

bool plat_memory_status(plat_memory_status_t* status) {
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return false;
    // sysinfo counts in units of mem_unit bytes, so each figure is widened to 64 bits before it is
    // multiplied.
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t available = (uint64_t(info.freeram) + info.bufferram) * unit;
    // MemAvailable also counts the reclaimable page cache, which sysinfo leaves out.
    double available_kib = 0;
    if (proc_read_number("/proc/meminfo", "MemAvailable", &available_kib))
        available = uint64_t(available_kib) * 1024u;
    status->total_physical = uint64_t(info.totalram) * unit;
    status->available_physical = available;
    status->total_virtual = status->total_physical + uint64_t(info.totalswap) * unit;
    status->available_virtual = available + uint64_t(info.freeswap) * unit;
    return true;
}

bool plat_os_replace_file(const char* from, const char* to) {
    return rename(from, to) == 0;
}

bool plat_cpu_mhz(uint32_t* mhz) {
    double value = 0;
    // The negated test also refuses a NaN, which fails every comparison. A reading of 2399.6 is
    // rounded to 2400.
    if (!proc_read_number("/proc/cpuinfo", "cpu MHz", &value) || !(value >= 1) ||
        value > 4294967295.0)
        return false;
    *mhz = uint32_t(value + 0.5);
    return true;
}

} // namespace kelvo
