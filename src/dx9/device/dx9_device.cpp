/*
 * Brings up Direct3D 9 for the renderer: it picks an adapter, creates the device that a window's
 * context draws with, and passes presenting, scenes, gamma and buffer storage on to it. probe
 * records the adapter and its abilities through a temporary API object; init makes that object
 * again, and context_create combines it with the recorded adapter and the mode stored by
 * mode_init. Calls that need the API object or the device do nothing, or report failure, while it
 * is absent. context_destroy releases the Direct3D device last, after the hardware copies and the
 * context that depend on it.
 */
#include "dx9/device/dx9_device.h"

#include "dx9/buffer/dx9_buffer.h"
#include "dx9/context/dx9_context.h"
#include "dx9/device/dx9_drawable.h"
#include "dx9/dx9_error.h"
#include "kernel/mm/m_server.h"
#include "kernel/module/dl_library.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/util/numeric.h"
#include "kernel/window/oswindow.h"
#include "platform/win32/plat_win32_window.h"
#include "render/front/gfx_front.h"

#include <cstring>

namespace kelvo::dx9 {
namespace {

constexpr UINT SDK_VERSION = 32;

using create9_fn = IDirect3D9*(WINAPI*)(UINT sdk_version);
using create9_ex_fn = HRESULT(WINAPI*)(UINT sdk_version, IDirect3D9Ex** out);

// Indexed by the same attempt number as DEVICE_CREATE_FLAGS, so the two arrays must keep the same
// order.
const char* const DEVICE_CREATE_NAMES[3] = {"HWVP", "MXVP", "SWVP"};

} // namespace

device_t::device_t() {
    name = "dx9";
    kind = HW_DEVICE_KIND_RENDER;
}

device_t::~device_t() = default;

// Drops any earlier objects, then tries the extended entry point and falls back to the plain one
// if that is absent or fails. The choice also sets the memory pools, so it must be made before
// resources are created.
bool device_t::create_api() {
    d3d.reset();
    d3d_ex.reset();
    // Read each time: tests and the kernel may resolve the entry points again.
    const dl_imports_t& imports = dl_imports();
    if (auto create_ex = reinterpret_cast<create9_ex_fn>(imports.direct3d_create9_ex)) {
        IDirect3D9Ex* made = nullptr;
        if (SUCCEEDED(create_ex(SDK_VERSION, &made)) && made) {
            *d3d_ex.receive() = made;
            // Both pointers name the same object, so the rest of the code can use d3d alone and
            // test d3d_ex only to learn which kind it has.
            d3d = made;
            // Devices of the extended API do not accept D3DPOOL_MANAGED, so static resources go
            // into the default pool.
            texture_pool = static_vertex_pool = static_index_pool = D3DPOOL_DEFAULT;
            return true;
        }
    }
    // Without the extended object a device can be lost: what outlives that must be managed.
    texture_pool = static_vertex_pool = static_index_pool = D3DPOOL_MANAGED;
    auto create = reinterpret_cast<create9_fn>(imports.direct3d_create9);
    IDirect3D9* made = create ? create(SDK_VERSION) : nullptr;
    if (!made) {
        msg_error("[dx9] Failed to detect Direct3D9.");
        return false;
    }
    *d3d.receive() = made;
    return true;
}

bool device_t::probe() {
    if (!create_api())
        return false;
    msg_info("[dx9] Direct3D9%s detected.", d3d_ex ? "Ex" : "");
    const UINT adapters = d3d->GetAdapterCount();
    msg_info("[dx9] Number of adapters found: %u", adapters);
    // Bit s stands for s samples, and bit 0, for no multisampling, is set from the start. An
    // adapter that supports only 4 samples ends with 1 | 16 = 17.
    multisample_mask = 1;
    for (UINT i = 0; i < adapters; ++i) {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        d3d->GetAdapterIdentifier(i, 0, &identifier);
        const DWORD high = DWORD(identifier.DriverVersion.HighPart);
        const DWORD low = identifier.DriverVersion.LowPart;
        msg_info("[dx9] Adapter #%u: %s (%s) [driver version: %u.%u.%u.%u]", i,
                 identifier.Description, identifier.Driver, unsigned(HIWORD(high)),
                 unsigned(LOWORD(high)), unsigned(HIWORD(low)), unsigned(LOWORD(low)));
        D3DCAPS9 caps = {};
        // An adapter without hardware capabilities is passed over; the first one that answers is
        // kept and ends the loop, so later adapters are not examined.
        if (FAILED(d3d->GetDeviceCaps(i, D3DDEVTYPE_HAL, &caps))) {
            msg_info("[dx9] Adapter #%u: failed to query capabilities.", i);
            continue;
        }
        for (uint32_t samples = 2; samples <= 16; ++samples) {
            const auto type = D3DMULTISAMPLE_TYPE(samples);
            // A count is accepted only if both the colour and the depth-stencil format support it,
            // because the two surfaces bound together must have the same sample count.
            if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(i, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                          type, nullptr)) &&
                SUCCEEDED(d3d->CheckDeviceMultiSampleType(i, D3DDEVTYPE_HAL, D3DFMT_D24S8, FALSE,
                                                          type, nullptr)))
                multisample_mask |= uint64_t(1) << samples;
        }
        adapter.ordinal = i;
        adapter.identifier = identifier;
        adapter.caps = caps;
        break;
    }
    // If no adapter answered, the capabilities keep their initial zeros: no path is added below,
    // yet the probe still succeeds.
    const D3DCAPS9& caps = adapter.caps;
    if (caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) &&
        caps.PixelShaderVersion >= D3DPS_VERSION(2, 0))
        add_path(GFX_PATH_SM2X);
    // Tested independently of the 2.0 case, so hardware with both shader versions at 3.0 offers
    // both paths.
    if (caps.VertexShaderVersion >= D3DVS_VERSION(3, 0) &&
        caps.PixelShaderVersion >= D3DPS_VERSION(3, 0))
        add_path(GFX_PATH_SM3X);
    // The engine's normalised colours are red first, which only UBYTE4N reads as they are.
    if (!(caps.DeclTypes & D3DDTCAPS_UBYTE4N))
        msg_warning("[dx9] The device cannot read normalised byte colours; vertex colours keep "
                    "the device's own channel order.");
    if (caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) {
        anisotropy_supported = 1;
        anisotropy_min = 1.0f;
        anisotropy_max = float(uint32_t(caps.MaxAnisotropy));
    }
    // Only the API objects go. The adapter, mask, paths and anisotropy range stay for init and
    // context_create to build on.
    shutdown();
    return true;
}

