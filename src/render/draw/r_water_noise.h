// The procedural water-noise texture: an animated normal map of small water waves, computed
// from a wave spectrum with a two-dimensional FFT and exposed to materials as the texture object
// "/procedural/water_noise.tobj" (64 x 64, 7 mip levels, BGRA over an image made in memory).
// Each texel holds the normal's bytes (z, y, x, 255), each component v as round(v * 127.5 + 128)
// clamped to 0..255; the normals point along +y.
#pragma once

#include "kernel/mm/c_item.h"
#include "kernel/util/fft.h"
#include "render/draw/r_dyntex.h"

#include <cstdint>

namespace kelvo {

inline constexpr const char* WATER_NOISE_NAME = "/procedural/water_noise.tobj";

// Parameters of set_param / set_param_vector.
enum : uint32_t {
    WATER_NOISE_WIND = 0,      // vector: the wind becomes (first, third) component
    WATER_NOISE_AMPLITUDE = 1, // the spectrum's amplitude A
    WATER_NOISE_PATCH = 2,     // the patch size L
};

class water_noise_texture_t : public dynamic_texture_t {
  public:
    static constexpr uint32_t LOG_SIZE = 6;
    static constexpr uint32_t SIZE = 1u << LOG_SIZE; // width and height
    static constexpr uint32_t LEVELS = LOG_SIZE + 1;

    // One cell of the spectrum.
    struct cell_t {
        float h0_re, h0_im;
        float kx, ky;
        float g1, g2; // the gaussian pair
        float k;      // |k|
    };

    // Draws the gaussian pairs from crt_rand, computes the spectrum and makes the image and the
    // texture object. texture() stays null, and update does nothing, when they cannot be had.
    water_noise_texture_t();
    ~water_noise_texture_t() override;

    // Advances the time; unless the texture still waits for its upload (R_ITEM_REUPLOAD), writes
    // every level from the spectrum at that time and marks the texture for upload.
    void update(float dt) override;
    // Any other parameter logs "Unknown dynamic texture parameter %u (0x%x)".
    void set_param(uint32_t param, float value) override;
    void set_param_vector(uint32_t param, const float value[4]) override;

    c_item_t* texture() const { return tobj.get(); }
    const cell_t& cell(uint32_t row, uint32_t column) const {
        return spectrum[row * SIZE + column];
    }

    float wind[2] = {20.0f, 40.0f};
    float amplitude = 1.0e-6f;
    float patch = 50.0f;
    float time = 0.0f;
    bool spectrum_stale = true;

  private:
    void compute_spectrum();
    void write_levels(uint8_t* level0) const;

    cell_t spectrum[SIZE * SIZE];
    fft_complex_t grid[SIZE * SIZE];
    c_item_ptr_t image;
    c_item_ptr_t tobj;
};

} // namespace kelvo
