/*
 * Animates a field of water slopes and writes it as a mip chain of normals. The constructor fixes
 * one random pair per cell and builds the spectrum from it; update turns that spectrum to the
 * current time, transforms it in grid, and has write_levels encode the result into the image.
 * Setters only mark the spectrum stale, and the next update that gets past its upload check
 * rebuilds it. R_ITEM_REUPLOAD paces the work: no new frame is computed while the last one still
 * waits.
 */
#include "render/draw/r_water_noise.h"

#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/util/random.h"
#include "render/formats/texobj/r_texobj.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvo {
namespace {

constexpr float GRAVITY = 9.81f;
constexpr float PI = std::numbers::pi_v<float>;

// A normally distributed value by the polar Box-Muller method.
float gaussian() {
    float x1, s;
    do {
        x1 = 2.0f * float(crt_rand()) / 32767.0f - 1.0f;
        const float x2 = 2.0f * float(crt_rand()) / 32767.0f - 1.0f;
        // Only points strictly inside the unit circle and off its centre pass, which keeps log(s)
        // negative and the divisor above zero.
        s = x1 * x1 + x2 * x2;
    } while (s <= 0.0f || s >= 1.0f);
    return x1 * std::sqrt(-2.0f * std::log(s) / s);
}

uint8_t encode(float v) {
    // 0 gives 128 and -1 gives 1; 1 gives 255.5, which rounds to 256 and is clamped to 255.
    return uint8_t(std::clamp(std::lround(v * 127.5f + 128.0f), 0L, 255L));
}

// Bytes z, y, x, 255 of the normal (x, 1, z).
void put_normal(uint8_t* texel, float x, float z) {
    texel[0] = encode(z);
    texel[1] = encode(1.0f);
    texel[2] = encode(x);
    texel[3] = 255;
}

// -1 where the grid's row xor column is odd: the FFT's output is centred by this sign.
float parity_sign(uint32_t row, uint32_t column) {
    return ((row ^ column) & 1) ? -1.0f : 1.0f;
}

} // namespace

water_noise_texture_t::water_noise_texture_t() {
    for (cell_t& c : spectrum) {
        // The pairs are drawn once and kept, so a later change of wind, amplitude or patch
        // reshapes the same random pattern.
        const float angle = float(crt_rand()) / 32767.0f * 2.0f * PI;
        const float g = gaussian();
        c.g1 = g * std::cos(angle);
        c.g2 = g * std::sin(angle);
    }
    compute_spectrum();

    const uint32_t bytes =
        IMG_HEADER_SIZE + uint32_t(img_chain_size(SIZE, SIZE, LEVELS, HBMP_BGRA));
    // An image unit class, for its re-pointing of level 0 when the block moves; the block is
    // made here and kept out of the LRU, so it is never evicted and read from a file.
    c_item_t* img = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                    &targa_u::descriptor, C_ITEM_NO_LRU);
    if (!img)
        return;
    image = img;
    img->drop_reference();
    auto* header = static_cast<hbmp_t*>(img->alloc_data(bytes));
    if (!header) {
        image.reset();
        return;
    }
    header->width = SIZE;
    header->height = SIZE;
    header->depth = 1;
    header->levels = LEVELS;
    header->format = HBMP_BGRA;
    header->mip0 = reinterpret_cast<uint8_t*>(header) + IMG_HEADER_SIZE;
    std::fill_n(header->mip0, bytes - IMG_HEADER_SIZE, uint8_t(0));
    img->unfix_data();

    tobj_t from;
    from.header.magic = TOBJ_MAGIC;
    from.header.map_type = TOBJ_MAP_2D;
    from.header.min_filter = TOBJ_FILTER_LINEAR;
    from.header.mag_filter = TOBJ_FILTER_LINEAR;
    from.header.mip_filter = TOBJ_FILTER_LINEAR;
    from.maps[0] = img;
    c_item_t* created = tobj_create(WATER_NOISE_NAME, from);
    if (!created)
        return;
    tobj = created;
    created->drop_reference();
}

water_noise_texture_t::~water_noise_texture_t() {
    tobj.reset();
    image.reset();
}

void water_noise_texture_t::compute_spectrum() {
    const float w2 = wind[0] * wind[0] + wind[1] * wind[1];
    const float lw = w2 / GRAVITY;
    for (uint32_t i = 0; i < SIZE; ++i) {
        for (uint32_t j = 0; j < SIZE; ++j) {
            cell_t& c = spectrum[i * SIZE + j];
            // j - 32 runs from -32 to 31: with patch 50 a step is 0.126, so kx goes from -4.02 to
            // 3.90.
            c.kx = 2.0f * PI / patch * (float(j) - float(SIZE / 2));
            c.ky = 2.0f * PI / patch * (float(i) - float(SIZE / 2));
            const float k2 = c.kx * c.kx + c.ky * c.ky;
            c.k = std::sqrt(k2);
            // The centre cell (32, 32) has k = 0 and keeps zero power, as the formula divides by
            // k2.
            float p = 0.0f;
            if (k2 != 0.0f) {
                const float kw = c.kx * wind[0] + c.ky * wind[1];
                // Phillips spectrum: the squared cosine between wave and wind gives full power
                // along the wind and none across it, and exp(-k) damps short waves.
                p = amplitude * std::exp(-1.0f / (k2 * lw * lw)) / (k2 * k2) *
                    (kw * kw / (k2 * w2)) * std::exp(-c.k);
            }
            const float scale = std::sqrt(p) / std::sqrt(2.0f);
            c.h0_re = c.g1 * scale;
            c.h0_im = c.g2 * scale;
        }
    }
    spectrum_stale = false;
}

