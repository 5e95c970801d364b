// The Direct3D 9 device's drawable: a texture (2D, or a cube map face by face) that the main
// context renders into, with a depth-stencil surface of its own.
//
// An update switches render target 0 and the depth-stencil surface to the texture's level 0
// (of the face) and its own depth surface, clips to the texture's size and turns the context's
// flip on; its end puts the saved target, depth-stencil surface and clip size back. activate
// and deactivate are the base's forwarding to the context.
#pragma once

#include "dx9/dx9_com.h"
#include "render/front/r_device.h"

#include <d3d9.h>

namespace kelvo::dx9 {

struct context_t;

struct drawable_t : r_drawable_t {
    // Makes the item's render-target texture (A8R8G8B8; the hardware load when that fails) and
    // a D24S8 depth-stencil surface of its size; without that surface the drawable draws
    // without depth. The item is marked content-written.
    drawable_t(c_item_t* texture_item, context_t* owner);
    // Frees the item's texture through the context and releases every surface.
    ~drawable_t() override;
    void get_size(uint32_t& width, uint32_t& height) override;
    // Surface 1 or 2 draws into a 2D texture's level 0, 3-8 into the cube faces +X, -X, +Y, -Y,
    // +Z, -Z. A drawable without such a surface switches nothing: "[dx9] Drawable (%s) has no
    // surface to draw into.".
    void surface_begin_update(r_surface_type_t surface) override;
    // Nothing after an update that switched nothing.
    void surface_end_update() override;

    context_t* dx9_context;
    com_pointer_t<IDirect3DBaseTexture9> d3d_texture;
    com_pointer_t<IDirect3DSurface9> surface; // during an update
    com_pointer_t<IDirect3DSurface9> saved_target;
    com_pointer_t<IDirect3DSurface9> depth_stencil;
    com_pointer_t<IDirect3DSurface9> saved_depth_stencil;
    rectangle_t<int> saved_clip = rectangle_t<int>::empty();
};

} // namespace kelvo::dx9