bool device_t::init() {
    return create_api();
}

void device_t::shutdown() {
    d3d.reset();
    d3d_ex.reset();
    state = HW_DEVICE_SHUT_DOWN;
}

uint32_t device_t::get_mode_count() {
    if (!d3d)
        return 0;
    // Must use the same format as get_mode, since mode indices are only meaningful within one
    // format's list.
    return d3d->GetAdapterModeCount(adapter.ordinal, D3DFMT_X8R8G8B8);
}

bool device_t::get_mode(uint32_t index, r_display_mode_t& out) {
    if (!d3d)
        return false;
    D3DDISPLAYMODE mode = {};
    if (FAILED(d3d->EnumAdapterModes(adapter.ordinal, D3DFMT_X8R8G8B8, index, &mode))) {
        msg_info("[dx9] Direct3D9 failed to get information of video mode #%u.", index);
        return false;
    }
    // 32 is the pixel size in bits of the X8R8G8B8 format being listed.
    out = {mode.Width, mode.Height, 32, mode.RefreshRate};
    return true;
}

bool device_t::mode_init(uint32_t index, uint32_t refresh, bool full_screen) {
    mode_index = index;
    refresh_hz = refresh;
    fullscreen = full_screen;
    return true;
}

void device_t::present(r_context_base_t*) {
    if (!device)
        return;
    const bool failed = FAILED(device->Present(nullptr, nullptr, nullptr, nullptr));
    if (failed && !present_failing)
        msg_warning("[dx9] Present failed.");
    // Stored on success as well, so a later failure is logged anew: for fail, fail, succeed, fail
    // the first and the last are reported.
    present_failing = failed;
}

void device_t::begin_scene() {
    if (!device)
        return;
    const HRESULT result = device->BeginScene();
    if (FAILED(result) && !begin_scene_failing)
        log_error("BeginScene failed!", result);
    begin_scene_failing = FAILED(result);
}

void device_t::end_scene() {
    if (!device)
        return;
    const HRESULT result = device->EndScene();
    if (FAILED(result) && !end_scene_failing)
        log_error("EndScene failed!", result);
    end_scene_failing = FAILED(result);
}

void device_t::set_gamma(float gamma) {
    // A Direct3D gamma ramp takes effect only in full screen, so windowed mode leaves it alone.
    if (!fullscreen || !device)
        return;
    uint16_t ramp[256];
    if (!gfx_gamma_ramp(gamma, ramp))
        return;
    D3DGAMMARAMP channels;
    // One ramp serves all three channels. Each channel array also has 256 entries of 16 bits, so
    // sizeof ramp fills it exactly.
    memcpy(channels.red, ramp, sizeof ramp);
    memcpy(channels.green, ramp, sizeof ramp);
    memcpy(channels.blue, ramp, sizeof ramp);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &channels);
}

bool device_t::pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) {
    out.value = 0;
    // The 64-bit mask is passed as its low and high halves. A mask with only bit 4 set gives 4,
    // which context_create uses directly as the multisample type; the -1 for anything but a single
    // bit becomes D3DMULTISAMPLE_NONE there.
    out.samples =
        uint32_t(bit_index_u64(uint32_t(request.sample_mask), uint32_t(request.sample_mask >> 32)));
    return true;
}

