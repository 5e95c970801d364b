/*
 * Maps image formats and texture object settings to their Direct3D 9 counterparts, picks the mip
 * levels to make, and shrinks, copies or converts pixels. One layout table describes both sides of
 * a copy: texture_surface_copy looks up a source row and a target row, copies plainly when both
 * are the same row, and otherwise takes each pixel apart and rebuilds it channel by channel.
 * Block-compressed images bypass that table. Sampler settings come out as a list of state entries,
 * not as device calls. No mutable state is kept between calls.
 */
#include "dx9/texture/dx9_texture_format.h"

#include "dx9/context/dx9_context.h"
#include "kernel/assert.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "render/formats/texobj/r_texobj.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace kelvo::dx9 {
namespace {

const D3DFORMAT dxt1_formats[] = {D3DFMT_DXT1};
const D3DFORMAT dxt3_formats[] = {D3DFMT_DXT3};
const D3DFORMAT dxt5_formats[] = {D3DFMT_DXT5};
// The order is the preference: 24 bits, then 32 bits without alpha, 32 bits with an alpha that
// convert fills with ones, and last the 16-bit formats that drop low bits.
const D3DFORMAT rgb_formats[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8,
                                 D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_R5G6B5,
                                 D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4};
const D3DFORMAT rgba_formats[] = {D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_A4R4G4B4};
// In the fallback A8B8G8R8 the alpha keeps its value while red, green and blue become 0, as the
// source has no such channels.
const D3DFORMAT a8_formats[] = {D3DFMT_A8, D3DFMT_A8B8G8R8};
const D3DFORMAT l8_formats[] = {D3DFMT_L8, D3DFMT_L16};

// N is deduced from the array, so the count follows the list. The result points into the array and
// owns nothing, which works because the lists have static storage.
template <size_t N>
format_candidates_t candidates(const D3DFORMAT (&formats)[N]) {
    return {formats, uint32_t(N)};
}

// One channel of a pixel layout: its letter, width in bits and lowest bit (width 0: absent).
struct channel_t {
    uint8_t bits = 0;
    uint8_t shift = 0;
};

// A pixel layout; the single channel of luminance formats counts as alpha.
struct layout_t {
    D3DFORMAT format;      // D3DFMT_UNKNOWN: an image layout without a Direct3D format
    uint32_t image_format; // HBMP_UNKNOWN: a Direct3D layout without an image format
    // Size of the whole pixel, unused bits included. It must be a multiple of 8 and at most 32,
    // since convert moves whole bytes through one 32-bit value.
    uint32_t bits;
    channel_t r, g, b, a;
};

// Shifts count from the low bit of the pixel read as a little-endian number. The BGR row has blue
// at 0 and red at 16, so its bytes lie in memory as blue, green, red. A row that names both
// formats marks them as the same layout, which lets texture_surface_copy skip the conversion.
const layout_t layouts[] = {
    {D3DFMT_A8B8G8R8, HBMP_RGBA, 32, {8, 0}, {8, 8}, {8, 16}, {8, 24}},
    {D3DFMT_A8R8G8B8, HBMP_BGRA, 32, {8, 16}, {8, 8}, {8, 0}, {8, 24}},
    {D3DFMT_R8G8B8, HBMP_BGR, 24, {8, 16}, {8, 8}, {8, 0}, {}},
    {D3DFMT_UNKNOWN, HBMP_RGB, 24, {8, 0}, {8, 8}, {8, 16}, {}},
    {D3DFMT_X8R8G8B8, HBMP_UNKNOWN, 32, {8, 16}, {8, 8}, {8, 0}, {}},
    {D3DFMT_X8B8G8R8, HBMP_UNKNOWN, 32, {8, 0}, {8, 8}, {8, 16}, {}},
    {D3DFMT_R5G6B5, HBMP_UNKNOWN, 16, {5, 11}, {6, 5}, {5, 0}, {}},
    {D3DFMT_X1R5G5B5, HBMP_UNKNOWN, 16, {5, 10}, {5, 5}, {5, 0}, {}},
    {D3DFMT_A1R5G5B5, HBMP_UNKNOWN, 16, {5, 10}, {5, 5}, {5, 0}, {1, 15}},
    {D3DFMT_A4R4G4B4, HBMP_UNKNOWN, 16, {4, 8}, {4, 4}, {4, 0}, {4, 12}},
    {D3DFMT_A8, HBMP_A8, 8, {}, {}, {}, {8, 0}},
    {D3DFMT_L8, HBMP_L8, 8, {}, {}, {}, {8, 0}},
    {D3DFMT_L16, HBMP_UNKNOWN, 16, {}, {}, {}, {16, 0}},
};

// D3DFMT_UNKNOWN has to be excluded by hand: the HBMP_RGB row carries it as a filler and would
// otherwise match.
const layout_t* layout_of_format(D3DFORMAT format) {
    for (const layout_t& layout : layouts)
        if (layout.format == format && format != D3DFMT_UNKNOWN)
            return &layout;
    return nullptr;
}

// HBMP_UNKNOWN fills several rows, so without the second test an unknown image would pass as
// X8R8G8B8.
const layout_t* layout_of_image(uint32_t image_format) {
    for (const layout_t& layout : layouts)
        if (layout.image_format == image_format && image_format != HBMP_UNKNOWN)
            return &layout;
    return nullptr;
}

// Assembles the bytes lowest first, whatever the byte order of the machine: 10, 20, 30 (hex) give
// 0x302010. It also avoids reading a fourth byte past a 24-bit pixel.
uint32_t read_pixel(const uint8_t* at, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        value |= uint32_t(at[i]) << (8 * i);
    return value;
}

void write_pixel(uint8_t* at, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// A shift by the full 32 bits is undefined in C++, hence the separate case.
uint32_t mask_of(uint32_t bits) {
    return bits >= 32 ? UINT32_MAX : (uint32_t(1) << bits) - 1;
}

// A channel value of from bits at to bits: the high bits of a wider value, the bits repeated
// downwards into a wider channel (8 to 16 bits: v x 257).
uint32_t widen(uint32_t value, uint32_t from, uint32_t to) {
    if (from >= to)
        return value >> (from - to);
    uint32_t out = 0;
    // Copies of the value are laid down from the top bit until one reaches or passes bit 0. For 5
    // to 8 bits, at is 3 and then -2: 31 gives 248 | 7 = 255, so full intensity stays full and 0
    // stays 0.
    for (int32_t at = int32_t(to - from);; at -= int32_t(from)) {
        out |= at >= 0 ? value << at : value >> -at;
        if (at <= 0)
            break;
    }
    return out & mask_of(to);
}

void convert(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
             const layout_t& from, const layout_t& to, uint32_t pitch) {
    const uint32_t in_bytes = from.bits / 8;
    const uint32_t out_bytes = to.bits / 8;
    const channel_t layout_t::*letters[] = {&layout_t::r, &layout_t::g, &layout_t::b, &layout_t::a};
    for (uint32_t y = 0; y < height; ++y) {
        // Only the destination has a pitch. The source pointer runs on from row to row, so source
        // rows must be packed.
        uint8_t* row = destination + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t in = read_pixel(source, in_bytes);
            source += in_bytes;
            uint32_t out = 0;
            for (const channel_t layout_t::*letter : letters) {
                const channel_t& d = to.*letter;
                const channel_t& s = from.*letter;
                // Bits that belong to no destination channel, such as the X byte of X8R8G8B8,
                // therefore stay 0.
                if (!d.bits)
                    continue;
                uint32_t value = 0;
                if (s.bits)
                    value = widen((in >> s.shift) & mask_of(s.bits), s.bits, d.bits);
                else if (letter == &layout_t::a)
                    value = mask_of(d.bits);
                out |= value << d.shift;
            }
            write_pixel(row + size_t(x) * out_bytes, out_bytes, out);
        }
    }
}

} // namespace

