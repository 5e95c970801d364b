// GL textures: texture objects made into GL textures with their sampling state and images.
#include "gl/resources/gl_texture.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_error.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "render/draw/r_dyntex.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/gfx_front.h"
#include "render/front/render_module.h"

#include <algorithm>
#include <vector>

namespace kelvo {
namespace {

// Side of a mip level after a number of halvings, rounded down and never below 1: 300 halved 3
// times is 37, while 5 halved 4 times gives 0 and becomes 1. Shifting a 32-bit value by 32 or more
// is undefined in C++, so such counts go straight to 0.
uint32_t halved(uint32_t side, uint32_t times) {
    return std::max<uint32_t>(times < 32 ? side >> times : 0, 1);
}

// The GL target of map k of a texture of target (a cube face for cube maps).
GLenum map_target(GLenum target, uint32_t k) {
    // GL numbers the six face targets consecutively from positive X, so k has to stay below
    // map_count.
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + k : target;
}

uint32_t map_count(GLenum target) {
    return target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
}

// One level's image as the GL calls want it.
struct level_t {
    // Level number in the GL texture, which is lower than the image's own level number when the
    // plan skips the largest levels.
    GLint level;
    GLsizei width;
    GLsizei height;
    GLsizei size; // bytes, for the compressed calls
    // Borrowed from the image or from the reduced copy, so it must not be used after either is
    // gone.
    const void* data;
};

struct image_format_t {
    // The format GL stores; for compressed images it also describes the bytes handed over.
    GLenum internal;
    // Layout of the pixels in memory, with type for their components; only the uncompressed calls
    // read these two.
    GLenum source;
    GLenum type;
    bool compressed;
};

} // namespace

// Makes the GL texture object and sets its sampling state but defines no image; texture_allocate
// or texture_upload does that next and relies on the texture being left bound. Without item data
// or a known map type it returns false before any GL object is made, so there is nothing to undo.
bool gl_context_t::texture_create(c_item_t* texture) {
    c_item_guard_t access(texture);
    auto* tobj = static_cast<tobj_t*>(access.data);
    if (!tobj)
        return false;
    const tobj_header_t& header = tobj->header;
    const GLenum target = gl_texture_target(header.map_type);
    if (!target) {
        msg_error("[gl] Incorrect gl target type!");
        return false;
    }
    gl_device_t* owner = gl_device();
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    texture->flags |= C_ITEM_HW_VALID;
    texture->hw_object = name;
    // The glTexParameter calls below act on the bound texture, so the bind has to come before
    // them.
    bind_texture_item(texture, target);

    if (gl_texture_anisotropic(*owner, header)) {
        const float f = gfx_get_anisotropy_factor();
        // Blends linearly between the device's limits: with limits 1 and 16 a factor of 0 gives 1,
        // 0.5 gives 8.5 and 1 gives 16. The clamp keeps a factor outside 0 to 1 within what the
        // device takes.
        const float value =
            std::clamp((1.0f - f) * owner->anisotropy_min + f * owner->anisotropy_max,
                       owner->anisotropy_min, owner->anisotropy_max);
        gl.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
    }

    uint32_t coordinates = 2;
    switch (header.map_type) {
    case TOBJ_MAP_1D:
        coordinates = 1;
        break;
    case TOBJ_MAP_2D:
    case TOBJ_MAP_RECT:
        coordinates = 2;
        break;
    case TOBJ_MAP_3D:
    case TOBJ_MAP_CUBE:
        coordinates = 3;
        break;
    default:
        msg_error("[gl] error determining number of texture coordinates");
        break;
    }
    static const GLenum wrap[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    // Sets a wrap mode only for the axes the map type has: S for 1D, S and T for 2D and rectangle,
    // and R as well for 3D and cube maps.
    for (uint32_t i = 0; i < coordinates; ++i) {
        GLint mode;
        switch (header.address[i]) {
        case TOBJ_ADDRESS_REPEAT:
            mode = GL_REPEAT;
            break;
        case TOBJ_ADDRESS_CLAMP:
            mode = GL_CLAMP;
            break;
        case TOBJ_ADDRESS_CLAMP_TO_EDGE:
            // Without the capability the edge and border modes fall back to plain GL_CLAMP, which
            // needs no extension.
            mode = owner->has(GLCAP_EDGE_CLAMP) ? GL_CLAMP_TO_EDGE : GL_CLAMP;
            break;
        case TOBJ_ADDRESS_CLAMP_TO_BORDER:
            mode = owner->has(GLCAP_BORDER_CLAMP) ? GL_CLAMP_TO_BORDER : GL_CLAMP;
            break;
        case TOBJ_ADDRESS_MIRROR:
            mode = GL_MIRRORED_REPEAT;
            break;
        case TOBJ_ADDRESS_MIRROR_ONCE_CLAMP:
            mode = GL_MIRROR_CLAMP_ATI;
            break;
        case TOBJ_ADDRESS_MIRROR_ONCE_CLAMP_TO_EDGE:
            mode = GL_MIRROR_CLAMP_TO_EDGE_ATI;
            break;
        default:
            msg_error("[gl] wrong texture address !!!");
            // Continues the loop with the next axis rather than just leaving the switch, since
            // mode has no value here; this axis keeps GL's default wrap mode.
            continue;
        }
        gl.glTexParameteri(target, wrap[i], mode);
    }
    if (header.border_enabled)
        gl.glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, header.border_color);
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(gl_min_filter(*owner, header)));
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(gl_mag_filter(*owner, header)));

    // A live GL texture keeps a hold on the render process and a lock on the device. texture_free
    // gives both back, so the two methods have to change together.
    if (vprocess_t* render = gfx_render_process())
        render->add_hold();
    owner->lock();
    return true;
}