void device_t::buffer_create(gfx_buffer_t* buffer) {
    // Client memory gets no Direct3D storage; context_t::place copies it into an upload buffer for
    // the draw instead.
    if (!buffer || (buffer->flags & GFX_BUFFER_USER_MEMORY) == GFX_BUFFER_USER_MEMORY)
        return;
    buffer_t* storage = (buffer->flags & GFX_BUFFER_INDEX)
                            ? static_cast<buffer_t*>(new index_buffer_t(buffer, this))
                            : new vertex_buffer_t(buffer, this);
    storage->refill();
}

void device_t::buffer_destroy(gfx_buffer_t* buffer) {
    // Deleting a null storage does nothing, so records that never got any, such as client memory,
    // can come through here too.
    if (buffer)
        delete buffer->storage;
}

r_context_base_t* device_t::context_create(oswindow_t* window, const r_native_format_t& format) {
    if (!d3d)
        return nullptr;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType =
        format.samples == uint32_t(-1) ? D3DMULTISAMPLE_NONE : D3DMULTISAMPLE_TYPE(format.samples);
    parameters.MultiSampleQuality = 0;
    // Direct3D 9 allows a multisampled back buffer only with this swap effect.
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = plat_win32_window_handle(oswindow_get_handle(window));
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    parameters.Flags = 0;
    // Present does not wait for the vertical retrace.
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (fullscreen) {
        r_display_mode_t mode;
        // The stored index is only checked now, since mode_init accepts any value; a bad one fails
        // before anything has been created.
        if (!get_mode(mode_index, mode)) {
            msg_info("[dx9] Direct3D9 failed to query vmode #%u in #mode_init.", mode_index);
            return nullptr;
        }
        parameters.Windowed = FALSE;
        parameters.BackBufferWidth = mode.width;
        parameters.BackBufferHeight = mode.height;
        parameters.FullScreen_RefreshRateInHz = refresh_hz;
    } else {
        // Width and height stay 0, which makes Direct3D take the size of the window's client area.
        parameters.Windowed = TRUE;
    }

    UINT ordinal = adapter.ordinal;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    const UINT adapters = d3d->GetAdapterCount();
    for (UINT i = 0; i < adapters; ++i) {
        D3DADAPTER_IDENTIFIER9 identifier = {};
        // An adapter whose description contains this text replaces the one found by the probe, and
        // it has to be opened with the reference device type.
        if (SUCCEEDED(d3d->GetAdapterIdentifier(i, 0, &identifier)) &&
            strstr(identifier.Description, "PerfHUD")) {
            ordinal = i;
            type = D3DDEVTYPE_REF;
            msg_info("[dx9] nVidia PerfHUD detected.");
            break;
        }
    }

    bool created = false;
    // Stops at the first flag set that works, so the less capable vertex processing modes are
    // reached only after a failure.
    for (uint32_t attempt = 0; attempt < 3 && !created; ++attempt) {
        // CreateDevice writes the sizes it chose back: each attempt gets the original request.
        D3DPRESENT_PARAMETERS request = parameters;
        if (SUCCEEDED(d3d->CreateDevice(ordinal, type, parameters.hDeviceWindow,
                                        DEVICE_CREATE_FLAGS[attempt], &request,
                                        device.receive()))) {
            msg_info("[dx9] D3D9 device sucessfully created [%s]", DEVICE_CREATE_NAMES[attempt]);
            created = true;
        }
    }
    if (!created) {
        device.reset();
        msg_error("[dx9] Failed to create D3D9 device!");
        return nullptr;
    }

    output_window = window;
    auto* context = new context_t(this);
    // This device becomes the current one before the context opens, so code run by open_context
    // that asks for the current device gets this one.
    gfx_set_device(this);
    main_context = context;
    context->open_context();
    context->make_current();
    return context;
}

void device_t::context_destroy(r_context_base_t* context) {
    if (!context)
        return;
    // Hardware copies live on this Direct3D device: they are made again on the next one.
    if (mm_get_manager())
        mm_hw_reload(nullptr);
    if (gfx_get_device() == this)
        gfx_set_device(nullptr);
    context->close_context();
    main_context = nullptr;
    if (current_context == context)
        current_context = nullptr;
    delete context;
    // Comes after the context is deleted, because the context works through this device until its
    // end. d3d stays, so context_create can be called again without init.
    device.reset();
}

r_drawable_t* device_t::drawable_create(c_item_t* texture) {
    if (!texture || !main_context)
        return nullptr;
    // The cast holds because context_create stores a context_t in main_context. The caller owns
    // the result and returns it through drawable_destroy.
    return new drawable_t(texture, static_cast<context_t*>(main_context));
}

void device_t::drawable_destroy(r_drawable_t* drawable) {
    delete drawable;
}

} // namespace kelvo::dx9
