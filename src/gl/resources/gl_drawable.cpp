/*
 * Lets the context render into a texture, either through a framebuffer object or with nothing but
 * a prepared texture for the copying kind. Both constructors first give the texture GL storage.
 * For the framebuffer kind, activate redirects rendering and swaps the clip size,
 * surface_begin_update then attaches the image to draw into, and deactivate restores the window
 * and the old clip size.
 */
#include "gl/resources/gl_drawable.h"

#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/resources/gl_texture.h"
#include "kernel/assert.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/texobj/r_texture.h"

namespace kelvo {
namespace {

void texture_size(c_item_t* texture, uint32_t& width, uint32_t& height) {
    // A texture whose size cannot be had counts as 0 x 0, so callers get defined values.
    if (!gfx_texture_size(texture, width, height))
        width = height = 0;
}

} // namespace

void gl_drawable_prepare_texture(gl_context_t& context, c_item_t* texture) {
    // Either branch is there to bind the texture, because texture_allocate defines images on
    // whatever texture is bound.
    if (texture->flags & C_ITEM_HW_VALID) {
        c_item_guard_t access(texture);
        if (const auto* tobj = static_cast<const tobj_t*>(access.data))
            context.bind_texture_item(texture, gl_texture_target(tobj->header.map_type));
    } else if (!context.texture_create(texture)) {
        return;
    }
    context.texture_allocate(texture);
}

gl_fbo_t::gl_fbo_t(c_item_t* texture_item, gl_context_t* owner)
    : r_drawable_t(texture_item, owner), gl_context(owner), device(owner->gl_device()) {
    gl_drawable_prepare_texture(*owner, texture);
    // The size is read once: the depth buffer and the clip set by activate both use it, so a
    // texture resized later needs a new drawable.
    get_size(width, height);
    const gl_api_t& gl = device->api;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glGenRenderbuffers(1, &depth_buffer);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width),
                             GLsizei(height));
    // Only depth is attached here; the colour image follows in surface_begin_update. All surfaces
    // of the texture share this one depth buffer.
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                 depth_buffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    owner->forget_cleared();
}

gl_fbo_t::~gl_fbo_t() {
    const gl_api_t& gl = device->api;
    gl.glDeleteFramebuffers(1, &framebuffer);
    gl.glDeleteRenderbuffers(1, &depth_buffer);
}

void gl_fbo_t::get_size(uint32_t& width_out, uint32_t& height_out) {
    texture_size(texture, width_out, height_out);
}

void gl_fbo_t::activate(gfx_path_t) {
    // Must be read before set_clip_size below replaces it. There is room for one saved size, so
    // each activate needs its deactivate before the next.
    saved_width = gl_context->clip.right - gl_context->clip.left;
    saved_height = gl_context->clip.top - gl_context->clip.bottom;
    device->api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl_context->forget_cleared();
    gl_context->set_clip_size(width, height);
}

void gl_fbo_t::deactivate() {
    device->api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_context->forget_cleared();
    gl_context->set_clip_size(uint32_t(saved_width), uint32_t(saved_height));
}

void gl_fbo_t::surface_begin_update(r_surface_type_t surface) {
    const GLenum target = gl_surface_target(surface);
    if (!target)
        K_FATAL("[gl] FBO - unknown surface type");
    const gl_api_t& gl = device->api;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Attaching again for each surface lets one framebuffer serve all six faces of a cube map in
    // turn.
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target,
                              GLuint(texture->hw_object), 0);
    gl_context->forget_cleared();
}

gl_copy_drawable_t::gl_copy_drawable_t(c_item_t* texture_item, gl_context_t* owner)
    : r_drawable_t(texture_item, owner) {
    gl_drawable_prepare_texture(*owner, texture);
}

void gl_copy_drawable_t::get_size(uint32_t& width_out, uint32_t& height_out) {
    texture_size(texture, width_out, height_out);
}

} // namespace kelvo
