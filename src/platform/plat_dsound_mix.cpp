// The stand-in's mixer: every playing voice, with its gains, summed into the output format.
#include "platform/plat_dsound_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo {
namespace {

// Frames mixed in one pass over the voices; the sum is kept as floats in between.
constexpr uint32_t MIX_CHUNK_FRAMES = 1024;
constexpr uint64_t ONE_FRAME = uint64_t(1) << 32;
constexpr float FRACTION_SCALE = 1.0f / 16777216.0f; // 2^-24

struct gains_t {
    float left, right;
};

float length(const plat_ds_vector_t& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
float dot(const plat_ds_vector_t& a, const plat_ds_vector_t& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Level and side of a 3D voice: the distance rolloff, and lateral from -1 (left) to 1 (right).
void place_3d(const ds_voice_t& voice, const plat_ds3d_listener_params_t& listener, float* level,
              float* lateral) {
    const plat_ds3d_buffer_params_t& p = voice.params_3d;
    *level = 1.0f;
    *lateral = 0.0f;
    if (p.mode == PLAT_DS3DMODE_DISABLE)
        return;
    plat_ds_vector_t rel = p.position;
    plat_ds_vector_t right{1, 0, 0};
    if (p.mode == PLAT_DS3DMODE_NORMAL) {
        rel = {p.position.x - listener.position.x, p.position.y - listener.position.y,
               p.position.z - listener.position.z};
        // Left-handed: top x front points right.
        right = ds_cross(listener.top, listener.front);
        const float right_length = length(right);
        if (right_length > 0)
            right = {right.x / right_length, right.y / right_length, right.z / right_length};
    }
    const float distance = length(rel);
    if (distance > p.min_distance) {
        const float held = std::min(distance, std::max(p.max_distance, p.min_distance));
        *level =
            p.min_distance / (p.min_distance + listener.rolloff_factor * (held - p.min_distance));
    }
    if (distance > 0)
        *lateral = std::clamp(dot(rel, right) / distance, -1.0f, 1.0f);
}

gains_t voice_gains(const ds_voice_t& voice, const plat_ds3d_listener_params_t& listener,
                    uint32_t output_channels) {
    float level = 1.0f, lateral = 0.0f;
    if (voice.has_3d)
        place_3d(voice, listener, &level, &lateral);
    if (output_channels == 1) {
        const float gain = ds_centibels_to_gain(voice.volume) * level;
        return {gain, gain};
    }
    // The pan takes level off the far side only, as the volume's centibels plus the pan's.
    gains_t gains{ds_centibels_to_gain(voice.volume - std::max(voice.pan, 0)),
                  ds_centibels_to_gain(voice.volume + std::min(voice.pan, 0))};
    gains.left *= level * std::sqrt(std::clamp(1.0f - lateral, 0.0f, 1.0f));
    gains.right *= level * std::sqrt(std::clamp(1.0f + lateral, 0.0f, 1.0f));
    return gains;
}

template <uint32_t BITS>
float sample_at(const uint8_t* memory, size_t index) {
    if constexpr (BITS == 16) {
        int16_t s;
        memcpy(&s, memory + index * 2, 2);
        return float(s);
    } else {
        return float((int32_t(memory[index]) - 128) * 256);
    }
}

// The sample as the integer it converts to a float from.
template <uint32_t BITS>
int32_t sample_int(const uint8_t* memory, size_t index) {
    if constexpr (BITS == 16) {
        int16_t s;
        memcpy(&s, memory + index * 2, 2);
        return s;
    } else {
        return (int32_t(memory[index]) - 128) * 256;
    }
}

// Adds the voice's frames into acc (frames x output channels) and moves its position on.
template <uint32_t BITS, uint32_t IN_CHANNELS, uint32_t OUT_CHANNELS>
void mix_voice(ds_voice_t& voice, gains_t gains, uint64_t step, float* acc, uint32_t frames) {
    const uint8_t* memory = voice.memory->data();
    const uint64_t end = uint64_t(voice.frames) << 32;
    // Mono output takes the mean of a stereo voice's channels.
    const float half = IN_CHANNELS == 2 && OUT_CHANNELS == 1 ? 0.5f : 1.0f;
    const float gl = gains.left * half, gr = gains.right * half;
    // At the end a loop goes round, anything else stops at once (so that its status says so
    // right after its last frame).
    auto round_or_stop = [&voice, end] {
        if (voice.position < end)
            return;
        if (voice.looping) {
            voice.position %= end;
        } else {
            voice.playing = false;
            voice.position = 0;
        }
    };
    // Also before the first run, so that no run is empty.
    round_or_stop();
    uint32_t done = 0;
    while (done < frames && voice.playing) {
        // Frames until the voice's end, so that the loops below need no bound check.
        const uint64_t left_to_end = (end - voice.position + step - 1) / step;
        const uint32_t run = uint32_t(std::min<uint64_t>(frames - done, left_to_end));
        float* out = acc + done * OUT_CHANNELS;
        uint64_t pos = voice.position;
        if (step == ONE_FRAME) {
            // Plain pointer walks with size_t counts: 32-bit index arithmetic, which may wrap,
            // keeps the compiler from vectorising this loop.
            const uint8_t* src = memory + (pos >> 32) * IN_CHANNELS * (BITS / 8);
            const size_t count = run;
            for (size_t i = 0; i < count; ++i) {
                const float l = sample_at<BITS>(src, i * IN_CHANNELS);
                const float r = IN_CHANNELS == 2 ? sample_at<BITS>(src, i * IN_CHANNELS + 1) : l;
                if constexpr (OUT_CHANNELS == 2) {
                    out[2 * i] += l * gl;
                    out[2 * i + 1] += r * gr;
                } else {
                    out[i] += (IN_CHANNELS == 2 ? l + r : l) * gl;
                }
            }
            pos += uint64_t(run) << 32;
        } else {
            // Up to the last frame the next one is at + 1; only the last frame needs to look
            // for its successor (the first for a loop, else itself).
            const uint64_t last = voice.frames - 1;
            const uint64_t last_fixed = last << 32;
            const uint32_t inner =
                pos >= last_fixed
                    ? 0
                    : uint32_t(std::min<uint64_t>(run, (last_fixed - pos + step - 1) / step));
            uint32_t i = 0;
#if defined(__SSE2__)
            // Four frames at a time while the next frame is at + 1: the same operations in
            // the same order as the loop below, so the sums are bit-identical.
            const __m128 scale = _mm_set1_ps(FRACTION_SCALE);
            const __m128 gain_l = _mm_set1_ps(gl), gain_r = _mm_set1_ps(gr);
            for (; i + 4 <= inner; i += 4) {
                const uint64_t p0 = pos, p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
                pos = p3 + step;
                const size_t at0 = size_t(p0 >> 32) * IN_CHANNELS,
                             at1 = size_t(p1 >> 32) * IN_CHANNELS,
                             at2 = size_t(p2 >> 32) * IN_CHANNELS,
                             at3 = size_t(p3 >> 32) * IN_CHANNELS;
                auto gather = [memory, at0, at1, at2, at3](size_t offset) {
                    return _mm_set_epi32(sample_int<BITS>(memory, at3 + offset),
                                         sample_int<BITS>(memory, at2 + offset),
                                         sample_int<BITS>(memory, at1 + offset),
                                         sample_int<BITS>(memory, at0 + offset));
                };
                const __m128 t =
                    _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(
                                   int32_t(uint32_t(p3) >> 8), int32_t(uint32_t(p2) >> 8),
                                   int32_t(uint32_t(p1) >> 8), int32_t(uint32_t(p0) >> 8))),
                               scale);
                auto lerp = [t](__m128i from, __m128i to) {
                    const __m128 a = _mm_cvtepi32_ps(from);
                    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(to), a), t));
                };
                const __m128 s0 = lerp(gather(0), gather(IN_CHANNELS));
                const __m128 s1 = IN_CHANNELS == 2 ? lerp(gather(1), gather(3)) : s0;
                float* o = out + size_t(i) * OUT_CHANNELS;
                if constexpr (OUT_CHANNELS == 2) {
                    const __m128 l = _mm_mul_ps(s0, gain_l), r = _mm_mul_ps(s1, gain_r);
                    _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_unpacklo_ps(l, r)));
                    _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_unpackhi_ps(l, r)));
                } else {
                    const __m128 mono = IN_CHANNELS == 2 ? _mm_add_ps(s0, s1) : s0;
                    _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(mono, gain_l)));
                }
            }
