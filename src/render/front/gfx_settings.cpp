/*
 * Defines the graphics variables, registers them as a group and hands their values out cut to the
 * accepted ranges. The change hook on texture detail and anisotropy only sets a flag in the
 * gfx_front record, which gfx_present acts on later. For a software rasteriser it also replaces
 * untouched settings with cheaper ones.
 */
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "render/front/r_device.h"
#include "render/front/render_local.h"

#include <cstring>
#include <string>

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

// Registering and unregistering both walk this array, so a new variable has to be listed here too.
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
    // Cut when read, not when set: -1 reads as 0 and 5 reads as 2, while the variable keeps what
    // was entered.
    return detail < 0 ? 0 : (detail > 2 ? 2 : detail);
}

float gfx_get_anisotropy_factor() {
    if (!gfx_front().device)
        return 0.0f;
    const float factor = cvar_get_float(&r_anisotropy_factor);
    // Written so that a value that is no number reads as 0 too.
    return factor > 0.0f ? (factor < 1.0f ? factor : 1.0f) : 0.0f;
}

bool gfx_apply_device_defaults(const r_device_t& device) {
    if (!device.software_rasteriser)
        return false;
    struct device_default_t {
        const char* name;
        const char* value;
    };
    static constexpr device_default_t software_defaults[] = {
        {"r_msaa", "0"},
        {"r_anisotropy_factor", "0"},
    };
    std::string chosen, kept;
    for (const device_default_t& d : software_defaults) {
        // A variable that is not registered yet is skipped and appears in neither list of the log
        // line.
        cvar_t* cvar = cvar_find(d.name);
        if (!cvar)
            continue;
        // The modified flag counts even when the text equals the default, so an
        // r_anisotropy_factor marked modified at 0.25 is kept.
        const bool given = cvar->modified || strcmp(cvar->get_string(), cvar->default_text) != 0;
        // The set is tried only for a setting that was not given, and a refused one counts as
        // kept. The text is read afterwards, so the log shows the value in effect.
        std::string& list = given || !cvar->set(d.value) ? kept : chosen;
        list += std::string(list.empty() ? "" : ", ") + d.name + " " + cvar->get_string();
    }
    msg_info("[gfx] Software rasteriser: settings chosen for it: %s; given settings kept: %s",
             chosen.empty() ? "none" : chosen.c_str(), kept.empty() ? "none" : kept.c_str());
    return !chosen.empty();
}

bool gfx_get_quirks() {
    return r_quirks.get_int() != 0;
}

} // namespace kelvo