D3DTEXTUREFILTERTYPE texture_filter(uint8_t code, D3DTEXTUREFILTERTYPE device_default) {
    switch (code) {
    case TOBJ_FILTER_NEAREST:
        return D3DTEXF_POINT;
    case TOBJ_FILTER_LINEAR:
        return D3DTEXF_LINEAR;
    case TOBJ_MIP_NONE:
        return D3DTEXF_NONE;
    default:
        return device_default;
    }
}

D3DTEXTUREADDRESS texture_address(uint8_t code) {
    static const D3DTEXTUREADDRESS modes[] = {
        D3DTADDRESS_WRAP,   D3DTADDRESS_CLAMP,      D3DTADDRESS_CLAMP,      D3DTADDRESS_BORDER,
        D3DTADDRESS_MIRROR, D3DTADDRESS_MIRRORONCE, D3DTADDRESS_MIRRORONCE,
    };
    return code < std::size(modes) ? modes[code] : D3DTADDRESS_WRAP;
}

format_candidates_t texture_format_candidates(uint32_t image_format) {
    switch (image_format) {
    case HBMP_DXT1:
        return candidates(dxt1_formats);
    case HBMP_DXT3:
        return candidates(dxt3_formats);
    case HBMP_DXT5:
        return candidates(dxt5_formats);
    case HBMP_RGB:
    case HBMP_BGR:
        return candidates(rgb_formats);
    case HBMP_RGBA:
    case HBMP_BGRA:
        return candidates(rgba_formats);
    case HBMP_A8:
        return candidates(a8_formats);
    case HBMP_L8:
        return candidates(l8_formats);
    default:
        return {};
    }
}

