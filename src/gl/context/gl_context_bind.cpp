// The GL context's texture binding: texture objects on units, samplers of programs, copies of
// the frame into textures and the surface targets of copy drawables.
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_error.h"
#include "gl/program/gl_program.h"
#include "gl/resources/gl_texture.h"
#include "kernel/msg.h"
#include "render/draw/r_dyntex.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/texobj/r_texture.h"

namespace kelvo {
namespace {

// The GL target of a texture item's object; 0 without data.
GLenum texture_item_target(c_item_t* texture) {
    // The map type is in the item's data, so the item is locked for the read; 0 tells the caller
    // that no data could be had.
    c_item_guard_t access(texture);
    const auto* tobj = static_cast<const tobj_t*>(access.data);
    return tobj ? gl_texture_target(tobj->header.map_type) : 0;
}

} // namespace

// Works on the active unit, so `select_unit` must come first when a particular unit is meant. The
// cell remembers the item rather than its GL name, and a null texture binds name 0.
void gl_context_t::bind_texture_item(c_item_t* texture, GLenum target) {
    const int32_t slot = gl_target_slot(target);
    if (slot < 0) {
        msg_error("[gl] Incorrect gl target type!");
        return;
    }
    c_item_t*& cell = units[active_unit].bound[slot];
    if (cell != texture) {
        gl.glBindTexture(target, GLuint(texture ? texture->hw_object : 0));
        cell = texture;
    }
}

void gl_context_t::gfx_texture_object(uint32_t unit, c_item_t* texture) {
    if (!texture) {
        msg_error("[gl] texture_object: NULL item");
        return;
    }
    // Set on this unit already in this queue draw, with its data and an up-to-date copy: the
    // lock and LRU touch of that first use stand for the whole draw.
    constexpr uint32_t current = C_ITEM_HW_VALID | C_ITEM_HW_MARK | R_ITEM_REUPLOAD;
    // With `queue_draw` 0 this path is not taken. The flag test masks three bits and expects two:
    // valid and marked must be set and reupload clear, so a texture changed in mid-draw takes the
    // full path below. The range check on unit precedes the indexing of `units`.
    if (queue_draw && unit < GL_CONTEXT_UNITS && units[unit].locked_draw == queue_draw &&
        units[unit].locked_texture == texture && texture->holds_data() &&
        (texture->flags & current) == (C_ITEM_HW_VALID | C_ITEM_HW_MARK) &&
        unit < sampler_units()) {
        select_unit(unit);
        bind_texture_item(texture, units[unit].locked_target);
        enable_texture_target(unit, units[unit].locked_target);
        return;
    }
    c_item_guard_t access(texture);
    const auto* tobj = static_cast<const tobj_t*>(access.data);
    if (!tobj) {
        msg_error("[gl] texture_object: NULL item data (%s)", texture->name());
        return;
    }
    if (unit >= sampler_units()) {
        msg_error("[gl] texture_object: texture unit %u out of range (%s)", unit, texture->name());
        return;
    }
    const GLenum target = gl_texture_target(tobj->header.map_type);
    select_unit(unit);
    // An existing GL object is bound before its images are sent, because upload and update work on
    // whatever the active unit has bound. A new one is bound by its creation.
    if (texture->flags & C_ITEM_HW_VALID) {
        bind_texture_item(texture, target);
        if (!(texture->flags & C_ITEM_HW_MARK))
            texture_upload(texture);
        if (texture->flags & R_ITEM_REUPLOAD)
            texture_update(texture);
    } else {
        texture_create(texture);
        texture_upload(texture);
        // The valid flag decides success here, not the result of `texture_create`. On failure the
        // unit's enable and its locked record stay as they were.
        if (!(texture->flags & C_ITEM_HW_VALID)) {
            msg_error("[gl] texture_object: can't hwload object");
            return;
        }
    }
    enable_texture_target(unit, target);
    if (unit < GL_CONTEXT_UNITS) {
        gl_unit_state_t& state = units[unit];
        // Outside a queue draw the record is emptied, so a later draw cannot match it.
        state.locked_texture = queue_draw ? texture : nullptr;
        state.locked_target = target;
        state.locked_draw = queue_draw;
    }
}

void gl_context_t::enable_texture_target(uint32_t unit, GLenum target) {
    if (gfx_path_uses_texture_enables(path) && target) {
        // Marked even when the target stays the same, since the flush looks only at marked units;
        // unit 3 sets bit 8.
        units_to_flush |= 1u << unit;
        gl_cell_t<GLenum>& enabled = units[unit].enabled_target;
        const GLenum previous = enabled.applied;
        if (enabled.set(target)) {
            // One target is on at a time: going from cube map to 2D switches the cube map off
            // first, as GL would otherwise prefer it over the 2D texture.
            if (previous)
                gl.glDisable(previous);
            gl.glEnable(target);
        }
    }
}

void gl_context_t::gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) {
    bind_sampler(texture, gl_item_params(program), index);
}

