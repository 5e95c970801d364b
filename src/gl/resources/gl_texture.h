// What the GL texture code decides from a texture object and its images, apart from the GL
// calls: targets, formats, colour depth, filters and the levels an upload sends.
#pragma once

#include "gl/module/gl_api.h"

#include <cstdint>
#include <vector>

namespace kelvo {

struct gl_device_t;
struct tobj_header_t;

// GL target of a map type (1 1D, 2 2D, 3 rectangle, 4 3D, 5 cube map); 0 for another type.
GLenum gl_texture_target(uint32_t map_type);
// The binding slot of a unit (0 1D, 1 2D, 2 rectangle, 3 3D, 4 cube map) of a GL target; -1
// for another target.
int32_t gl_target_slot(GLenum target);
// GL image target of a surface type (1 2D, 2 rectangle, 3-8 the cube faces); 0 for another.
GLenum gl_surface_target(uint32_t surface);

// Source format and component type of an image format; false (logged "[gl] Unsupported image
// type") for a format without one. Block formats answer their compressed internal format and
// type 0.
bool gl_source_format(uint32_t image_format, GLenum& format, GLenum& type);
// Internal format of an image format at a colour depth (2: 32-bit, else 16-bit) and 16-bit
// alpha layout (non-zero: one bit); 0 (logged "[gl] Unsupported image type.") for another.
GLenum gl_internal_format(uint32_t image_format, uint32_t color_depth, uint8_t alpha_1bit);
bool gl_format_compressed(uint32_t image_format);

// The colour depth of a header: its own when set, else the device's default when set, else 2
// when the main context has at least 24 colour bits and 1 otherwise.
uint32_t gl_texture_color_depth(const gl_device_t& device, const tobj_header_t& header);

// The GL minification and magnification filters of a header, the device's defaults in place
// of value 3. Magnification values other than 0 are linear.
GLenum gl_min_filter(const gl_device_t& device, const tobj_header_t& header);
GLenum gl_mag_filter(const gl_device_t& device, const tobj_header_t& header);

// Whether a texture is sampled with anisotropic filtering: only a mip-mapped surface texture of
// two or more coordinates (2D, 3D, cube) that does not refuse it (no_anisotropy). A texture
// without mip levels (lookup and exponent tables, ramps, sky, UI, render targets) never is: on
// a software rasteriser anisotropic sampling of such a texture costs seconds per draw, and a
// single level gains nothing from it.
bool gl_texture_anisotropic(const gl_device_t& device, const tobj_header_t& header);

// The levels one upload sends of an image. The detail setting and the maximum texture size
// ask to leave out the largest levels of the chain; count levels are sent from source level
// skip on. Only levels the image holds are read: when the level wanted lies past the last one
// held, that last level is halved reduce more times on the CPU and sent alone (when the
// format allows it), else the last level held is sent if it fits the maximum size, else
// nothing (count 0). When mipmaps are wanted and fewer levels than the chain needs are sent,
// a single level is completed by GL (generate) where the device can, else the texture's
// maximum level is clamped to the levels sent (max_level >= 0).
struct gl_level_plan_t {
    uint32_t skip = 0;
    uint32_t reduce = 0;
    uint32_t count = 0;
    bool generate = false;
    int32_t max_level = -1;
};
// width, height: the image's level 0 (any sizes); held: the levels it holds (at least 1);
// detail: the "r_texture_detail" setting; max_size: the device's maximum texture size;
// can_generate: GL may generate the levels of this image; can_reduce: the CPU can halve it
// (gl_reduce_image).
gl_level_plan_t gl_plan_levels(uint32_t width, uint32_t height, uint32_t held,
                               const tobj_header_t& header, int32_t detail, int32_t max_size,
                               bool can_generate, bool can_reduce);

// Whether gl_reduce_image can halve images of the format (the uncompressed ones).
bool gl_format_reducible(uint32_t image_format);
// Halves width x height pixels of a reducible format times times, each time with a 2 x 2 box
// filter per channel, rounded to nearest. Sides halve as in GL's chain (rounded down, never
// below 1: an odd side leaves out its last row or column, a side of 1 is taken twice); width
// and height become the sizes of the result, which out holds.
void gl_reduce_image(uint32_t image_format, uint32_t& width, uint32_t& height,
                     const uint8_t* pixels, uint32_t times, std::vector<uint8_t>& out);

} // namespace kelvo

namespace kelvo {

class c_item_t;
struct gl_context_t;

// The texture kind's hardware load and free of the context's hw_load / hw_free: a texture
// without a GL texture gets one first (created and bound on the active unit, an existing one
// bound), then its images are uploaded.
void gl_texture_hw_load(gl_context_t& context, c_item_t* texture);
void gl_texture_hw_free(gl_context_t& context, c_item_t* texture);

} // namespace kelvo
