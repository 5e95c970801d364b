#include "kernel/cvar/cvar.h"
#include "render/front/render_local.h"

namespace kelvo {
namespace {

// Accepts every value; the hardware copies are dropped at the next present.
bool flag_hw_reload(cvar_t*, const char*) {
    gfx_front().hw_reload = true;
    return true;
}

cvar_t r_texture_detail("r_texture_detail", "0", CVAR_INT, CVAR_ARCHIVE, &flag_hw_reload);
cvar_t r_anisotropy_factor("r_anisotropy_factor", "0.25", CVAR_FLOAT, CVAR_ARCHIVE,
                           &flag_hw_reload);
cvar_t r_quirks("r_quirks", "0", CVAR_INT, CVAR_ARCHIVE);
cvar_t r_vsync("r_vsync", "1", CVAR_INT, CVAR_ARCHIVE);

cvar_t* const settings[] = {&r_texture_detail, &r_anisotropy_factor, &r_quirks, &r_vsync};

} // namespace

void gfx_settings_register() {
    for (cvar_t* cvar : settings)
        cvar_register(cvar, false);
}

void gfx_settings_unregister() {
    for (cvar_t* cvar : settings)
        cvar_unregister(cvar);
}

int32_t gfx_get_texture_detail() {
    if (!gfx_front().device)
        return 0;
    const int32_t detail = r_texture_detail.get_int();
    return detail < 0 ? 0 : (detail > 2 ? 2 : detail);
}

float gfx_get_anisotropy_factor() {
    if (!gfx_front().device)
        return 0.0f;
    const float factor = cvar_get_float(&r_anisotropy_factor);
    // Written so that a value that is no number reads as 0 too.
    return factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
}

bool gfx_get_quirks() {
    return r_quirks.get_int() != 0;
}

} // namespace kelvo
