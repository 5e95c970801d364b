// Texture targets, formats, colour depth, filters and level plans.
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/resources/gl_texture.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "render/formats/texobj/r_texobj.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo {
namespace {

// Pixel format and component type as glTexImage wants them. The table below is indexed by image
// format minus one, so its order must follow the format enumeration; a type of 0 marks a block
// format, which has no component type.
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

// Resolves a per-texture filter setting against the device's. The result can still be
// TOBJ_FILTER_DEFAULT if the device holds that value too; the switch and comparisons below then
// treat it as linear.
uint8_t or_default(uint8_t value, uint8_t fallback) {
    return value == TOBJ_FILTER_DEFAULT ? fallback : value;
}

} // namespace

// Maps map types 1 to 5 to their target and gives 0 for the rest. The order matches
// gl_target_slot(), so map type 4 (3D) has slot 3.
GLenum gl_texture_target(uint32_t map_type) {
    static const GLenum targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE,
                                     GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP};
    return map_type >= 1 && map_type <= 5 ? targets[map_type - 1] : 0;
}

// Inverse of the table above, less one: a dense index from 0 for per-target arrays. Cube faces are
// not accepted, just the cube map target itself; -1 must be checked before indexing.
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
    // OpenGL numbers the six cube faces consecutively from positive X, so the distance from the
    // first surface value is also the distance from the first face. The surface constants must
    // keep that same order.
    if (surface >= R_SURFACE_CUBE_POS_X && surface <= R_SURFACE_CUBE_NEG_Z)
        return GL_TEXTURE_CUBE_MAP_POSITIVE_X + (surface - R_SURFACE_CUBE_POS_X);
    return 0;
}

bool gl_format_compressed(uint32_t image_format) {
    return image_format >= HBMP_DXT1 && image_format <= HBMP_DXT5;
}

// Both outputs are left untouched on failure, so a caller has to test the result before using
// them.
bool gl_source_format(uint32_t image_format, GLenum& format, GLenum& type) {
    if (image_format < HBMP_RGB || image_format > HBMP_DXT5) {
        msg_error("[gl] Unsupported image type");
        return false;
    }
    format = source_formats[image_format - 1].source;
    type = source_formats[image_format - 1].type;
    return true;
}

// Picks the sized format the driver stores. Colour depth matters to the RGB and RGBA families
// alone; at the lower depth alpha_1bit trades RGBA4's alpha steps for more colour bits. The other
// formats ignore both settings.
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

// The first non-zero source wins: the texture's own depth, then the device default, then the main
// context's colour buffer. Without a main context the answer is 16 bits.
uint32_t gl_texture_color_depth(const gl_device_t& device, const tobj_header_t& header) {
    if (header.color_depth)
        return header.color_depth;
    if (device.default_color_depth)
        return device.default_color_depth;
    const auto* main = static_cast<const gl_framebuffer_context_t*>(device.main_context);
    return main && main->color_bits >= 24 ? TOBJ_DEPTH_32 : TOBJ_DEPTH_16;
}