#endif
            for (; i < run; ++i, pos += step) {
                const uint64_t at = pos >> 32;
                const uint64_t next = i < inner ? at + 1 : (voice.looping ? 0 : at);
                // The fraction's top 24 bits, all a float holds, through a signed conversion,
                // which is one instruction where an unsigned 64-bit one is a branchy sequence.
                const float t = float(int32_t(uint32_t(pos) >> 8)) * FRACTION_SCALE;
                const float a0 = sample_at<BITS>(memory, at * IN_CHANNELS);
                const float s0 = a0 + (sample_at<BITS>(memory, next * IN_CHANNELS) - a0) * t;
                float s1 = s0;
                if constexpr (IN_CHANNELS == 2) {
                    const float a1 = sample_at<BITS>(memory, at * 2 + 1);
                    s1 = a1 + (sample_at<BITS>(memory, next * 2 + 1) - a1) * t;
                }
                if constexpr (OUT_CHANNELS == 2) {
                    out[2 * i] += s0 * gl;
                    out[2 * i + 1] += s1 * gr;
                } else {
                    out[i] += (IN_CHANNELS == 2 ? s0 + s1 : s0) * gl;
                }
            }
        }
        done += run;
        voice.position = pos;
        round_or_stop();
    }
}

using mix_fn_t = void (*)(ds_voice_t&, gains_t, uint64_t, float*, uint32_t);

