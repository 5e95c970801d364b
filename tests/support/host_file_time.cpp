/*
 * Sets a host file's write time from Unix seconds plus 100-nanosecond ticks, and answers false
 * when the system refuses.
 */
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace kelvo {

bool set_host_write_time(const std::filesystem::path& path, int64_t seconds, uint32_t ticks) {
#ifdef _WIN32
    // FILETIME counts 100 ns steps from 1601: seconds 0 and ticks 5 give 116444736000000005.
    const uint64_t time = (uint64_t(seconds) + 11644473600ull) * 10000000ull + ticks;
    const FILETIME write = {DWORD(time), DWORD(time >> 32)};
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool set = SetFileTime(file, nullptr, nullptr, &write);
    CloseHandle(file);
    return set;
#else
    // One tick is 100 ns; the access time is set too.
    const timespec times[2] = {{seconds, long(ticks) * 100}, {seconds, long(ticks) * 100}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

} // namespace kelvo