// Relies on the DXT codes lying together in the numbering, with no other format between DXT1 and
// DXT5.
bool image_format_is_dxt(uint32_t image_format) {
    return image_format >= HBMP_DXT1 && image_format <= HBMP_DXT5;
}

level_range_t texture_level_range(uint32_t width, uint32_t height, uint32_t held,
                                  uint8_t mip_filter, int32_t detail, int8_t bias) {
    const uint32_t side = std::max({width, height, 1u});
    // The bit width equals the length of the full chain: a side of 1024 gives 11 levels. A side of
    // 8192 gives 14, so one level is skipped and the top is 4096.
    const int32_t n = int32_t(std::bit_width(side));
    const int32_t skipped = std::max(n - 13, 0);
    if (mip_filter == TOBJ_MIP_NONE)
        return {uint32_t(skipped), 1};
    // A negative bias skips more levels. For 1024 x 512 with 11 levels held, detail 2 and bias -1,
    // wanted is 3, first is 3 and count is 11 - 3 = 8.
    const int32_t wanted = std::clamp(detail - int32_t(bias), 0, n - 1);
    const int32_t last_held = int32_t(std::max(held, 1u)) - 1;
    const int32_t first = std::max(skipped, std::min(wanted, last_held));
    // Goes to zero or below when the size cap pushes first past the held levels: a side of 16384
    // with one level held gives first 2 and 1 - 2 = -1, raised to 1 below.
    const int32_t count = std::min(n, last_held + 1) - first;
    return {uint32_t(first), uint32_t(std::max(count, 1))};
}

void reduce_level(const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t bytes_per_pixel, uint32_t times, std::vector<uint8_t>& out) {
    const uint32_t out_width = level_side(width, times);
    const uint32_t out_height = level_side(height, times);
    const uint32_t block = times < 32 ? uint32_t(1) << times : UINT32_MAX;
    out.assign(size_t(out_width) * out_height * bytes_per_pixel, 0);
    uint8_t* to = out.data();
    for (uint32_t y = 0; y < out_height; ++y) {
        // The block is cut at the image edge, which matters once a side is shorter than the block:
        // 4 x 1 reduced twice averages 4 x 1 texels, not 4 x 4. With sides of at least 1 the
        // divisor texels is never 0.
        const uint32_t y0 = y * block, y1 = std::min(y0 + block, height);
        for (uint32_t x = 0; x < out_width; ++x) {
            const uint32_t x0 = x * block, x1 = std::min(x0 + block, width);
            const uint64_t texels = uint64_t(y1 - y0) * (x1 - x0);
            for (uint32_t byte = 0; byte < bytes_per_pixel; ++byte) {
                uint64_t sum = 0;
                for (uint32_t sy = y0; sy < y1; ++sy)
                    for (uint32_t sx = x0; sx < x1; ++sx)
                        sum += pixels[(size_t(sy) * width + sx) * bytes_per_pixel + byte];
                *to++ = uint8_t((sum + texels / 2) / texels);
            }
        }
    }
}

