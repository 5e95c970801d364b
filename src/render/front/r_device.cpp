/*
 * Holds the parts of the renderer interface that need no graphics API: path names, a driver's
 * device list, a device's path list, the gamma ramp and the plain drawable. Paths recorded through
 * add_path are what has_path later searches. A drawable keeps a reference on its texture and
 * passes its work on to the context it was given.
 */
#include "render/front/r_device.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/front/r_context.h"

#include <cmath>

namespace kelvo {
namespace {

// Looked up by path - GFX_PATH_GL1X, so the order must follow the path values up to GFX_PATH_SM3X
// without a gap.
const char* const path_names[] = {
    "GL1X",       "GL2X", "ARB1",         "ARB2 (fvp)", "ARB2",       "NV1X", "NV2X (fvp)", "NV2X",
    "NV3X (fvp)", "NV3X", "NV4X (fvp)",   "NV4X",       "R2XX (fvp)", "R2XX", "R3XX (fvp)", "R3XX",
    "R4XX (fvp)", "R4XX", "D3D8.X (FFP)", "SM1X",       "SM2X",       "SM3X",
};

} // namespace

const char* gfx_path_name(uint32_t path) {
    if (path < GFX_PATH_GL1X || path > GFX_PATH_SM3X)
        return "<unknown path>";
    return path_names[path - GFX_PATH_GL1X];
}

bool gfx_path_uses_texture_enables(uint32_t path) {
    switch (path) {
    case GFX_PATH_ARB1:
    case GFX_PATH_NV1X:
    case GFX_PATH_R2XX_FVP:
    case GFX_PATH_R2XX:
    case GFX_PATH_R3XX_FVP:
    case GFX_PATH_R4XX_FVP:
    case GFX_PATH_D3D8_FFP:
        return true;
    default:
        // GL1X and values outside the known range count as yes; an unlisted path inside it, such
        // as GL2X or ARB2, gives no.
        return path < GFX_PATH_GL2X || path > GFX_PATH_SM3X;
    }
}

bool r_driver_t::add_device(r_device_t* device) {
    K_ASSERT(device, "Bad argument: null device added to a driver.");
    // Tested before anything is written, so a refused device keeps its driver pointer as it was.
    if (count == R_DRIVER_DEVICES_MAX) {
        msg_error("[gfx] Driver (%s) device list overflow: device (%s) refused.", name,
                  device->name ? device->name : "");
        return false;
    }
    devices[count++] = device;
    device->driver = this;
    return true;
}

uint32_t gfx_driver_device_count(const r_driver_t* driver) {
    return driver->device_count();
}

r_device_t* gfx_driver_device_get(const r_driver_t* driver, uint32_t index) {
    return driver->device(index);
}

r_device_t::r_device_t() {
    kind = HW_DEVICE_KIND_RENDER;
}

void r_device_t::suspend() {
    state = HW_DEVICE_SUSPENDED;
    mode_shutdown();
}

void r_device_t::add_path(gfx_path_t path) {
    paths.prepend_copy(paths.count(), path); // null, nothing stored, once the list is full
    msg_info("Rendering path available: %s", gfx_path_name(path));
}

bool r_device_t::has_path(gfx_path_t path) const {
    for (gfx_path_t p : paths)
        if (p == path)
            return true;
    return false;
}

bool gfx_gamma_ramp(float gamma, uint16_t ramp[256]) {
    // NaN compares false with everything, so gamma <= 0 alone would let it through; isfinite stops
    // it.
    if (!std::isfinite(gamma) || gamma <= 0.0f) {
        msg_warning("[gfx] Gamma %g ignored: it must be a finite number above 0.", double(gamma));
        return false;
    }
    // Single precision throughout: the ramp differs from a double-precision one in a few
    // entries (190 and 210 at gamma 1.8), and displays are set up for this one.
    const float exponent = 1.0f / gamma;
    // At gamma 2 the exponent is 0.5, so entry 64 is sqrt(64 / 255) x 65535, about 32831.7, stored
    // as 32831.
    for (uint32_t i = 0; i < 256; ++i) {
        float value = std::pow(float(i) / 255.0f, exponent) * 65535.0f;
        // Converting a float outside the range of uint16_t is undefined, so the clamp has to come
        // before the cast.
        value = value < 0.0f ? 0.0f : (value > 65535.0f ? 65535.0f : value);
        ramp[i] = uint16_t(value);
    }
    return true;
}

r_drawable_t::r_drawable_t(c_item_t* texture_item, r_context_base_t* owner_context)
    : texture(texture_item), context(owner_context) {
    K_ASSERT(texture, "Bad argument: a drawable needs a texture.");
    texture->add_reference();
    msg_info("[gfx] Created drawable (%s)", texture->name());
}

r_drawable_t::~r_drawable_t() {
    // The name is read while the reference is still held; after the drop the item may be gone.
    msg_info("[gfx] Destroying drawable (%s)", texture->name());
    texture->drop_reference();
}

void r_drawable_t::activate(gfx_path_t path) {
    context->set_path(path);
}

void r_drawable_t::deactivate() {
    context->reset_state();
}

void r_drawable_t::surface_begin_update(r_surface_type_t surface) {
    context->begin_surface_target(texture, surface);
}

void r_drawable_t::surface_end_update() {
    context->end_surface_target(texture);
}

} // namespace kelvo
