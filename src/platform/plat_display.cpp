#include "platform/plat_display.h"
#include "platform/plat_sdl_local.h"

#include <cstdlib>

namespace kelvo {

bool plat_display_desktop_mode(plat_display_mode_t& out) {
    // Opened only for the query when the window host has not opened SDL's video yet, and only
    // on a real display: SDL would otherwise fall back to an off-screen driver.
    const bool opened_here = SDL_WasInit(SDL_INIT_VIDEO) == 0;
    if (opened_here) {
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            return false;
        plat_sdl_prepare();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
    }
    SDL_DisplayMode mode;
    const bool known = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    if (known) {
        out.width = uint32_t(mode.w);
        out.height = uint32_t(mode.h);
        out.bits_per_pixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        out.refresh_hz = mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
    }
    if (opened_here) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            plat_wgl_forget_configs();
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
    return known;
}

} // namespace kelvo
