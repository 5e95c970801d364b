// The mixer's resampling path against a frame-by-frame reference of its formula: linear
// interpolation between a frame and the next (the first again for a loop, itself at the end of
// a one-shot), the gains, the float sum in voice order and the conversion to 16 bits. The
// results must be bit-identical for every layout, across loops and one-shot ends.
#include "platform/plat_dsound_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t OUTPUT_RATE = 44100;

struct layout_t {
    uint16_t bits;
    uint16_t channels;
    uint32_t frequency;
    bool looping;
};

ds_voice_t make_voice(const layout_t& layout, uint32_t frames, uint32_t seed) {
    ds_voice_t voice;
    voice.format.channels = layout.channels;
    voice.format.bits_per_sample = layout.bits;
    voice.format.samples_per_sec = layout.frequency;
    voice.format.block_align = uint16_t(layout.channels * layout.bits / 8);
    voice.frames = frames;
    voice.frequency = layout.frequency;
    voice.volume = -600;
    voice.playing = true;
    voice.looping = layout.looping;
    voice.memory =
        std::make_shared<std::vector<uint8_t>>(size_t(frames) * voice.format.block_align);
    for (uint8_t& byte : *voice.memory) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    return voice;
}

float sample(const ds_voice_t& voice, uint64_t frame, uint32_t channel) {
    const size_t index = size_t(frame) * voice.format.channels + channel;
    if (voice.format.bits_per_sample == 16) {
        int16_t s;
        memcpy(&s, voice.memory->data() + index * 2, 2);
        return float(s);
    }
    return float((int32_t((*voice.memory)[index]) - 128) * 256);
}

// Adds the voice's next frames into acc, one frame at a time.
void reference_mix(ds_voice_t voice, uint32_t out_channels, std::vector<float>& acc,
                   uint32_t frames) {
    const float gain = ds_centibels_to_gain(voice.volume);
    const float half = voice.format.channels == 2 && out_channels == 1 ? 0.5f : 1.0f;
    const uint64_t end = uint64_t(voice.frames) << 32;
    const uint64_t step = (uint64_t(voice.frequency) << 32) / OUTPUT_RATE;
    uint64_t pos = voice.position;
    for (uint32_t i = 0; i < frames; ++i, pos += step) {
        if (pos >= end) {
            if (!voice.looping)
                return;
            pos %= end;
        }
        const uint64_t at = pos >> 32;
        const uint64_t next = at + 1 < voice.frames ? at + 1 : (voice.looping ? 0 : at);
        const float t = float(int32_t(uint32_t(pos) >> 8)) * (1.0f / 16777216.0f);
        float s[2];
        for (uint32_t c = 0; c < voice.format.channels; ++c) {
            const float a = sample(voice, at, c);
            s[c] = a + (sample(voice, next, c) - a) * t;
        }
        if (voice.format.channels == 1)
            s[1] = s[0];
        if (out_channels == 2) {
            acc[2 * i] += s[0] * (gain * half);
            acc[2 * i + 1] += s[1] * (gain * half);
        } else {
            acc[i] += (voice.format.channels == 2 ? s[0] + s[1] : s[0]) * (gain * half);
        }
    }
}

TEST(PlatDsoundMix, ResampledVoicesMatchTheFrameByFrameFormulaBitForBit) {
    // Rates below, near and above the output's; voices of 37 frames, so that a 300-frame mix
    // crosses the end several times (loops) or stops part-way (one-shots).
    const layout_t layouts[] = {
        {16, 1, 33075, true}, {16, 1, 61000, false}, {16, 2, 44101, true}, {16, 2, 29400, false},
        {8, 1, 52919, true},  {8, 2, 30011, true},   {8, 1, 22050, false}, {16, 1, 88200, true},
    };
    constexpr uint32_t FRAMES = 300;
    for (const uint32_t out_channels : {1u, 2u}) {
        plat_ds_wave_format_t output;
        output.channels = uint16_t(out_channels);
        output.bits_per_sample = 16;
        output.samples_per_sec = OUTPUT_RATE;
        output.block_align = uint16_t(out_channels * 2);
        for (size_t first = 0; first < std::size(layouts); ++first) {
            // Two voices into one sum: each layout, and the next one on top of it, started
            // part-way into a frame.
            ds_voice_t a = make_voice(layouts[first], 37, uint32_t(first) + 1);
            ds_voice_t b = make_voice(layouts[(first + 1) % std::size(layouts)], 37, 99);
            a.position = (uint64_t(5) << 32) | 0x9abcdef0u;
            std::vector<float> acc(size_t(FRAMES) * out_channels, 0.0f);
            reference_mix(a, out_channels, acc, FRAMES);
            reference_mix(b, out_channels, acc, FRAMES);
            std::vector<int16_t> expected(acc.size());
            for (size_t i = 0; i < acc.size(); ++i)
                expected[i] = int16_t(std::clamp(acc[i], -32768.0f, 32767.0f));

            ds_voice_t* voices[] = {&a, &b};
            std::vector<int16_t> mixed(acc.size(), 0x5555);
            ds_mix(voices, 2, plat_ds3d_listener_params_t{}, output, mixed.data(), FRAMES);
            ASSERT_EQ(mixed, expected)
                << "layout " << first << ", " << out_channels << " output channel(s)";
        }
    }
}

} // namespace
} // namespace kelvo
