/*
 * Lets a texture be drawn into. Constructing a drawable_t creates the texture as a render target,
 * with a depth-stencil surface of matching size, and surface_begin_update and surface_end_update
 * then bracket the drawing into one of its faces. Begin saves the device's targets and the
 * context's clip, and end puts the targets and the clip size back, so the calls must come in pairs
 * without nesting. A non-null surface marks an open update; end does nothing without one.
 */
#include "dx9/device/dx9_drawable.h"

#include "dx9/context/dx9_context.h"
#include "dx9/dx9_error.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/formats/texobj/r_texture.h"

namespace kelvo::dx9 {
namespace {

// The surface a face code draws into: level 0 of a 2D texture (codes 1 and 2), or of cube face
// code - 3 (codes 3 to 8); null for anything else.
com_pointer_t<IDirect3DSurface9> target_surface(IDirect3DBaseTexture9* texture,
                                                r_surface_type_t code) {
    com_pointer_t<IDirect3DSurface9> out;
    if (!texture)
        return out;
    const uint32_t face = uint32_t(code);
    // The code must suit the kind of texture: cube codes on a 2D texture, or the reverse, give
    // null. Code 3 becomes face 0, positive X, and code 8 becomes face 5, negative Z.
    if (texture->GetType() == D3DRTYPE_TEXTURE && (face == 1 || face == 2))
        static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, out.receive());
    else if (texture->GetType() == D3DRTYPE_CUBETEXTURE && face >= 3 && face <= 8)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face - 3),
                                                                        0, out.receive());
    return out;
}

} // namespace

drawable_t::drawable_t(c_item_t* texture_item, context_t* owner)
    : r_drawable_t(texture_item, owner), dx9_context(owner) {
    owner->texture_create(texture, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8);
    uint32_t width = 0;
    uint32_t height = 0;
    get_size(width, height);
    // A texture of unknown size reports 0 by 0 and gets no depth-stencil surface; drawing then
    // goes on with none bound. The surface is not multisampled, to match the texture, as Direct3D
    // 9 textures have one sample.
    if (width && height) {
        const HRESULT result = owner->d3d_device->CreateDepthStencilSurface(
            width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, depth_stencil.receive(),
            nullptr);
        if (FAILED(result)) {
            depth_stencil.reset();
            log_error("Failed to create the drawable's depth-stencil surface.", result);
        }
    }
    texture->flags |= C_ITEM_HW_MARK;
    if (!(texture->flags & C_ITEM_HW_VALID))
        owner->hw_load(texture);
    // If the load did not succeed, d3d_texture stays null and surface_begin_update reports that
    // there is no surface.
    if (texture->flags & C_ITEM_HW_VALID)
        d3d_texture = reinterpret_cast<IDirect3DBaseTexture9*>(texture->hw_object);
}

drawable_t::~drawable_t() {
    if (texture->flags & C_ITEM_HW_VALID)
        dx9_context->hw_free(texture);
    d3d_texture.reset();
    saved_target.reset();
    depth_stencil.reset();
    saved_depth_stencil.reset();
    surface.reset();
}

void drawable_t::get_size(uint32_t& width, uint32_t& height) {
    if (!gfx_texture_size(texture, width, height))
        width = height = 0;
}

void drawable_t::surface_begin_update(r_surface_type_t code) {
    com_pointer_t<IDirect3DSurface9> target = target_surface(d3d_texture.get(), code);
    if (!target) {
        msg_error("[dx9] Drawable (%s) has no surface to draw into.", texture->name());
        return;
    }
    IDirect3DDevice9* device = dx9_context->d3d_device.get();
    // Both getters add a reference, which keeps the previous targets alive until
    // surface_end_update has restored and released them.
    device->GetRenderTarget(0, saved_target.receive());
    device->GetDepthStencilSurface(saved_depth_stencil.receive());
    surface = std::move(target);
    HRESULT result = device->SetRenderTarget(0, surface.get());
    if (FAILED(result))
        log_error("Failed to set the drawable's render target.", result);
    result = device->SetDepthStencilSurface(depth_stencil.get());
    if (FAILED(result))
        log_error("Failed to set the drawable's depth-stencil surface.", result);
    // Saved before set_clip_size overwrites it. The new size is set after SetRenderTarget, because
    // that call resets the viewport to the whole target.
    saved_clip = dx9_context->clip;
    uint32_t width = 0;
    uint32_t height = 0;
    get_size(width, height);
    dx9_context->set_clip_size(width, height);
    dx9_context->begin_surface_target(texture, code);
    dx9_context->set_flipped(true);
}

void drawable_t::surface_end_update() {
    if (!surface)
        return;
    dx9_context->set_flipped(false);
    dx9_context->end_surface_target(texture);
    IDirect3DDevice9* device = dx9_context->d3d_device.get();
    // Restores the targets before dropping the references to them, and before the clip size, since
    // this call resets the viewport too.
    device->SetRenderTarget(0, saved_target.get());
    device->SetDepthStencilSurface(saved_depth_stencil.get());
    saved_target.reset();
    saved_depth_stencil.reset();
    surface.reset();
    // Top is the larger vertical value here: left 0, right 1280, bottom 0 and top 720 give back
    // 1280 by 720.
    dx9_context->set_clip_size(uint32_t(saved_clip.right - saved_clip.left),
                               uint32_t(saved_clip.top - saved_clip.bottom));
}

} // namespace kelvo::dx9
