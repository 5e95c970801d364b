// What the "dsound.dll" stand-in's files share: the mixer's voices and the outputs.
#pragma once

#include "platform/plat_dsound.h"

#include <memory>
#include <vector>

namespace kelvo {

// A secondary buffer as the mixer sees it. Duplicates share the memory.
struct ds_voice_t {
    std::shared_ptr<std::vector<uint8_t>> memory;
    plat_ds_wave_format_t format;
    uint32_t frames = 0;    // whole frames in the memory
    uint64_t position = 0;  // play position in frames, 32.32 fixed point
    uint32_t frequency = 0; // Hz at which the memory is read
    int32_t volume = PLAT_DSBVOLUME_MAX;
    int32_t pan = 0;
    bool playing = false;
    bool looping = false;
    bool has_3d = false;
    plat_ds3d_buffer_params_t params_3d; // effective 3D settings
};

// Mixes frames frames of every playing voice into out, in the output's format (1 or 2
// channels, 8 or 16 bits), and advances the voices' positions. A voice read at another rate
// than the output's is interpolated linearly; at the same rate its samples pass unchanged
// apart from the gains. A non-looped voice stops after its last frame, at position 0.
void ds_mix(ds_voice_t* const* voices, uint32_t voice_count,
            const plat_ds3d_listener_params_t& listener, const plat_ds_wave_format_t& output,
            void* out, uint32_t frames);

inline plat_ds_vector_t ds_cross(const plat_ds_vector_t& a, const plat_ds_vector_t& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Hundredths of a decibel as a gain factor; PLAT_DSBVOLUME_MIN and below are silence.
float ds_centibels_to_gain(int32_t centibels);

// Where mixed audio goes.
struct ds_output_t {
    virtual ~ds_output_t() = default;
    // (Re)opens the output in the format; false when the host refuses it (the output is then
    // closed).
    virtual bool open(const plat_ds_wave_format_t& format) = 0;
    // Frames to mix now to keep the output about a tenth of a second ahead; 0 while closed.
    virtual uint32_t frames_wanted() = 0;
    virtual void submit(const void* data, uint32_t bytes) = 0;
};

// SDL's audio output, or null when the host has none; the null output takes nothing by itself.
ds_output_t* ds_output_create_sdl();
ds_output_t* ds_output_create_null();
// Calls back with each of SDL's outputs (the default one is the caller's); false when the host
// has no audio.
bool ds_output_enumerate(plat_ds_enum_callback_t callback, void* context);

} // namespace kelvo
