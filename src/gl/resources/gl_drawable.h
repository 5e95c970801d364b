// Drawables of the GL device: a texture the main context renders into. With framebuffer
// objects (`gl_fbo_t`) the texture is the colour attachment of a framebuffer with a 24-bit
// depth renderbuffer; without them (`gl_copy_drawable_t`) the context renders into the
// window's back buffer and the pixels are copied into the texture afterwards.
#pragma once

#include "gl/module/gl_api.h"
#include "render/front/r_device.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;
struct gl_device_t;

// The texture of a drawable gets a GL texture (created, or its existing one bound on the
// active unit) with empty images.
void gl_drawable_prepare_texture(gl_context_t& context, c_item_t* texture);

struct gl_fbo_t : r_drawable_t {
    gl_fbo_t(c_item_t* texture_item, gl_context_t* owner);
    // Deletes the framebuffer and the renderbuffer; the texture's GL texture stays.
    ~gl_fbo_t() override;
    void get_size(uint32_t& width_out, uint32_t& height_out) override;
    // Binds the framebuffer and clips to the texture, saving the context's clip size.
    void activate(gfx_path_t path) override;
    // Back to the window's framebuffer and the saved clip size.
    void deactivate() override;
    // Attaches level 0 of the texture on the surface's target as colour attachment 0.
    void surface_begin_update(r_surface_type_t surface) override;
    void surface_end_update() override {}

    GLuint framebuffer = 0;
    GLuint depth_buffer = 0;
    gl_context_t* gl_context;
    gl_device_t* device;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t saved_width = 0;
    int32_t saved_height = 0;
};

// activate, deactivate and the surface updates are the base's forwarding to the context.
struct gl_copy_drawable_t : r_drawable_t {
    gl_copy_drawable_t(c_item_t* texture_item, gl_context_t* owner);
    void get_size(uint32_t& width_out, uint32_t& height_out) override;
};

} // namespace kelvo
