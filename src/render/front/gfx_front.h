// The graphics front: the render core's outward face. It keeps the table of renderer drivers,
// the current device (the one buffers, hardware loads and the texture settings refer to), the
// engine buffer records (gfx_buffer.h), the graphics settings, the per-frame scene, present and
// capture calls, and thin `gfx_` functions that forward to the device and context operations
// (r_device.h, r_context.h) so that the rest of the program never reaches into them.
//
// Life: gfx_init and gfx_done come from the kernel's start-up (kernel/startup/render_steps.h);
// drivers register as their modules load; the game starts the devices (gfx_start_devices,
// render_module.h), opens a video mode on one, makes it current and drives every frame here.
//
// Settings (archived cvars, registered by gfx_init): "r_texture_detail" (0), texture size
// reduction 0-2; "r_anisotropy_factor" (0.25), the fraction of the device's anisotropy range;
// "r_quirks" (0), the drivers' quirk handling; "r_vsync" (1), the swap interval the drivers
// read when they create a context. A change of the first two drops every hardware copy at the
// next present, so that textures are made again with the new values on next use.
#pragma once

#include "kernel/math/math_types.h"
#include "render/front/r_types.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct hbmp_t;
struct oswindow_t;
struct r_context_base_t;
struct r_device_t;
struct r_drawable_t;
struct r_driver_t;
struct r_proto_t;

inline constexpr uint32_t GFX_DRIVERS_MAX = 4;
inline constexpr uint32_t GFX_CAPTURES_MAX = 4;

// Drivers. A fifth driver is refused with "[gfx] Driver table overflow." and false.
bool gfx_register_driver(r_driver_t* driver);
// Takes the driver out of the table (its module is going away); nothing when it is not there.
void gfx_unregister_driver(r_driver_t* driver);
uint32_t gfx_driver_count();
// Null with "[gfx] Driver not in driver table." past the count.
r_driver_t* gfx_get_driver(uint32_t index);
// The first driver whose name equals exactly (case-sensitive); null with "[gfx] Driver (%s) not
// in driver table." when none does.
r_driver_t* gfx_find_driver(const char* name);
// The first device of the driver whose name equals exactly; null with "[gfx] device enum: NULL
// driver provided!" or "[gfx] Unrecognized device (%s) in driver (%s).".
r_device_t* gfx_find_device(r_driver_t* driver, const char* name);
bool gfx_device_has_path(const r_device_t* device, gfx_path_t path);
// Read at gfx_init from the system's current display settings; 1600 x 1200 x 32 at 75 Hz when
// there are none.
const r_display_mode_t& gfx_get_desktop_mode();

// Makes device current (null: none) and returns the previous one. The device storage of every
// record that is not in system memory is destroyed on the old device first and then created on
// the new one; system-memory records keep theirs.
r_device_t* gfx_set_device(r_device_t* device);
r_device_t* gfx_get_device();

uint32_t gfx_get_mode_count(r_device_t* device);
bool gfx_get_mode(r_device_t* device, uint32_t index, r_display_mode_t& out);
bool gfx_mode_init(r_device_t* device, uint32_t mode_index, uint32_t refresh_hz, bool fullscreen);
void gfx_mode_shutdown(r_device_t* device);
bool gfx_pixelformat_choose(r_device_t* device, const r_pixel_format_t& request,
                            r_native_format_t& out);
r_context_base_t* gfx_context_create(r_device_t* device, oswindow_t* window,
                                     const r_native_format_t& format);
void gfx_context_destroy(r_context_base_t* context);
r_drawable_t* gfx_create_drawable(r_device_t* device, c_item_t* texture);
void gfx_destroy_drawable(r_drawable_t* drawable);
void gfx_drawable_get_size(r_drawable_t* drawable, uint32_t& width, uint32_t& height);
r_context_base_t* gfx_drawable_get_context(r_drawable_t* drawable);
void gfx_drawable_activate(r_drawable_t* drawable, gfx_path_t path);
void gfx_drawable_begin_update(r_drawable_t* drawable, r_surface_type_t surface);
void gfx_drawable_end_update(r_drawable_t* drawable);

// Frame.
void gfx_begin_scene(r_device_t* device);
void gfx_end_scene(r_device_t* device);
// The context's device presents; then, when a setting asked for it, every hardware copy is
// dropped.
void gfx_present(r_context_base_t* context);

// A one-shot callback for the next frame's picture: RGB, red first, rows top to bottom. The
// header (width, height, format, pixels) is valid only during the call.
using gfx_capture_fn_t = void (*)(const hbmp_t& image);
// False, with an error, while four captures are pending.
bool gfx_request_capture(gfx_capture_fn_t callback);
uint32_t gfx_pending_captures();
// Right after a frame was drawn and before it is presented: reads the frame back once and
// serves every pending capture from it, the most recently requested first.
void gfx_process_captures(r_context_base_t* context);

// Hardware copies through the current device's current context; nothing without one.
void gfx_hw_load(c_item_t* item);
void gfx_hw_free(c_item_t* item);
// Through the current device's main context; nothing without one.
void gfx_release_render_items(r_proto_t* proto);
void gfx_release_all_render_items();
// Clears the frame counters: the first five and the driver's first and third.
void gfx_reset_statistics(r_context_base_t* context);

// The settings as the drivers read them: 0 without a current device. Detail is cut to 0..2,
// the anisotropy factor to 0..1.
int32_t gfx_get_texture_detail();
float gfx_get_anisotropy_factor();
bool gfx_get_quirks();

// On a software rasteriser, the settings the game starts with so that it draws at a playable
// rate: no multisampling ("r_msaa" 0) and no anisotropic filtering ("r_anisotropy_factor" 0).
// A setting the player gave (on the command line, in a configuration or at the console: set,
// or not at its default) stays as given. Logs the choice in one "[gfx]" line; nothing on a
// hardware device. Whether a setting was changed.
bool gfx_apply_device_defaults(const r_device_t& device);

bool gfx_is_rendering_enabled();
void gfx_set_rendering_enabled(bool enabled);

} // namespace kelvo
