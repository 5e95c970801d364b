/*
 * Reports the Windows version, the memory and the processor's clock rate, and moves one file over
 * another. The queries write to the caller's output only once they have succeeded, so after false
 * it is unchanged. The clock rate goes through the plat_reg_host_* functions, whose key must stay
 * open until the value is copied.
 */
#include "platform/plat_os.h"

#include "platform/plat_registry_local.h"
#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace kelvo {

bool plat_os_version(plat_os_version_t* version) {
    // RtlGetVersion tells the real version; GetVersionExW answers what the program's manifest
    // claims to support.
    using rtl_get_version_t = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // ntdll.dll is loaded in every Windows process, so its handle is merely looked up and needs no
    // release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto rtl_get_version = ntdll ? reinterpret_cast<rtl_get_version_t>(reinterpret_cast<void*>(
                                             GetProcAddress(ntdll, "RtlGetVersion")))
                                       : nullptr;
    OSVERSIONINFOEXW info = {};
    // The size tells the system that this is the longer structure, with the product type read
    // below.
    info.dwOSVersionInfoSize = sizeof info;
    if (!rtl_get_version || rtl_get_version(&info) != 0)
        return false;
    version->family = PLAT_OS_WINDOWS_NT;
    version->major = info.dwMajorVersion;
    version->minor = info.dwMinorVersion;
    version->workstation = info.wProductType == VER_NT_WORKSTATION;
    // The service pack's text, empty when there is none; snprintf cuts it to the field and keeps
    // the zero.
    snprintf(version->release, sizeof version->release, "%s",
             plat_1252_from_wide(info.szCSDVersion).c_str());
    return true;
}

bool plat_memory_status(plat_memory_status_t* status) {
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory))
        return false;
    status->total_physical = memory.ullTotalPhys;
    status->available_physical = memory.ullAvailPhys;
    // The commit limit: physical memory plus the page files.
    status->total_virtual = memory.ullTotalPageFile;
    status->available_virtual = memory.ullAvailPageFile;
    return true;
}

bool plat_os_replace_file(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a
    // copy.
    return from && to &&
           MoveFileExW(plat_wide_path(from).c_str(), plat_wide_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING);
}

// Read from the system's registry itself: an installed test table does not answer here.
bool plat_cpu_mhz(uint32_t* mhz) {
    plat_reg_host_key_t* key = plat_reg_host_open(
        PLAT_REG_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    if (!key)
        return false;
    plat_reg_type_t type;
    const void* data;
    uint32_t size;
    bool found = plat_reg_host_query(key, "~MHz", &type, &data, &size) && type == PLAT_REG_U32 &&
                 size == 4;
    uint32_t value = 0;
    if (found)
        memcpy(&value, data, 4);
    // data points into the key's own buffer, so the copy above has to come before the close.
    plat_reg_host_close(key);
    if (!found || value == 0)
        return false;
    *mhz = value;
    return true;
}

} // namespace kelvo
