// The Direct3D 9 driver "dx9" and its one device: the API object, the adapter chosen at the
// probe, the display mode, the Direct3D device of the window's context, the buffer records'
// storage and the read-back of the back buffer.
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

struct device_t : r_device_t {
    device_t();
    ~device_t() override;

    // The r_device_t operations are declared and defined by the device's own files.

    oswindow_t* output_window = nullptr;      // the window of the main context
    com_pointer_t<IDirect3D9> d3d;            // the API object
    com_pointer_t<IDirect3D9Ex> d3d_ex;       // the same, when made by the extended entry point
    com_pointer_t<IDirect3DDevice9> device;   // the device of the main context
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
};

} // namespace kelvo::dx9
