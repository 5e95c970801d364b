// Texture targets, formats, colour depth, filters and level plans.
#include "gl/gl_context.h"
#include "gl/gl_device.h"
#include "gl/gl_texture.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "render/r_texobj.h"

#include <algorithm>

namespace kelvo {
namespace {

// One row gives the format and component type that describe the source pixels; type is 0 for block
// formats, whose data has no separate components.
struct format_row_t {
    GLenum source;
    GLenum type;
};

// By hbmp_type_t 1-14; block formats carry their compressed internal format as the source.
const format_row_t source_formats[] = {
    {GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_BGR, GL_UNSIGNED_BYTE},
    {GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_ALPHA, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    {GL_HILO_NV, GL_UNSIGNED_SHORT},
    {GL_HILO_NV, GL_SHORT},
    {GL_HILO_NV, GL_UNSIGNED_BYTE},
    {GL_HILO_NV, GL_BYTE},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
};

// A header value of TOBJ_FILTER_DEFAULT leaves the choice to the device's setting.
uint8_t or_default(uint8_t value, uint8_t fallback) {
    return value == TOBJ_FILTER_DEFAULT ? fallback : value;
}

} // namespace

// Map types count from 1, so type 2 reads targets[1], GL_TEXTURE_2D. Type 0 or anything above 5
// gives 0.
GLenum gl_texture_target(uint32_t map_type) {
    static const GLenum targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE,
                                     GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP};
    return map_type >= 1 && map_type <= 5 ? targets[map_type - 1] : 0;
}

// Slots follow the order of the table in gl_texture_target, so a slot is the map type minus 1.
// Single cube faces are not accepted here and give -1.
int32_t gl_target_slot(GLenum target) {
    switch (target) {
    case GL_TEXTURE_1D:
        return 0;
    case GL_TEXTURE_2D:
        return 1;
    case GL_TEXTURE_RECTANGLE:
        return 2;
    case GL_TEXTURE_3D:
        return 3;
    case GL_TEXTURE_CUBE_MAP:
        return 4;
    default:
        return -1;
    }
}

GLenum gl_surface_target(uint32_t surface) {
    if (surface == R_SURFACE_2D)
        return GL_TEXTURE_2D;
    if (surface == R_SURFACE_RECT)
        return GL_TEXTURE_RECTANGLE;
    // GL numbers its six cube faces consecutively from positive X, so the surface constants must
    // keep the same order: an offset of 2 gives positive Y.
    if (surface >= R_SURFACE_CUBE_POS_X && surface <= R_SURFACE_CUBE_NEG_Z)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X + (surface - R_SURFACE_CUBE_POS_X);
    return 0;
}

// Relies on the block formats being the contiguous end of the image format range.
bool gl_format_compressed(uint32_t image_format) {
    return image_format >= HBMP_DXT1 && image_format <= HBMP_DXT5;
}

bool gl_source_format(uint32_t image_format, GLenum& format, GLenum& type) {
    // The check bounds the table index below, which is the format minus 1. On failure both outputs
    // stay as the caller left them.
    if (image_format < HBMP_RGB || image_format > HBMP_DXT5) {
        msg_error("[gl] Unsupported image type");
        return false;
    }
    format = source_formats[image_format - 1].source;
    type = source_formats[image_format - 1].type;
    return true;
}

// Colour depth matters only for the RGB and RGBA families. At 16 bits an RGBA image gets
// GL_RGB5_A1 when one bit of alpha is enough, otherwise GL_RGBA4; the remaining formats have one
// fixed result each. An unknown format is logged and gives 0.
GLenum gl_internal_format(uint32_t image_format, uint32_t color_depth, uint8_t alpha_1bit) {
    const bool deep = color_depth == TOBJ_DEPTH_32;
    switch (image_format) {
    case HBMP_RGB:
    case HBMP_BGR:
        return deep ? GL_RGB8 : GL_RGB5_A1;
    case HBMP_RGBA:
    case HBMP_BGRA:
        return deep ? GL_RGBA8 : (alpha_1bit ? GL_RGB5_A1 : GL_RGBA4);
    case HBMP_A8:
        return GL_ALPHA8;
    case HBMP_L8:
        return GL_LUMINANCE8;
    case HBMP_LA8:
        return GL_LUMINANCE8_ALPHA8;
    case HBMP_UV16:
        return GL_HILO16_NV;
    case HBMP_UV16_SIGNED:
        return GL_SIGNED_HILO16_NV;
    case HBMP_UV8:
        return GL_HILO8_NV;
    case HBMP_UV8_SIGNED:
        return GL_SIGNED_HILO8_NV;
    case HBMP_DXT1:
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case HBMP_DXT3:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case HBMP_DXT5:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default:
        msg_error("[gl] Unsupported image type.");
        return 0;
    }
}

// The texture's own depth wins, then the device default, then the window's: 24 colour bits or more
// select 32-bit textures. Without a main context the answer is 16-bit. The cast requires
// main_context to be a window context.
uint32_t gl_texture_color_depth(const gl_device_t& device, const tobj_header_t& header) {
    if (header.color_depth)
        return header.color_depth;
    if (device.default_color_depth)
        return device.default_color_depth;
    const auto* main = static_cast<const gl_framebuffer_context_t*>(device.main_context);
    return main && main->color_bits >= 24 ? TOBJ_DEPTH_32 : TOBJ_DEPTH_16;
}

// GL keeps the filter within a level and the filter between levels in one enum, so both settings
// are resolved first and then combined. A mip filter that is neither nearest nor none blends
// between levels.
GLenum gl_min_filter(const gl_device_t& device, const tobj_header_t& header) {
    const bool linear = or_default(header.min_filter, device.default_min_filter) != 0;
    switch (or_default(header.mip_filter, device.default_mip_filter)) {
    case TOBJ_FILTER_NEAREST:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case TOBJ_MIP_NONE:
        return linear ? GL_LINEAR : GL_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

GLenum gl_mag_filter(const gl_device_t& device, const tobj_header_t& header) {
    return or_default(header.mag_filter, device.default_mag_filter) == TOBJ_FILTER_NEAREST
               ? GL_NEAREST
               : GL_LINEAR;
}

// Decides which levels of an image are sent: skip drops the largest ones and count is how many
// follow. n is the full chain's length and m that of the largest permitted size, so n = 11 and m =
// 9 make excess 2.
gl_level_plan_t gl_plan_levels(uint32_t width, uint32_t height, uint32_t held,
                               const tobj_header_t& header, int32_t detail, int32_t max_size,
                               bool can_generate) {
    gl_level_plan_t plan;
    const uint32_t n = img_level_count(std::max<uint32_t>({width, height, 1}));
    const uint32_t m = img_level_count(uint32_t(std::max(max_size, 1)));
    const uint32_t excess = n > m ? n - m : 0;
    const bool mipmaps = header.mip_filter != TOBJ_MIP_NONE;
    if (!mipmaps) {
        plan.skip = excess;
        plan.count = 1;
    } else {
        // A detail of 3 with a bias of 1 drops 2 levels, and the clamp leaves at least one. The
        // larger of this and excess is taken, so a high detail setting does not undo the size
        // limit.
        const int32_t d = std::clamp(detail - int32_t(header.detail_bias), 0, int32_t(n) - 1);
        plan.skip = std::max(uint32_t(d), excess);
        plan.count = n - plan.skip;
    }
    // Never past the levels the image holds: the smallest one held stands in for smaller ones.
    held = std::max<uint32_t>(held, 1);
    plan.skip = std::min(plan.skip, held - 1);
    plan.count = std::min(plan.count, held - plan.skip);
    // GL treats a mipmapped texture with missing levels as incomplete, so a short chain is either
    // generated from its single level or capped by max_level. With n = 9, skip = 1 and 4 levels
    // held, count falls from 8 to 3 and max_level becomes 2.
    if (mipmaps && plan.count < n - plan.skip) {
        if (plan.count == 1 && can_generate)
            plan.generate = true;
        else
            plan.max_level = int32_t(plan.count) - 1;
    }
    return plan;
}

} // namespace kelvo