void gl_context_t::bind_sampler(c_item_t* texture, const array_t<r_param_t>* params,
                                uint32_t index) {
    if (!params) {
        msg_error("[gl] sampler_object: program without parameters");
        return;
    }
    // `index` must lie within the table. One parameter can be bound to several units, and each
    // gets the texture; a binding of -1 is skipped.
    const r_param_t& param = (*params)[index];
    for (const r_param_t::binding_t& binding : param.bindings)
        if (binding.index != -1)
            gfx_texture_object(uint32_t(binding.index), texture ? texture->resolve() : nullptr);
}

void gl_context_t::surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t x,
                                     int32_t y, const rectangle_t<int>& source) {
    if (source.left < clip.left || source.right > clip.right || source.bottom < clip.bottom ||
        source.top > clip.top) {
        msg_error("[gl] Trying to copy framebuffer image from undefined area!");
        return;
    }
    // Rectangles have their origin at the bottom left, as in GL, so top is the larger value.
    const int32_t width = source.right - source.left;
    const int32_t height = source.top - source.bottom;
    uint32_t texture_width = 0, texture_height = 0;
    gfx_texture_size(texture, texture_width, texture_height);
    // Summed in 64 bits so that a large offset cannot wrap. A 256 wide copy at x 300 needs 556
    // texels and is refused by a 512 wide texture.
    if (int64_t(x) + width > int64_t(texture_width) ||
        int64_t(y) + height > int64_t(texture_height)) {
        msg_error("[gl] Trying to copy framebuffer region of larger size than the texture object "
                  "can contain!");
        return;
    }
    // The copy names a single image, which for a cube map is one face, while the binding below
    // takes the target of the whole object.
    const GLenum copy_target = gl_surface_target(surface);
    if (!copy_target) {
        msg_error("[gl] Unknown surface type (%u)", unsigned(surface));
        return;
    }
    if (!(texture->flags & C_ITEM_HW_VALID))
        texture_create(texture);
    gl_check_error(gl, "pre-TextureBind", "gl_context", __LINE__);
    bind_texture_item(texture, texture_item_target(texture));
    // `glCopyTexSubImage2D` only replaces texels of an image that exists, so storage is allocated
    // first.
    if (!(texture->flags & C_ITEM_HW_MARK))
        texture_allocate(texture);
    gl.glCopyTexSubImage2D(copy_target, 0, x, y, source.left, source.bottom, width, height);
}

void gl_context_t::begin_surface_target(c_item_t*, r_surface_type_t surface) {
    set_surface_target(surface);
}

void gl_context_t::end_surface_target(c_item_t* texture) {
    // The pending surface is read here, before the next line resets it to 0.
    surface_copy(texture, r_surface_type_t(surface_target()), 0, 0);
    set_surface_target(0);
}

void gl_texture_hw_load(gl_context_t& context, c_item_t* texture) {
    if (!(texture->flags & C_ITEM_HW_VALID)) {
        if (!context.texture_create(texture))
            return;
    } else {
        context.bind_texture_item(texture, texture_item_target(texture));
    }
    // Sent whether or not the images were uploaded before; both branches above leave the texture
    // bound on the active unit, which the upload relies on.
    context.texture_upload(texture);
}

void gl_texture_hw_free(gl_context_t& context, c_item_t* texture) {
    context.texture_free(texture);
}

} // namespace kelvo
