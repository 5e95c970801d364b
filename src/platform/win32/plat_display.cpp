// The display modes of the primary display through the system's display settings. Besides the
// desktop query of plat_display.h, this file holds the mode list and the full-screen mode
// change that plat_wgl.h declares for the GL driver.
#include "platform/plat_display.h"
#include "platform/plat_wgl.h"

#include <windows.h>

namespace kelvo {
namespace {

// The settings of mode `index` (or ENUM_CURRENT_SETTINGS) of the primary display.
bool read_mode(DWORD index, plat_display_mode_t& out) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, index, &mode))
        return false;
    out.width = mode.dmPelsWidth;
    out.height = mode.dmPelsHeight;
    out.bits_per_pixel = mode.dmBitsPerPel;
    // 0 and 1 both mean the hardware's default rate.
    out.refresh_hz = mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 0;
    return true;
}

} // namespace

bool plat_display_desktop_mode(plat_display_mode_t& out) {
    return read_mode(ENUM_CURRENT_SETTINGS, out);
}

// The system keeps no connection for the query.
void plat_display_release() {}

bool plat_display_mode_get(uint32_t index, plat_display_mode_t& out) {
    // The indexes past 2^31 are the system's names of the current and the registry settings.
    return index <= uint32_t(INT32_MAX) && read_mode(index, out);
}

bool plat_display_change(const plat_display_mode_t* mode) {
    if (!mode)
        return ChangeDisplaySettingsW(nullptr, 0) == DISP_CHANGE_SUCCESSFUL;
    DEVMODEW wanted{};
    wanted.dmSize = sizeof wanted;
    wanted.dmPelsWidth = mode->width;
    wanted.dmPelsHeight = mode->height;
    wanted.dmBitsPerPel = mode->bits_per_pixel;
    wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    if (mode->refresh_hz) {
        wanted.dmDisplayFrequency = mode->refresh_hz;
        wanted.dmFields |= DM_DISPLAYFREQUENCY;
    }
    return ChangeDisplaySettingsW(&wanted, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

} // namespace kelvo