// Defines each level of each face with null pixels, so that GL reserves storage whose contents
// stay undefined until something is drawn or copied into it. The texture must already be bound, as
// the calls name only the target.
void gl_context_t::texture_allocate(c_item_t* texture) {
    c_item_guard_t access(texture);
    auto* tobj = static_cast<tobj_t*>(access.data);
    if (!tobj)
        return;
    const GLenum target = gl_texture_target(tobj->header.map_type);
    if (!target) {
        msg_error("[gl] Unknown maptype (mipmap create)");
        return;
    }
    uint32_t width = 0, height = 0, depth = 0;
    tobj->get_size(width, height, depth);
    // Without mip filtering level 0 is enough; otherwise the whole chain is defined, since GL
    // treats a mip-mapped texture with missing levels as incomplete.
    const uint32_t levels =
        tobj->header.mip_filter == TOBJ_MIP_NONE ? 1 : img_mip_count(width, height);
    // The storage is picked as for an RGB image. The GL_RGB and GL_UNSIGNED_BYTE passed below
    // describe no real data, but GL still requires a valid pair.
    const GLenum internal = gl_internal_format(
        HBMP_RGB, gl_texture_color_depth(*gl_device(), tobj->header), tobj->header.alpha_1bit);
    for (uint32_t face = 0; face < map_count(target); ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            // Each side stops at 1 on its own: level 7 of a 256 x 64 texture is 2 x 1.
            const GLsizei w = GLsizei(halved(width, level));
            const GLsizei h = GLsizei(halved(height, level));
            if (target == GL_TEXTURE_1D) {
                gl.glTexImage1D(target, GLint(level), GLint(internal), w, 0, GL_RGB,
                                GL_UNSIGNED_BYTE, nullptr);
            } else if (target == GL_TEXTURE_3D) {
                if (gl.glTexImage3D)
                    gl.glTexImage3D(target, GLint(level), GLint(internal), w, h,
                                    GLsizei(halved(depth, level)), 0, GL_RGB, GL_UNSIGNED_BYTE,
                                    nullptr);
            } else {
                gl.glTexImage2D(map_target(target, face), GLint(level), GLint(internal), w, h, 0,
                                GL_RGB, GL_UNSIGNED_BYTE, nullptr);
            }
        }
    }
    // The same flag a successful upload sets, as the texture now has its images.
    texture->flags |= C_ITEM_HW_MARK;
}