template <uint32_t OUT_CHANNELS>
mix_fn_t mix_function(const plat_ds_wave_format_t& format) {
    const bool wide = format.bits_per_sample == 16;
    if (format.channels == 2)
        return wide ? &mix_voice<16, 2, OUT_CHANNELS> : &mix_voice<8, 2, OUT_CHANNELS>;
    return wide ? &mix_voice<16, 1, OUT_CHANNELS> : &mix_voice<8, 1, OUT_CHANNELS>;
}

void convert(const float* acc, uint32_t samples, uint32_t bits, void* out) {
    if (bits == 16) {
        int16_t* dst = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < samples; ++i)
            dst[i] = int16_t(std::clamp(acc[i], -32768.0f, 32767.0f));
    } else {
        uint8_t* dst = static_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < samples; ++i)
            dst[i] = uint8_t((int32_t(std::clamp(acc[i], -32768.0f, 32767.0f)) >> 8) + 128);
    }
}

} // namespace

float ds_centibels_to_gain(int32_t centibels) {
    if (centibels <= PLAT_DSBVOLUME_MIN)
        return 0.0f;
    return std::pow(10.0f, float(std::min(centibels, 0)) / 2000.0f);
}

void ds_mix(ds_voice_t* const* voices, uint32_t voice_count,
            const plat_ds3d_listener_params_t& listener, const plat_ds_wave_format_t& output,
            void* out, uint32_t frames) {
    const uint32_t channels = output.channels;
    const uint32_t sample_bytes = output.bits_per_sample / 8;
    // Settings hold for the whole call: gains, steps and loops are chosen once per voice.
    struct plan_t {
        ds_voice_t* voice;
        gains_t gains;
        uint64_t step;
        mix_fn_t mix;
    };
    std::vector<plan_t> plans;
    plans.reserve(voice_count);
    for (uint32_t v = 0; v < voice_count; ++v) {
        ds_voice_t* voice = voices[v];
        if (!voice->playing || voice->frames == 0)
            continue;
        plans.push_back(
            {voice, voice_gains(*voice, listener, channels),
             (uint64_t(voice->frequency) << 32) / output.samples_per_sec,
             channels == 2 ? mix_function<2>(voice->format) : mix_function<1>(voice->format)});
    }
    float acc[MIX_CHUNK_FRAMES * 2];
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(MIX_CHUNK_FRAMES, frames - done);
        std::fill_n(acc, n * channels, 0.0f);
        for (const plan_t& plan : plans)
            plan.mix(*plan.voice, plan.gains, plan.step, acc, n);
        convert(acc, n * channels, output.bits_per_sample,
                static_cast<uint8_t*>(out) + size_t(done) * channels * sample_bytes);
        done += n;
    }
}

} // namespace kelvo
