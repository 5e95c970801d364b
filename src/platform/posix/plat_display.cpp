#include "platform/plat_display.h"
#include "platform/posix/plat_sdl_local.h"

#include <cstdlib>

namespace kelvo {

namespace {

// The reference on SDL's video the desktop query opened. Kept until plat_display_release: the
// window host's connection then follows on the same one, where closing and connecting again
// right away costs about a tenth of a second.
bool query_hold = false;

} // namespace

bool plat_display_desktop_mode(plat_display_mode_t& out) {
    // Opened only for the query when the window host has not opened SDL's video yet, and only
    // on a real display: SDL would otherwise fall back to an off-screen driver.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            return false;
        plat_sdl_prepare();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        query_hold = true;
    }
    SDL_DisplayMode mode;
    const bool known = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    if (known) {
        out.width = uint32_t(mode.w);
        out.height = uint32_t(mode.h);
        out.bits_per_pixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        out.refresh_hz = mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
    }
    return known;
}

void plat_display_release() {
    if (!query_hold)
        return;
    query_hold = false;
    plat_sdl_video_quit();
}

} // namespace kelvo