namespace {

// Sends one level with the image call of the target (face: the cube face or the target
// itself). False when the target cannot take the format.
bool send_level(const gl_api_t& gl, GLenum target, GLenum face, const image_format_t& format,
                const level_t& l) {
    // Compressed calls take the byte size and the internal format in place of a source format and
    // type, hence the separate switch.
    if (format.compressed) {
        switch (target) {
        case GL_TEXTURE_1D:
            if (gl.glCompressedTexImage1D)
                gl.glCompressedTexImage1D(face, l.level, format.internal, l.width, 0, l.size,
                                          l.data);
            return true;
        case GL_TEXTURE_RECTANGLE:
            msg_error("[gl] Unsupported compressed format for rectangle texture");
            return false;
        case GL_TEXTURE_3D:
            // The image is sent as a volume one slice deep, as in the uncompressed case below.
            if (gl.glCompressedTexImage3D)
                gl.glCompressedTexImage3D(face, l.level, format.internal, l.width, l.height, 1, 0,
                                          l.size, l.data);
            return true;
        // Covers 2D textures and cube maps alike, because face already names the exact image to
        // define.
        default:
            if (gl.glCompressedTexImage2D)
                gl.glCompressedTexImage2D(face, l.level, format.internal, l.width, l.height, 0,
                                          l.size, l.data);
            return true;
        }
    }
    switch (target) {
    case GL_TEXTURE_1D:
        gl.glTexImage1D(face, l.level, GLint(format.internal), l.width, 0, format.source,
                        format.type, l.data);
        return true;
    case GL_TEXTURE_3D:
        if (gl.glTexImage3D)
            gl.glTexImage3D(face, l.level, GLint(format.internal), l.width, l.height, 1, 0,
                            format.source, format.type, l.data);
        return true;
    default:
        gl.glTexImage2D(face, l.level, GLint(format.internal), l.width, l.height, 0, format.source,
                        format.type, l.data);
        return true;
    }
}

// Replaces one level at offset 0 with the sub-image call of the target.
bool replace_level(const gl_api_t& gl, GLenum target, GLenum face, const image_format_t& format,
                   const level_t& l) {
    // The sub-image calls write into storage that exists, so the level must have been defined
    // before, at least as large as l. For compressed data GL also wants the format to match the
    // one it was defined with.
    if (format.compressed) {
        switch (target) {
        case GL_TEXTURE_1D:
            if (gl.glCompressedTexSubImage1D)
                gl.glCompressedTexSubImage1D(face, l.level, 0, l.width, format.internal, l.size,
                                             l.data);
            return true;
        case GL_TEXTURE_RECTANGLE:
            msg_error("[gl] Unsupported compressed format for rectangle texture replace.");
            return false;
        case GL_TEXTURE_3D:
            if (gl.glCompressedTexSubImage3D)
                gl.glCompressedTexSubImage3D(face, l.level, 0, 0, 0, l.width, l.height, 1,
                                             format.internal, l.size, l.data);
            return true;
        default:
            if (gl.glCompressedTexSubImage2D)
                gl.glCompressedTexSubImage2D(face, l.level, 0, 0, l.width, l.height,
                                             format.internal, l.size, l.data);
            return true;
        }
    }
    switch (target) {
    case GL_TEXTURE_1D:
        gl.glTexSubImage1D(face, l.level, 0, l.width, format.source, format.type, l.data);
        return true;
    case GL_TEXTURE_3D:
        if (gl.glTexSubImage3D)
            gl.glTexSubImage3D(face, l.level, 0, 0, 0, l.width, l.height, 1, format.source,
                               format.type, l.data);
        return true;
    // No internal format is passed here: the level keeps the one it was given when it was defined.
    default:
        gl.glTexSubImage2D(face, l.level, 0, 0, l.width, l.height, format.source, format.type,
                           l.data);
        return true;
    }
}

} // namespace