void water_noise_texture_t::update(float dt) {
    // Time moves on even when the frame is skipped, so the waves keep pace with dt.
    time += dt;
    if (!tobj.get() || (tobj->flags & R_ITEM_REUPLOAD))
        return;
    if (spectrum_stale)
        compute_spectrum();

    for (uint32_t i = 0; i < SIZE; ++i) {
        for (uint32_t j = 0; j < SIZE; ++j) {
            const cell_t& c = spectrum[i * SIZE + j];
            // Deep-water waves: k = 0.126 gives omega 1.11, a period of about 5.7 seconds.
            const float omega = std::sqrt(GRAVITY * c.k);
            const float co = std::cos(omega * time);
            const float si = std::sin(omega * time);
            const float h_re = c.h0_re * co - c.h0_im * si;
            const float h_im = c.h0_re * si + c.h0_im * co;
            const float s = parity_sign(i, j);
            // This is i * kx * h + i * (i * ky * h), which packs both slopes into one transform;
            // write_levels takes x from the real part and z from the imaginary part.
            grid[i * SIZE + j] = {-(c.kx * h_im + c.ky * h_re) * s,
                                  (c.kx * h_re - c.ky * h_im) * s};
        }
    }
    if (!fft_2d(grid, LOG_SIZE, LOG_SIZE))
        return;

    c_item_guard_t texture(tobj.get());
    c_item_guard_t pixels(image.get());
    if (!texture.data || !pixels.data)
        return;
    // Marked only once both blocks are held, so after a failed transform or lock the next update
    // tries again.
    tobj->flags |= R_ITEM_REUPLOAD;
    image->flags |= R_ITEM_REUPLOAD;
    write_levels(static_cast<hbmp_t*>(pixels.data)->mip0);
}

void water_noise_texture_t::write_levels(uint8_t* out) const {
    for (uint32_t i = 0; i < SIZE; ++i) {
        for (uint32_t j = 0; j < SIZE; ++j, out += 4) {
            const fft_complex_t& v = grid[i * SIZE + j];
            // Wave numbers start at -32 rather than 0, which negates the output wherever row +
            // column is odd; the sign undoes that.
            const float s = parity_sign(i, j);
            put_normal(out, -s * v.re, -s * v.im);
        }
    }
    // The smaller levels sample the grid at the centre of each block of stride x stride cells,
    // with the slopes scaled down by the same factor.
    for (uint32_t level = 1; level + 1 < LEVELS; ++level) {
        const uint32_t side = SIZE >> level;
        const uint32_t stride = 1u << level;
        const float scale = 1.0f / float(stride);
        for (uint32_t r = 0; r < side; ++r) {
            for (uint32_t c = 0; c < side; ++c, out += 4) {
                // At level 3 the stride is 8: r = 1 reads row 8 + 4 - 1 = 11, and the slopes
                // shrink to 1/8.
                const uint32_t row = r * stride + stride / 2 - 1;
                const uint32_t column = c * stride + stride / 2 - 1;
                const fft_complex_t& v = grid[row * SIZE + column];
                const float s = parity_sign(row, column);
                put_normal(out, -s * v.re * scale, -s * v.im * scale);
            }
        }
    }
    // The 1 x 1 level is a fixed upright normal; with it the chain holds 5461 texels, 21844 bytes.
    out[0] = 127;
    out[1] = 255;
    out[2] = 127;
    out[3] = 255;
}

void water_noise_texture_t::set_param(uint32_t param, float value) {
    if (param == WATER_NOISE_AMPLITUDE)
        amplitude = value;
    else if (param == WATER_NOISE_PATCH)
        patch = value;
    else {
        msg_error("Unknown dynamic texture parameter %u (0x%x)", param, param);
        return;
    }
    // Several changes between two computed frames cost one rebuild.
    spectrum_stale = true;
}

void water_noise_texture_t::set_param_vector(uint32_t param, const float value[4]) {
    if (param != WATER_NOISE_WIND) {
        msg_error("Unknown dynamic texture parameter %u (0x%x)", param, param);
        return;
    }
    wind[0] = value[0];
    wind[1] = value[2];
    spectrum_stale = true;
}

} // namespace kelvo
