/*
 * Holds the state of the graphics front in one record and gives the rest of the program its entry
 * points. gfx_init fills the record and gfx_done takes it down. Functions that are handed a
 * device, context or drawable forward straight to it and need a valid one, while the hardware copy
 * and render item functions start from the current device and do nothing when it or its context is
 * not set.
 */
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "kernel/startup/render_steps.h"
#include "platform/plat_display.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/front/render_local.h"

#include <cstring>
#include <new>

namespace kelvo {
namespace {

// Used when the system reports no current display settings.
constexpr r_display_mode_t DEFAULT_DESKTOP_MODE = {1600, 1200, 32, 75};

void read_desktop_mode(r_display_mode_t& out) {
    plat_display_mode_t mode;
    if (!plat_display_desktop_mode(mode)) {
        out = DEFAULT_DESKTOP_MODE;
        return;
    }
    // A reported refresh rate of 0 or 1 is stored as 0, so both end up as one value; 60 stays 60.
    out = {mode.width, mode.height, mode.bits_per_pixel, mode.refresh_hz < 2 ? 0 : mode.refresh_hz};
}

} // namespace

gfx_front_t& gfx_front() {
    // Built on the first call, so code that runs during static initialisation can already use it.
    static gfx_front_t front;
    return front;
}

void gfx_init() {
    gfx_front_t& front = gfx_front();
    // Overwrites the pointer, so a second gfx_init needs a gfx_done before it.
    front.proto_pool = new node_pool_t(sizeof(r_proto_t), R_PROTO_POOL_BLOCK);
    gfx_settings_register();
    // Drivers registered before this point are forgotten, so registration has to follow gfx_init.
    front.drivers.clear();
    gfx_buffers_init();
    read_desktop_mode(front.desktop);
}

void gfx_done() {
    gfx_front_t& front = gfx_front();
    // Taken down in the reverse of the order in gfx_init: buffers, then settings, then the proto
    // pool.
    gfx_buffers_done();
    gfx_settings_unregister();
    delete front.proto_pool;
    front.proto_pool = nullptr;
    plat_display_release();
}

bool gfx_register_driver(r_driver_t* driver) {
    gfx_front_t& front = gfx_front();
    // Inserting at index count() puts the driver last, so the table keeps registration order and
    // gfx_find_driver prefers the earliest of two drivers with equal names.
    if (!front.drivers.prepend_copy(front.drivers.count(), driver)) {
        msg_error("[gfx] Driver table overflow.");
        return false;
    }
    return true;
}

void gfx_unregister_driver(r_driver_t* driver) {
    gfx_front_t& front = gfx_front();
    // The search stops at the first match and returns right after the removal, so the index is not
    // used again on the changed table.
    for (uint32_t i = 0; i < front.drivers.count(); ++i)
        if (front.drivers[i] == driver) {
            front.drivers.remove(i);
            return;
        }
}

uint32_t gfx_driver_count() {
    return gfx_front().drivers.count();
}

r_driver_t* gfx_get_driver(uint32_t index) {
    gfx_front_t& front = gfx_front();
    if (index >= front.drivers.count()) {
        msg_error("[gfx] Driver not in driver table.");
        return nullptr;
    }
    return front.drivers[index];
}

r_driver_t* gfx_find_driver(const char* name) {
    // A null driver name must not reach strcmp, hence the substitution; the name passed in has to
    // be non-null as well.
    for (r_driver_t* driver : gfx_front().drivers)
        if (strcmp(driver->name ? driver->name : "", name) == 0)
            return driver;
    msg_error("[gfx] Driver (%s) not in driver table.", name);
    return nullptr;
}

r_device_t* gfx_find_device(r_driver_t* driver, const char* name) {
    if (!driver) {
        msg_error("[gfx] device enum: NULL driver provided!");
        return nullptr;
    }
    for (uint32_t i = 0; i < driver->device_count(); ++i) {
        r_device_t* device = driver->device(i);
        if (strcmp(device->get_name(), name) == 0)
            return device;
    }
    msg_error("[gfx] Unrecognized device (%s) in driver (%s).", name,
              driver->name ? driver->name : "");
    return nullptr;
}

bool gfx_device_has_path(const r_device_t* device, gfx_path_t path) {
    return device->has_path(path);
}

const r_display_mode_t& gfx_get_desktop_mode() {
    return gfx_front().desktop;
}

r_device_t* gfx_get_device() {
    return gfx_front().device;
}

uint32_t gfx_get_mode_count(r_device_t* device) {
    return device->get_mode_count();
}

bool gfx_get_mode(r_device_t* device, uint32_t index, r_display_mode_t& out) {
    return device->get_mode(index, out);
}

bool gfx_mode_init(r_device_t* device, uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) {
    return device->mode_init(mode_index, refresh_hz, fullscreen);
}

void gfx_mode_shutdown(r_device_t* device) {
    device->mode_shutdown();
}

bool gfx_pixelformat_choose(r_device_t* device, const r_pixel_format_t& request,
                            r_native_format_t& out) {
    return device->pixelformat_choose(request, out);
}

r_context_base_t* gfx_context_create(r_device_t* device, oswindow_t* window,
                                     const r_native_format_t& format) {
    return device->context_create(window, format);
}

void gfx_context_destroy(r_context_base_t* context) {
    // A context knows its device, so the one that owns it also destroys it; the pointer must not
    // be used afterwards.
    context->device->context_destroy(context);
}

r_drawable_t* gfx_create_drawable(r_device_t* device, c_item_t* texture) {
    return device->drawable_create(texture);
}

void gfx_destroy_drawable(r_drawable_t* drawable) {
    // The device is reached through the drawable's context, so drawables have to be destroyed
    // while their context still exists.
    drawable->context->device->drawable_destroy(drawable);
}

void gfx_drawable_get_size(r_drawable_t* drawable, uint32_t& width, uint32_t& height) {
    drawable->get_size(width, height);
}

r_context_base_t* gfx_drawable_get_context(r_drawable_t* drawable) {
    return drawable->context;
}

void gfx_drawable_activate(r_drawable_t* drawable, gfx_path_t path) {
    drawable->activate(path);
}

void gfx_drawable_begin_update(r_drawable_t* drawable, r_surface_type_t surface) {
    drawable->surface_begin_update(surface);
}

void gfx_drawable_end_update(r_drawable_t* drawable) {
    drawable->surface_end_update();
}

void gfx_hw_load(c_item_t* item) {
    r_device_t* device = gfx_front().device;
    if (device && device->current_context)
        device->current_context->hw_load(item);
}

void gfx_hw_free(c_item_t* item) {
    r_device_t* device = gfx_front().device;
    if (device && device->current_context)
        device->current_context->hw_free(item);
}

void gfx_release_render_items(r_proto_t* proto) {
    // The main context is used whichever one is current, because release_render_items unlinks a
    // list from its own context's chain and returns the memory to that context's pool.
    r_device_t* device = gfx_front().device;
    if (device && device->main_context)
        device->main_context->release_render_items(proto);
}

void gfx_release_all_render_items() {
    r_device_t* device = gfx_front().device;
    if (device && device->main_context)
        device->main_context->release_all_render_items();
}

void gfx_reset_statistics(r_context_base_t* context) {
    // The seventh and ninth counters are per-frame counters of the drivers; the others of
    // theirs run on.
    static constexpr uint32_t cleared[] = {
        R_STAT_TRIANGLES,  R_STAT_LINES,        R_STAT_VERTICES,    R_STAT_INDICES,
        R_STAT_DRAW_CALLS, R_STAT_DRIVER_0 + 1, R_STAT_DRIVER_0 + 3};
    // R_STAT_DRIVER_0 is 5, so the last two entries are slots 6 and 8; slots 5, 7, 9 and 10 keep
    // their values.
    for (uint32_t i : cleared)
        context->stats[i] = 0;
}

bool gfx_is_rendering_enabled() {
    return gfx_front().rendering_enabled;
}

void gfx_set_rendering_enabled(bool enabled) {
    // Only stores the flag; the forwarding functions above do not test it.
    gfx_front().rendering_enabled = enabled;
}

} // namespace kelvo
