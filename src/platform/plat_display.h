// The desktop's display mode.
#pragma once

#include <cstdint>

namespace kelvo {

struct plat_display_mode_t {
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel; // bytes per pixel x 8
    uint32_t refresh_hz;     // 0 when the system does not say
};

// The current mode of the primary display. False when there is no display (no X or Wayland
// session) or the system does not tell.
// A query that had to connect to the display keeps that connection until plat_display_release.
bool plat_display_desktop_mode(plat_display_mode_t& out);
// Drops the connection a desktop query kept, if any.
void plat_display_release();

} // namespace kelvo