// Walks the maps of the texture bound on the active unit: each map image that is there goes
// through send with its levels. replace: only changed cube faces, the sub-image calls and
// the update's messages. Whether a map was sent.
bool gl_context_t::texture_send_maps(c_item_t* texture, bool replace) {
    c_item_guard_t access(texture);
    auto* tobj = static_cast<tobj_t*>(access.data);
    if (!tobj)
        return false;
    const tobj_header_t& header = tobj->header;
    const GLenum target = gl_texture_target(header.map_type);
    if (!target) {
        msg_error(replace ? "[gl] Unknown maptype (mipmap replace)"
                          : "[gl] Unknown maptype (mipmap create)");
        return false;
    }
    const gl_device_t* owner = gl_device();
    const uint32_t color_depth = gl_texture_color_depth(*owner, header);
    // Errors of earlier calls are reported now, so that the check after each level sees only
    // its own.
    gl_check_error(gl, "before a texture upload", "gl_texture", __LINE__);
    bool sent = false;
    for (uint32_t k = 0; k < map_count(target); ++k) {
        c_item_t* map = tobj->maps[k].get();
        if (!map)
            continue;
        // Only cube maps are filtered by the flag of each map, so a change to one face does not
        // resend the other five. Other targets have a single map, which is sent whatever its flag
        // says.
        if (replace && target == GL_TEXTURE_CUBE_MAP && !(map->flags & R_ITEM_REUPLOAD))
            continue;
        c_item_guard_t image_access(map);
        const auto* image = static_cast<const hbmp_t*>(image_access.data);
        if (!image)
            continue;
        image_format_t format{};
        if (!gl_source_format(image->format, format.source, format.type)) {
            if (replace)
                msg_error("[gl] Unable to determine source type & format");
            else
                msg_error("[gl] Unable to determine source type & format of '%s'", texture->name());
            // Ends the whole walk, unlike the continues around it: the faces after this one are
            // not tried.
            break;
        }
        format.compressed = gl_format_compressed(image->format);
        format.internal = gl_internal_format(image->format, color_depth, header.alpha_1bit);
        // GL is not asked to build levels from compressed images, and rectangle textures have no
        // mip levels at all.
        const bool can_generate = owner->has(GLCAP_GENERATE_MIPMAP) && !format.compressed &&
                                  target != GL_TEXTURE_RECTANGLE;
        // The plan is made for each map from its own image size, so the faces of a cube map need
        // images of the same size and level count to end up with matching chains.
        const gl_level_plan_t plan = gl_plan_levels(
            image->width, image->height, image->levels, header, gfx_get_texture_detail(),
            owner->max_texture_size, can_generate, gl_format_reducible(image->format));
        if (plan.count == 0) {
            msg_error("[gl] '%s' (%u x %u) is larger than the maximum texture size %d",
                      texture->name(), unsigned(image->width), unsigned(image->height),
                      owner->max_texture_size);
            // Cleared although nothing was sent, so that the next update does not try the same
            // oversized image again.
            if (replace)
                map->flags &= ~R_ITEM_REUPLOAD;
            continue;
        }
        // These settings belong to the texture object and last, so a replace need not repeat them.
        // GL_GENERATE_MIPMAP has to be on before level 0 is sent, because GL builds the chain when
        // that level changes; max_level tells GL to expect no levels past those sent.
        if (!replace) {
            if (plan.generate)
                gl.glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE);
            else if (plan.max_level >= 0)
                gl.glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, plan.max_level);
        }
        // A level past those held is made from the last one held.
        std::vector<uint8_t> made;
        // Starts as the size of the source level and is then halved in place by gl_reduce_image.
        // With skip 0 and reduce 2, a 1024 x 512 image goes in at that size and comes out as 256 x
        // 128.
        uint32_t made_width = halved(image->width, plan.skip);
        uint32_t made_height = halved(image->height, plan.skip);
        if (plan.reduce)
            gl_reduce_image(image->format, made_width, made_height, image->mip_address(plan.skip),
                            plan.reduce, made);
        const GLenum face = map_target(target, k);
        for (uint32_t i = 0; i < plan.count; ++i) {
            const uint32_t source = plan.skip + i;
            // A reduced image is sent alone as level 0. Otherwise GL level i takes source level
            // skip + i: with skip 1, a 1024 x 1024 image sends its 512 x 512 level as level 0 and
            // its 256 x 256 level as level 1.
            const level_t l =
                plan.reduce ? level_t{0, GLsizei(made_width), GLsizei(made_height),
                                      GLsizei(made.size()), made.data()}
                            : level_t{GLint(i), GLsizei(halved(image->width, source)),
                                      GLsizei(halved(image->height, source)),
                                      GLsizei(image->mip_size(source)), image->mip_address(source)};
            // The two functions share one signature so that either can be picked here. A refusal
            // depends on target and format, which are the same for all levels, so the rest of this
            // map is given up.
            if (!(replace ? replace_level : send_level)(gl, target, face, format, l))
                break;
            sent = true;
            // GL refuses what it cannot take (sizes, formats) silently: the texture would
            // draw white with no word why.
            const GLenum error = gl.glGetError();
            if (error != GL_NO_ERROR) {
                msg_error("[gl] GL refused level %d (%d x %d) of '%s' map %u - error %#x", l.level,
                          l.width, l.height, texture->name(), k, unsigned(error));
                // GL can hold more than one error flag and glGetError returns one at a time, so
                // what is left is taken up here before the next map is sent.
                gl_check_error(gl, "after the refused level", "gl_texture", __LINE__);
                break;
            }
        }
        // Cleared even if a level was refused, so that a bad image is reported once and not on
        // each update.
        if (replace)
            map->flags &= ~R_ITEM_REUPLOAD;
    }
    return sent;
}