void texture_surface_simple_copy(uint8_t* destination, const uint8_t* source, uint32_t width,
                                 uint32_t height, uint32_t image_format, uint32_t pitch) {
    const size_t row = size_t(img_bytes_per_pixel(image_format)) * width;
    if (pitch < row)
        K_FATAL("Line pitch can't be smaller than line byte size!");
    // Without padding one copy does for the whole level. Otherwise each row is copied alone and
    // the padding bytes at the row ends are left untouched.
    if (pitch == row) {
        memcpy(destination, source, row * height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y)
        memcpy(destination + size_t(y) * pitch, source + size_t(y) * row, row);
}

bool texture_surface_copy(uint8_t* destination, const uint8_t* source, uint32_t byte_size,
                          uint32_t width, uint32_t height, D3DFORMAT format, uint32_t image_format,
                          uint32_t pitch) {
    // Only byte_size counts here; the sizes, target format and pitch are not consulted, so the
    // destination must take the blocks as one continuous run.
    if (image_format_is_dxt(image_format)) {
        memcpy(destination, source, byte_size);
        return true;
    }
    const layout_t* from = layout_of_image(image_format);
    const layout_t* to = layout_of_format(format);
    if (!from || !to) {
        msg_error("[dx9] Unable to convert surfaces, source or target format not supported.");
        return false;
    }
    // Comparing addresses is enough because both lookups return rows of the same table: HBMP_BGRA
    // and A8R8G8B8 meet in one row, HBMP_RGBA and A8R8G8B8 do not.
    if (from == to)
        texture_surface_simple_copy(destination, source, width, height, image_format, pitch);
    else
        convert(destination, source, width, height, *from, *to, pitch);
    return true;
}

void build_sampler_entries(uint32_t sampler, const tobj_header_t& header,
                           const sampler_defaults_t& defaults, array_dyn_t<sampler_entry_t>& out) {
    auto add = [&](D3DSAMPLERSTATETYPE state, uint32_t value) {
        // Inserting at position count puts the entry at the end, so entries already in the list
        // keep their places.
        out.prepend_copy(out.count(), sampler_entry_t{sampler, state, value});
    };
    const uint8_t map_type = header.map_type;
    if (map_type == TOBJ_MAP_3D || map_type == TOBJ_MAP_CUBE)
        add(D3DSAMP_ADDRESSW, texture_address(header.address[2]));
    // A map type outside this range gets no address states, just the filters.
    if (map_type >= TOBJ_MAP_1D && map_type <= TOBJ_MAP_CUBE) {
        add(D3DSAMP_ADDRESSV, texture_address(header.address[1]));
        add(D3DSAMP_ADDRESSU, texture_address(header.address[0]));
    }
    add(D3DSAMP_MIPFILTER, texture_filter(header.mip_filter, defaults.mip_filter));
    add(D3DSAMP_MAGFILTER, texture_filter(header.mag_filter, defaults.mag_filter));
    const D3DTEXTUREFILTERTYPE min_filter = texture_filter(header.min_filter, defaults.min_filter);
    if (!defaults.anisotropy) {
        add(D3DSAMP_MINFILTER, min_filter);
        return;
    }
    if (header.no_anisotropy) {
        // A Direct3D sampler keeps a state until it is set again, so the maximum is written back
        // to 1 rather than left at an earlier texture's value.
        add(D3DSAMP_MAXANISOTROPY, 1);
        add(D3DSAMP_MINFILTER, min_filter);
        return;
    }
    const float low = defaults.anisotropy_min;
    // A maximum below the minimum is raised to it, so the range is never reversed. With 1 to 16
    // and a factor of 0.5 the value is 8.5, stored as 8.
    const float high = std::max(defaults.anisotropy_max, low);
    float value = low + (high - low) * defaults.anisotropy_factor;
    // A factor that is not a number leaves the minimum.
    value = value >= low ? std::min(value, high) : low;
    // Negative values are raised to 0 first, because converting a negative float to an unsigned
    // integer is undefined.
    add(D3DSAMP_MAXANISOTROPY, uint32_t(std::max(value, 0.0f)));
    add(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
}

} // namespace kelvo::dx9
