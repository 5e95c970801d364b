// The Direct3D 9 context's life, viewport, clears, queries and projection corrections.
#include "dx9/context/dx9_context.h"

#include "dx9/device/dx9_device.h"
#include "dx9/dx9_error.h"
#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/window/oswindow.h"
#include "render/front/gfx_buffer.h"

#include <algorithm>
#include <cmath>

namespace kelvo::dx9 {
namespace {

// The matrices the correction operations answer.
mat4_t ortho_correction;
mat4_t projection_correction;

// A viewport edge in whole pixels. Callers' floats may be unset (the empty viewport's
// FLT_MAX), huge or NaN: they are held to a range every size fits in.
int32_t pixel_edge(float edge) {
    constexpr float limit = 1 << 24;
    return std::isnan(edge) ? 0 : int32_t(std::clamp(edge, -limit, limit));
}

// A colour channel clamped to 0..1, x 255 truncated; NaN counts as 0.
uint32_t color_channel(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return uint32_t(value * 255.0f);
}

} // namespace

context_t::context_t(device_t* owner) : r_context_base_t(owner), d3d_device(owner->device) {
    d3d_device->GetDirect3D(d3d.receive());
    const HRESULT result = d3d_device->GetDeviceCaps(&caps);
    if (FAILED(result)) {
        log_error("Failed to obtain device capabilities during initialization!", result);
        K_FATAL("Unable to continue!");
    }
}

context_t::~context_t() {
    d3d.reset();
    empty_caches();
    d3d_device.reset();
}

device_t* context_t::owner() const {
    return static_cast<device_t*>(device);
}

void context_t::open_context() {
    d3d_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    uint32_t width = 0;
    uint32_t height = 0;
    get_output_size(width, height);
    set_clip_size(width, height);

    // A window without area (minimised) keeps the offsets finite.
    pixel_offset.set_diagonal(1.0f);
    pixel_offset.m[3] = -1.0f / float(std::max(width, 1u));
    pixel_offset.m[7] = 1.0f / float(std::max(height, 1u));
    depth_remap.set_diagonal(1.0f);
    depth_remap.m[10] = 0.5f;
    depth_remap.m[11] = 0.5f;
    set_flipped(flipped); // builds the flip matrix

    create_upload_buffers();
}

void context_t::close_context() {
    release_all_render_items();
    destroy_upload_buffers();
    d3d_device->SetVertexShader(nullptr);
    d3d_device->SetPixelShader(nullptr);
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        d3d_device->SetTexture(sampler, nullptr);
    empty_caches();
}

void context_t::empty_caches() {
    declaration_cache.clear();
    shader_cache.clear();
    state_cache.clear();
    uniform_cache.clear();
    reset_pipeline_cache();
}

bool context_t::query(uint32_t attribute, void* out) {
    if (attribute == R_QUERY_BASIC_CAPS) {
        *static_cast<bool*>(out) = true;
        return true;
    }
    if (attribute == R_QUERY_VIEWPORT) {
        *static_cast<viewport_t*>(out) = viewport;
        return true;
    }
    if (attribute >= R_QUERY_STAT_FIRST && attribute <= R_QUERY_STAT_LAST) {
        *static_cast<uint32_t*>(out) = stats[attribute - R_QUERY_STAT_FIRST];
        return true;
    }
    return false;
}

void context_t::clear_color(const vec4_t& color) {
    clear_color_value = color;
}

void context_t::clear_depth(float depth) {
    clear_depth_value = depth;
}

void context_t::clear(bool color, bool depth, bool) {
    const DWORD flags = (color ? D3DCLEAR_TARGET : 0) | (depth ? D3DCLEAR_ZBUFFER : 0);
    if (!flags)
        return;
    const vec4_t& c = clear_color_value;
    const D3DCOLOR packed = color_channel(c.w) << 24 | color_channel(c.x) << 16 |
                            color_channel(c.y) << 8 | color_channel(c.z);
    const HRESULT result = d3d_device->Clear(0, nullptr, flags, packed, clear_depth_value, 0);
    if (FAILED(result))
        log_error("Clear failed!", result);
}

void context_t::set_viewport(const viewport_t& view) {
    // Engine rectangles have y upwards, Direct3D's run down from the top of the clip rectangle.
    rectangle_t<int> pixels = {pixel_edge(std::floor(view.left)), pixel_edge(std::ceil(view.right)),
                               pixel_edge(std::ceil(view.top)),
                               pixel_edge(std::floor(view.bottom))};
    if (!pixels.intersect(clip) || pixels.right <= pixels.left || pixels.top <= pixels.bottom)
        pixels = {0, 1, 1, 0};
    const int64_t clip_top = clip.top;
    D3DVIEWPORT9 target = {};
    target.X = DWORD(pixels.left);
    target.Y = DWORD(clip_top - pixels.top);
    target.Width = DWORD(pixels.right - pixels.left);
    target.Height = DWORD(pixels.top - pixels.bottom);
    target.MinZ = std::clamp(view.depth_min, 0.0f, 1.0f);
    target.MaxZ = std::clamp(view.depth_max, 0.0f, 1.0f);
    HRESULT result = d3d_device->SetViewport(&target);
    if (FAILED(result)) {
        log_error("SetViewport failed!", result);
        return;
    }

    if (view.scissor) {
        rectangle_t<int> cut = view.scissor_rect;
        if (!cut.intersect(clip))
            cut = {0, 0, 0, 0};
        const RECT box = {LONG(cut.left), LONG(clip_top - cut.top), LONG(cut.right),
                          LONG(clip_top - cut.bottom)};
        result = d3d_device->SetScissorRect(&box);
        if (FAILED(result))
            log_error("SetScissorRect failed!", result);
        else
            d3d_device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    } else {
        d3d_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    }

    const bool swapped = cull_swapped();
    viewport = view;
    // The current state setup was sent with the other winding.
    if (cull_swapped() != swapped)
        current_state = nullptr;
}

void context_t::set_flipped(bool value) {
    const bool swapped = cull_swapped();
    flipped = value;
    flip.set_diagonal(1.0f);
    flip.m[5] = flipped ? -1.0f : 1.0f;
    if (cull_swapped() != swapped)
        current_state = nullptr;
}

void context_t::get_output_size(uint32_t& width, uint32_t& height) {
    width = 0;
    height = 0;
    if (oswindow_t* window = owner()->output_window)
        oswindow_get_client_size(window, &width, &height);
}

void context_t::reset_state() {
    path = GFX_PATH_NONE;
    reset_pipeline_cache();
}

// The flip acts first: mat4_mul(out, a, b) stores b x a. Orthographic cameras get the depth
// remap too: without it the half of their depth range in front of the middle would be clipped
// away, where the GL driver draws it.
const mat4_t* context_t::get_ortho_correction() {
    mat4_t remapped;
    math_kernel.mat4_mul(remapped, flip, depth_remap);
    math_kernel.mat4_mul(ortho_correction, remapped, pixel_offset);
    return &ortho_correction;
}

const mat4_t* context_t::get_projection_correction() {
    math_kernel.mat4_mul(projection_correction, flip, depth_remap);
    return &projection_correction;
}

} // namespace kelvo::dx9
