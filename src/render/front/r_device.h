// The renderer interface: a driver (`r_driver_t`) owns devices, a device (`r_device_t`, a
// hardware device of kind render) owns display modes, buffers, contexts and drawables, and a
// drawable (`r_drawable_t`) is a texture that can be rendered into. Contexts are in
// r_context.h. The OpenGL and Direct3D 9 drivers implement exactly these operations in exactly
// this slot order, so everything above the driver is written once against them; the front
// functions (gfx_front.h) forward to them on the current device and context.
//
// Ownership: a driver's device list does not own its devices (the base destructor neither
// shuts them down nor deletes them); the driver that made them frees them. A device owns the
// contexts and drawables it creates until their destroy operation.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "kernel/module/hw_device.h"
#include "render/front/r_types.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct oswindow_t;
struct r_context_base_t;
struct r_drawable_t;
struct r_device_t;

inline constexpr uint32_t R_DRIVER_DEVICES_MAX = 4;
inline constexpr uint32_t R_DEVICE_PATHS_MAX = 23;

struct r_driver_t {
    r_driver_t() = default;
    r_driver_t(const r_driver_t&) = delete;
    r_driver_t& operator=(const r_driver_t&) = delete;

    // Does no work of its own: the devices stay as they are.
    virtual ~r_driver_t() = default;
    // Display name ("OpenGL"); the table finds a driver by `name` instead.
    virtual const char* get_name() = 0;
    // Creates each device the driver offers, probes it and keeps those whose probe succeeds.
    virtual void create_devices() = 0;

    // Appends the device and makes this driver its owner. A fifth device is refused with an
    // error and false: the list holds four.
    bool add_device(r_device_t* device);
    uint32_t device_count() const { return count; }
    // Null past the count.
    r_device_t* device(uint32_t index) const { return index < count ? devices[index] : nullptr; }

    const char* name = "undefined"; // the driver's table name ("gl")
    r_device_t* devices[R_DRIVER_DEVICES_MAX] = {};
    uint32_t count = 0;
};

// A device starts shut down (state 2), of kind render, not detected.
struct r_device_t : hw_device_t {
    r_device_t();

    // The hw_device_t operations: `detect` is the probe (fills the capabilities and the path
    // list; base false); init opens the API (base true); shutdown releases it; suspend sets
    // state 1 and shuts the display mode down; resume and update do nothing.
    bool detect() override { return probe(); }
    bool init() override { return true; }
    void suspend() override;
    void resume() override {}
    virtual bool probe() { return false; }

    virtual const char* get_name() = 0;
    // Keeps the driver module alive while the device is in use.
    virtual void lock() {}
    virtual void unlock() {}
    // Always "n/a".
    virtual const char* get_description() { return "n/a"; }
    virtual void reserved_0() {}
    virtual void reserved_1() {}
    virtual uint32_t get_mode_count() = 0;
    virtual bool get_mode(uint32_t index, r_display_mode_t& out) = 0;
    // refresh 0: the mode's own. A windowed call only records the flag; a full-screen one
    // switches the display and remembers the gamma ramp in force before.
    virtual bool mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) = 0;
    // Restores the desktop mode and gamma ramp.
    virtual void mode_shutdown() = 0;
    virtual void present(r_context_base_t* context) = 0;
    // 24-bit RGB of the rectangle of the current frame, rows top to bottom.
    virtual void read_pixels(uint8_t* out, const rectangle_t<int>& rect) = 0;
    // The device storage of an engine buffer record (an index buffer when its flags have 8).
    virtual void buffer_create(gfx_buffer_t* buffer) = 0;
    virtual void buffer_destroy(gfx_buffer_t* buffer) = 0;
    virtual void begin_scene() = 0;
    virtual void end_scene() = 0;
    // Full screen only: loads the ramp of gfx_gamma_ramp for red, green and blue.
    virtual void set_gamma(float gamma) = 0;
    // False when no format matches.
    virtual bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) = 0;
    // Makes the window's context, stores it as the main context and opens it.
    virtual r_context_base_t* context_create(oswindow_t* window,
                                             const r_native_format_t& format) = 0;
    // Closes and frees it.
    virtual void context_destroy(r_context_base_t* context) = 0;
    virtual r_drawable_t* drawable_create(c_item_t* texture) = 0;
    virtual void drawable_destroy(r_drawable_t* drawable) = 0;

    // Appends the path to the supported list (nothing stored once 23 are there) and logs
    // "Rendering path available: %s" in any case.
    void add_path(gfx_path_t path);
    bool has_path(gfx_path_t path) const;

    array_local_t<gfx_path_t, R_DEVICE_PATHS_MAX> paths;
    r_driver_t* driver = nullptr;
    r_context_base_t* main_context = nullptr;
    r_context_base_t* current_context = nullptr; // set by make_current
    // Bit n: n samples per pixel usable; bit 0 (no multisampling) once probed.
    uint64_t multisample_mask = 0;
    uint8_t anisotropy_supported = 0;
    float anisotropy_min = 1.0f;
    float anisotropy_max = 1.0f;
    // The implementation draws on the CPU (a software rasteriser): the game then starts with
    // settings it can draw at a playable rate (gfx_apply_device_defaults).
    uint8_t software_rasteriser = 0;
};

// The ramp set_gamma loads: entry i is (i / 255) ^ (1 / gamma) x 65535 computed in single
// precision, cut to an integer and clamped to 0..65535. A gamma that is not finite or not above 0
// would give an infinite or negative exponent (a black or inverted screen): it is ignored with a
// warning, the ramp is left as it was and the answer is false.
bool gfx_gamma_ramp(float gamma, uint16_t ramp[256]);

// A render target: a texture the context draws into. The texture item is referenced for the
// drawable's life.
struct r_drawable_t {
    // Logs "[gfx] Created drawable (%s)" with the texture's name.
    r_drawable_t(c_item_t* texture_item, r_context_base_t* owner_context);
    r_drawable_t(const r_drawable_t&) = delete;
    r_drawable_t& operator=(const r_drawable_t&) = delete;
    // Logs "[gfx] Destroying drawable (%s)" and drops the texture.
    virtual ~r_drawable_t();
    // The texture's size, read with the texture locked.
    virtual void get_size(uint32_t& width, uint32_t& height) = 0;
    // A plain drawable forwards to its context's set_path.
    virtual void activate(gfx_path_t path);
    // A plain drawable forwards to its context's reset_state.
    virtual void deactivate();
    // A plain drawable forwards to begin_surface_target with its texture.
    virtual void surface_begin_update(r_surface_type_t surface);
    // A plain drawable forwards to end_surface_target with its texture.
    virtual void surface_end_update();

    c_item_t* texture;
    r_context_base_t* context;
};

} // namespace kelvo