// OpenGL folds the minification and mipmap filters into one value, so the two are resolved apart
// and then combined. Nearest minification with a linear mip filter, for instance, gives
// GL_NEAREST_MIPMAP_LINEAR.
GLenum gl_min_filter(const gl_device_t& device, const tobj_header_t& header) {
    const bool linear = or_default(header.min_filter, device.default_min_filter) != 0;
    switch (or_default(header.mip_filter, device.default_mip_filter)) {
    case TOBJ_FILTER_NEAREST:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    // Without mipmaps the filter must not name them: OpenGL treats a texture lacking its smaller
    // levels as incomplete under a mipmap filter.
    case TOBJ_MIP_NONE:
        return linear ? GL_LINEAR : GL_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

bool gl_texture_anisotropic(const gl_device_t& device, const tobj_header_t& header) {
    if (header.no_anisotropy || !device.has(GLCAP_ANISOTROPIC))
        return false;
    // 1D and rectangle textures are left out, as is a texture whose resolved mip filter is none.
    if (header.map_type != TOBJ_MAP_2D && header.map_type != TOBJ_MAP_3D &&
        header.map_type != TOBJ_MAP_CUBE)
        return false;
    return or_default(header.mip_filter, device.default_mip_filter) != TOBJ_MIP_NONE;
}

GLenum gl_mag_filter(const gl_device_t& device, const tobj_header_t& header) {
    return or_default(header.mag_filter, device.default_mag_filter) == TOBJ_FILTER_NEAREST
               ? GL_NEAREST
               : GL_LINEAR;
}

namespace {

// Side length after the given number of halvings, never below 1. Shifting a 32-bit value by 32 or
// more is undefined in C++, hence the test; 5 halved once is 2, halved three times is 1.
uint32_t halved_side(uint32_t side, uint32_t times) {
    return std::max<uint32_t>(times < 32 ? side >> times : 0, 1);
}

// One halving with a 2 x 2 box per channel of type T (channels per pixel).
template <typename T>
void halve(const T* in, uint32_t width, uint32_t height, uint32_t channels, T* out) {
    // Both sides must be at least 1, or the height - 1 and width - 1 below wrap round. The caller
    // gives out room for w * h * channels values.
    const uint32_t w = halved_side(width, 1);
    const uint32_t h = halved_side(height, 1);
    for (uint32_t y = 0; y < h; ++y) {
        // The clamp matters when a side is already 1: both rows are then row 0 and the box
        // averages the same pixels twice. With an odd height of 5 the result has 2 rows, from rows
        // 0 to 3, and row 4 is dropped.
        const uint32_t y0 = std::min(2 * y, height - 1);
        const uint32_t y1 = std::min(2 * y + 1, height - 1);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = std::min(2 * x, width - 1);
            const uint32_t x1 = std::min(2 * x + 1, width - 1);
            for (uint32_t c = 0; c < channels; ++c) {
                // The sum is 64-bit and signed so that four values of the signed and unsigned
                // types used here add up without wrapping. Division truncates toward zero, so the
                // bias of 2 takes the sign of the sum: 6 gives 8 / 4 = 2, and -6 gives -8 / 4 =
                // -2.
                const int64_t sum = int64_t(in[(size_t(y0) * width + x0) * channels + c]) +
                                    in[(size_t(y0) * width + x1) * channels + c] +
                                    in[(size_t(y1) * width + x0) * channels + c] +
                                    in[(size_t(y1) * width + x1) * channels + c];
                // Rounded to nearest, halves away from zero, for the signed types too.
                out[(size_t(y) * w + x) * channels + c] = T((sum + (sum < 0 ? -2 : 2)) / 4);
            }
        }
    }
}

// Applies halve() repeatedly, swapping two buffers, and leaves the final size in width and height.
// It stops early at 1 x 1; with times at 0 the pixels are simply copied. The input must hold width
// * height * channels values of T, tightly packed.
template <typename T>
void reduce_as(uint32_t& width, uint32_t& height, const uint8_t* pixels, uint32_t times,
               uint32_t channels, std::vector<uint8_t>& out) {
    std::vector<T> from(size_t(width) * height * channels);
    // Copying into a typed vector avoids reading 16-bit values through a byte pointer that may not
    // be aligned for them.
    memcpy(from.data(), pixels, from.size() * sizeof(T));
    std::vector<T> to;
    for (uint32_t i = 0; i < times && (width > 1 || height > 1); ++i) {
        to.assign(size_t(halved_side(width, 1)) * halved_side(height, 1) * channels, T{});
        halve(from.data(), width, height, channels, to.data());
        width = halved_side(width, 1);
        height = halved_side(height, 1);
        from.swap(to);
    }
    out.resize(from.size() * sizeof(T));
    memcpy(out.data(), from.data(), out.size());
}

} // namespace

// Chooses which held level to upload first (skip), how many to upload (count), how often to halve
// the image first (reduce), and whether the driver generates the rest. For 1024 x 512 with a limit
// of 256 and detail 1, n is 11, excess is 2 and wanted is 2; with 11 levels held that gives skip 2
// and count 9.
gl_level_plan_t gl_plan_levels(uint32_t width, uint32_t height, uint32_t held,
                               const tobj_header_t& header, int32_t detail, int32_t max_size,
                               bool can_generate, bool can_reduce) {
    gl_level_plan_t plan;
    const uint32_t side = std::max<uint32_t>({width, height, 1});
    // The full chain down to 1 x 1 (floor halving, so sides need not be powers of two).
    const uint32_t n = uint32_t(std::bit_width(side));
    // Halvings needed before the longer side fits the limit. A limit below 1 counts as 1, which
    // the side reaches in the end, so the loop terminates.
    uint32_t excess = 0;
    while (halved_side(side, excess) > uint32_t(std::max(max_size, 1)))
        ++excess;
    const bool mipmaps = header.mip_filter != TOBJ_MIP_NONE;
    uint32_t wanted = excess;
    if (mipmaps) {
        // The bias is subtracted from the detail and the result kept within the chain. The size
        // limit then overrides it: a level that does not fit is not chosen, however fine the
        // detail asked for.
        const int32_t d = std::clamp(detail - int32_t(header.detail_bias), 0, int32_t(n) - 1);
        wanted = std::max(uint32_t(d), excess);
    }
    held = std::max<uint32_t>(held, 1);
    if (wanted < held) {
        plan.skip = wanted;
        plan.count = mipmaps ? std::min(n - wanted, held - wanted) : 1;
    } else if (can_reduce) {
        // The smallest held level is the cheapest start. With 1 level held and 2 wanted, skip is 0
        // and the image is halved twice.
        plan.skip = held - 1;
        plan.reduce = wanted - plan.skip;
        plan.count = 1;
    } else if (held - 1 >= excess) {
        // The smallest level held stands in for the smaller ones the detail asks for.
        plan.skip = held - 1;
        // Moving wanted to the level really used keeps the count of remaining levels right in the
        // test below.
        wanted = plan.skip;
        plan.count = 1;
    } else {
        return plan; // too large, and nothing can make it smaller
    }
    // The upload stops short of 1 x 1. A single level can have its tail generated; otherwise
    // max_level caps sampling at the last uploaded level, so 2 levels give a max_level of 1.
    if (mipmaps && plan.count < n - wanted) {
        if (plan.count == 1 && can_generate)
            plan.generate = true;
        else
            plan.max_level = int32_t(plan.count) - 1;
    }
    return plan;
}

// Block formats are excluded because averaging the bytes of compressed blocks does not average
// their pixels. Ask this before calling gl_reduce_image().
bool gl_format_reducible(uint32_t image_format) {
    return image_format >= HBMP_RGB && image_format <= HBMP_UV8_SIGNED;
}

// Width and height are both input and output. The component type is chosen by signedness and size,
// since averaging signed texels as unsigned bytes would turn -1 and 1 into 128 instead of 0.
void gl_reduce_image(uint32_t image_format, uint32_t& width, uint32_t& height,
                     const uint8_t* pixels, uint32_t times, std::vector<uint8_t>& out) {
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    switch (image_format) {
    case HBMP_UV16:
        reduce_as<uint16_t>(width, height, pixels, times, 2, out);
        break;
    case HBMP_UV16_SIGNED:
        reduce_as<int16_t>(width, height, pixels, times, 2, out);
        break;
    case HBMP_UV8_SIGNED:
        reduce_as<int8_t>(width, height, pixels, times, 2, out);
        break;
    default:
        // The remaining uncompressed formats have one unsigned byte per channel, so bytes per
        // pixel is also the channel count.
        reduce_as<uint8_t>(width, height, pixels, times, img_bytes_per_pixel(image_format), out);
        break;
    }
}

} // namespace kelvo
