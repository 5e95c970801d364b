// What the Direct3D 9 driver decides about a texture apart from its Direct3D calls: the
// filters and address modes of a texture object, the Direct3D formats that may hold each image
// format, the levels a texture is made with, the copy of one image level into a locked
// Direct3D level, and the sampler states of a texture.
#pragma once

#include "k3core/collections/arrays.h"

#include <cstdint>
#include <vector>

#include <d3d9.h>

namespace kelvo {
struct tobj_header_t;
} // namespace kelvo

namespace kelvo::dx9 {

struct sampler_entry_t;

// A texture object's filter code: 0 point, 1 linear, 2 none, 3 (and any other code) the
// device's default for that filter.
D3DTEXTUREFILTERTYPE texture_filter(uint8_t code, D3DTEXTUREFILTERTYPE device_default);
// An address code: 0 wrap, 1 and 2 clamp, 3 border, 4 mirror, 5 and 6 mirror once; any other
// code wraps.
D3DTEXTUREADDRESS texture_address(uint8_t code);

// The Direct3D formats that may hold an image format, best first; count 0 for a format none
// holds (LA8, the UV formats, unknown codes).
struct format_candidates_t {
    const D3DFORMAT* formats = nullptr;
    uint32_t count = 0;
};
format_candidates_t texture_format_candidates(uint32_t image_format);
bool image_format_is_dxt(uint32_t image_format);

// The levels a texture is made with: count levels from image level first on.
struct level_range_t {
    uint32_t first = 0;
    uint32_t count = 1;
};
// width, height: the image's level 0 (at least 1 each); held: the levels the image holds (at
// least 1); detail: the texture detail setting; bias: the texture's detail bias. The chain has
// n = floor(log2(larger side)) + 1 levels, and its top level is at most 4096: at least n - 13
// levels are skipped in every case. Mip filter none gives that first level alone. Otherwise
// the detail minus the bias skips more, but never past the last level held, and only held
// levels are counted. A first level past the last one held (an image of too few levels for
// the cap) is the only level, made from the last one held (reduce_level).
level_range_t texture_level_range(uint32_t width, uint32_t height, uint32_t held,
                                  uint8_t mip_filter, int32_t detail, int8_t bias);

// Halves an image level of width x height texels of bytes_per_pixel bytes times times (its
// sides as level_side gives them): each texel becomes the mean of the block of texels it
// covers, byte by byte and rounded to nearest (every uncompressed format the driver takes has
// 8-bit channels).
void reduce_level(const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t bytes_per_pixel, uint32_t times, std::vector<uint8_t>& out);

// A level's side: side >> level, at least 1.
inline uint32_t level_side(uint32_t side, uint32_t level) {
    const uint32_t shifted = level < 32 ? side >> level : 0;
    return shifted ? shifted : 1;
}

// Copies width x height pixels of an image format with pitch bytes per destination row; the
// source rows are packed. A pitch smaller than a source row is a fatal assertion "Line pitch
// can't be smaller than line byte size!".
void texture_surface_simple_copy(uint8_t* destination, const uint8_t* source, uint32_t width,
                                 uint32_t height, uint32_t image_format, uint32_t pitch);
// Fills a locked level of a Direct3D format from an image level of width x height pixels and
// byte_size bytes: block formats byte for byte, the same pixel layout by the simple copy, other
// layouts by converting each channel (a wider destination channel repeats the source bits, a
// narrower one keeps the high bits; a destination alpha without a source channel is all ones,
// other channels without one 0). False, logged "[dx9] Unable to convert surfaces, source or
// target format not supported.", when either layout is unknown.
bool texture_surface_copy(uint8_t* destination, const uint8_t* source, uint32_t byte_size,
                          uint32_t width, uint32_t height, D3DFORMAT format, uint32_t image_format,
                          uint32_t pitch);

// The device values the sampler states read.
struct sampler_defaults_t {
    D3DTEXTUREFILTERTYPE min_filter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE mag_filter = D3DTEXF_LINEAR;
    D3DTEXTUREFILTERTYPE mip_filter = D3DTEXF_LINEAR;
    bool anisotropy = false; // the device filters anisotropically
    float anisotropy_min = 1.0f;
    float anisotropy_max = 1.0f;
    float anisotropy_factor = 0.0f; // 0 to 1
};
// Appends the sampler states of a texture on sampler: the address modes of its map type (W for
// volume and cube maps, then V and U), the mip and magnification filters, then the
// minification filter: anisotropic, with min + (max - min) x factor (clamped, truncated) as its
// maximum anisotropy, when the device filters so and the texture does not refuse it (then a
// maximum of 1 and the texture's own filter); the texture's own filter alone on a device
// without anisotropic filtering.
void build_sampler_entries(uint32_t sampler, const tobj_header_t& header,
                           const sampler_defaults_t& defaults, array_dyn_t<sampler_entry_t>& out);

} // namespace kelvo::dx9
