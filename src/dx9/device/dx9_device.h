// The Direct3D 9 driver "dx9" and its one device: the API object, the adapter chosen at the
// probe, the display mode, the Direct3D device of the window's context, the buffer records'
// storage and the read-back of the back buffer.
//
// The API object lives between init and shutdown (the probe makes its own and drops it). The
// Direct3D device lives from context_create to context_destroy. Failures of Direct3D calls go
// through the driver's error line (dx9_error.h); the device never resets a lost device.
#pragma once

#include "dx9/dx9_com.h"
#include "render/front/r_device.h"

#include <d3d9.h>

namespace kelvo::dx9 {

struct adapter_t {
    uint32_t ordinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    D3DCAPS9 caps = {};
};

// The behaviour-flag sets context_create tries, in order: hardware, mixed, then software
// vertex processing, each on a pure device.
inline constexpr DWORD DEVICE_CREATE_FLAGS[3] = {
    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
    D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
};

struct device_t : r_device_t {
    device_t();
    // Releases the Direct3D device and both API objects.
    ~device_t() override;

    // Makes the API object, reads the adapters, the multisample counts, the render paths and
    // the anisotropy range, and drops the API object again. False only when no API object can
    // be made.
    bool probe() override;
    // Makes the API object.
    bool init() override;
    // Releases both API objects.
    void shutdown() override;
    void suspend() override {}
    void resume() override {}
    void update() override {}
    const char* get_name() override { return "dx9"; }
    void lock() override {}
    void unlock() override {}
    // The adapter's X8R8G8B8 modes; 0 without an API object.
    uint32_t get_mode_count() override;
    // False without an API object.
    bool get_mode(uint32_t index, r_display_mode_t& out) override;
    // Only stores the values: the mode takes effect at context_create.
    bool mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) override;
    void mode_shutdown() override {}
    // Present, BeginScene and EndScene each log a failure when they start failing and again
    // only after they succeeded in between.
    void present(r_context_base_t* context) override;
    void read_pixels(uint8_t* out, const rectangle_t<int>& rect) override;
    void buffer_create(gfx_buffer_t* buffer) override;
    void buffer_destroy(gfx_buffer_t* buffer) override;
    void begin_scene() override;
    void end_scene() override;
    void set_gamma(float gamma) override;
    // Format 0; samples: the index of the one bit of the request's mask, -1 (none) otherwise.
    bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) override;
    // Creates the Direct3D device on the window (full screen in the stored mode), the context,
    // makes this the current device and opens the context. Null, with nothing changed, without
    // an API object (before init), when the mode cannot be read or when no behaviour-flag set is
    // accepted.
    r_context_base_t* context_create(oswindow_t* window, const r_native_format_t& format) override;
    // Frees the hardware copies, unbinds the device, closes and deletes the context and
    // releases the Direct3D device. The API object stays.
    void context_destroy(r_context_base_t* context) override;
    // A dx9::drawable_t on the main context; null without a texture or a main context.
    r_drawable_t* drawable_create(c_item_t* texture) override;
    void drawable_destroy(r_drawable_t* drawable) override;

    // The API object (extended when that entry point exists); false, logged, without either.
    bool create_api();

    oswindow_t* output_window = nullptr;    // the window of the main context
    com_pointer_t<IDirect3D9> d3d;          // the API object
    com_pointer_t<IDirect3D9Ex> d3d_ex;     // the same, when made by the extended entry point
    com_pointer_t<IDirect3DDevice9> device; // the device of the main context
    uint32_t mode_index = 0;
    uint32_t refresh_hz = 0;
    bool fullscreen = false;
    adapter_t adapter;
    D3DPOOL texture_pool = D3DPOOL_DEFAULT;
    D3DPOOL static_vertex_pool = D3DPOOL_DEFAULT;
    D3DPOOL static_index_pool = D3DPOOL_DEFAULT;
    static constexpr D3DPOOL dynamic_vertex_pool = D3DPOOL_DEFAULT;
    static constexpr D3DPOOL dynamic_index_pool = D3DPOOL_DEFAULT;
    D3DTEXTUREFILTERTYPE min_filter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE mag_filter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE mip_filter = D3DTEXF_LINEAR;

    // Whether the last Present, BeginScene, EndScene failed (its failure is logged already).
    bool present_failing = false;
    bool begin_scene_failing = false;
    bool end_scene_failing = false;
};

} // namespace kelvo::dx9