// Sends the images for the first time, defining the levels. The texture must be bound already, and
// it is marked only if at least one level went out.
void gl_context_t::texture_upload(c_item_t* texture) {
    if (texture_send_maps(texture, false))
        texture->flags |= C_ITEM_HW_MARK;
}

// Sends changed images into levels defined by an earlier upload, again on the bound texture. The
// flag is dropped whatever the result, so a failed update is not repeated until the texture is
// flagged again.
void gl_context_t::texture_update(c_item_t* texture) {
    texture_send_maps(texture, true);
    texture->flags &= ~R_ITEM_REUPLOAD;
}

// Undoes texture_create. The valid flag guards the whole method: a null item, a texture never
// created or a second call returns at once, so the hold and the lock are given back just once for
// each creation.
void gl_context_t::texture_free(c_item_t* texture) {
    if (!texture || !(texture->flags & C_ITEM_HW_VALID))
        return;
    const auto name = GLuint(texture->hw_object);
    if (name)
        gl.glDeleteTextures(1, &name);
    // GL unbinds a deleted texture: the cells must not keep it as bound.
    for (gl_unit_state_t& unit : units) {
        for (c_item_t*& bound : unit.bound)
            if (bound == texture)
                bound = nullptr;
        if (unit.locked_texture == texture)
            unit.locked_texture = nullptr;
    }
    // Without these flags the item counts as having no GL texture, and gl_drawable_prepare_texture
    // would create a new one instead of binding a deleted name.
    texture->flags &= ~(C_ITEM_HW_VALID | C_ITEM_HW_MARK);
    texture->hw_object = 0;
    if (vprocess_t* render = gfx_render_process())
        render->drop_hold();
    gl_device()->unlock();
}

} // namespace kelvo
