// The graphics front's state, shared by its files (gfx_front.cpp, gfx_buffer.cpp,
// gfx_frame.cpp, gfx_settings.cpp). Only the render folder includes this.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/pools/node_pool.h"
#include "render/front/gfx_buffer.h"
#include "render/front/gfx_front.h"

namespace kelvo {

struct gfx_front_t {
    gfx_front_t() { buffers.next = buffers.prev = &buffers; }
    gfx_front_t(const gfx_front_t&) = delete;
    gfx_front_t& operator=(const gfx_front_t&) = delete;

    array_local_t<r_driver_t*, GFX_DRIVERS_MAX> drivers;
    r_device_t* device = nullptr;
    node_pool_t* proto_pool = nullptr;
    gfx_buffer_t buffers; // sentinel of the circular list of every record
    gfx_buffer_t* user_buffer = nullptr;
    gfx_capture_fn_t captures[GFX_CAPTURES_MAX] = {};
    uint32_t capture_count = 0;
    r_display_mode_t desktop = {};
    bool hw_reload = false;
    bool rendering_enabled = false;
};

gfx_front_t& gfx_front();

// The buffer list: made and freed by gfx_init / gfx_done.
void gfx_buffers_init();
void gfx_buffers_done();
// The settings: registered by gfx_init, removed by gfx_done.
void gfx_settings_register();
void gfx_settings_unregister();

} // namespace kelvo
