/*
 * Turns the platform's version and memory probes into the kernel's own figures. A probed version
 * passes from sys_detect_version to sys_os_apply, which stores its code and numbers in file-level
 * state and writes the "sys_info" text; sys_get_os_version only reads that state. A failed version
 * probe leaves the state alone, while a failed memory probe is replaced by fixed figures.
 */
#include "k3core/strings/strings.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "kernel/sys/sys_local.h"
#include "platform/plat_os.h"

namespace kelvo {

// Start-up runs sys_os_init before sys_init registers this cvar, so its default text is already
// filled in by then.
cvar_t sys_info("sys_info", "<unknown>", CVAR_STRING, CVAR_READ_ONLY);

namespace {

constexpr uint32_t version_unknown = 666;
constexpr uint64_t memory_unknown = 64ull << 20;

// Indexed by sys_os_code_t, so the order must follow that enum: 14 names for codes 0 to 13.
const char* const os_names[] = {
    "Unknown",
    "Linux",
    "Windows 95",
    "Windows 98",
    "Windows Me",
    "Windows NT",
    "Windows 2000",
    "Windows XP",
    "Windows XP x64 Edition",
    "Windows Server 2003",
    "Windows Vista",
    "Windows Server 2008",
    "Windows 7",
    "Windows Server 2008 R2",
};

uint32_t os_code = SYS_OS_UNKNOWN;
uint32_t os_major = version_unknown;
uint32_t os_minor = version_unknown;

const char* os_name(uint32_t code) {
    if (code < sizeof os_names / sizeof os_names[0])
        return os_names[code];
    if (code >= 14 && code <= 22)
        return "Console";
    if (code == 23)
        return "Mac";
    if (code == 24)
        return "OS2";
    return "Unknown";
}

} // namespace

uint32_t sys_os_code(const plat_os_version_t& v) {
    // Joins both numbers into one key, so 6.1 becomes 601. The key is unambiguous only while minor
    // is below 100: 5.100 would also give 600.
    uint32_t version = v.major * 100 + v.minor;
    switch (v.family) {
    case PLAT_OS_LINUX:
        return SYS_OS_LINUX;
    case PLAT_OS_WINDOWS_9X:
        return version == 400   ? SYS_OS_WINDOWS_95
               : version == 410 ? SYS_OS_WINDOWS_98
               : version == 490 ? SYS_OS_WINDOWS_ME
                                : SYS_OS_UNKNOWN;
    case PLAT_OS_WINDOWS_NT:
        switch (version) {
        case 400:
            return SYS_OS_WINDOWS_NT;
        case 500:
            return SYS_OS_WINDOWS_2000;
        case 501:
            return SYS_OS_WINDOWS_XP;
        case 502:
            // Desktop and server editions share a version number here; only the workstation flag
            // tells them apart, as it does for 600 and 601.
            return v.workstation ? SYS_OS_WINDOWS_XP_X64 : SYS_OS_WINDOWS_SERVER_2003;
        case 600:
            return v.workstation ? SYS_OS_WINDOWS_VISTA : SYS_OS_WINDOWS_SERVER_2008;
        case 601:
            return v.workstation ? SYS_OS_WINDOWS_7 : SYS_OS_WINDOWS_SERVER_2008_R2;
        default:
            return SYS_OS_UNKNOWN;
        }
    default:
        return SYS_OS_UNKNOWN;
    }
}

void sys_os_apply(const plat_os_version_t& version) {
    os_major = version.major;
    os_minor = version.minor;
    os_code = sys_os_code(version);
    // Version 5.1 of the NT family gives "Windows XP (version 5.1) / " followed by the release
    // text, cut to the size of the cvar's buffer.
    string_format_bounded(sys_info.default_text, sizeof sys_info.default_text,
                          "%s (version %d.%d) / %s", os_name(os_code), int(os_major), int(os_minor),
                          version.release);
    msg_info("[sys] running on x86 / %s", sys_info.default_text);
}

void sys_os_init() {
    // The reset comes before the probe because a failed probe returns without touching these
    // values, which then read as unknown.
    os_code = SYS_OS_UNKNOWN;
    os_major = version_unknown;
    os_minor = version_unknown;
    sys_detect_version();
}

void sys_detect_version() {
    plat_os_version_t version;
    if (!plat_os_version(&version)) {
        msg_error("[sys] Can't get system version.");
        return;
    }
    sys_os_apply(version);
    char directx[64];
    // A failed read only omits this line, as reg_read_string has logged the reason and the version
    // is already stored.
    if (reg_read_string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\DirectX\\Version", directx,
                        sizeof directx))
        msg_info("[sys] DirectX version : %s", directx);
}

void sys_get_os_version(uint32_t* code, uint32_t* major, uint32_t* minor) {
    if (code)
        *code = os_code;
    if (major)
        *major = os_major;
    if (minor)
        *minor = os_minor;
}

void sys_get_memory_status(sys_memory_status_t* status) {
    plat_memory_status_t host;
    // One failure replaces all four figures together, so probed and assumed values are never
    // mixed.
    if (!plat_memory_status(&host))
        host = {memory_unknown, memory_unknown, memory_unknown, memory_unknown};
    status->total_physical = host.total_physical;
    status->available_physical = host.available_physical;
    status->total_virtual = host.total_virtual;
    status->available_virtual = host.available_virtual;
}

} // namespace kelvo
