// Mixing 64 looped voices into 10 s of 44100 Hz 16-bit stereo with the "dsound.dll" stand-in,
// a tenth of a second per call as the device's ticks ask for it, against a plain loop that only
// sums 64 mono arrays with one gain each into the same output (no cursors, pans, 3D or rates).
// The counter "x_realtime" is seconds of audio mixed per second of time.
#include "platform/plat_dsound.h"
#include "platform/plat_window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t RATE = 44100;
constexpr uint32_t SECONDS = 10;
constexpr uint32_t VOICES = 64;
// 4410 frames, a divisor of both the one-second voices and the ten-second run: each benchmark
// iteration is exactly 100 ticks, and ten ticks bring a voice played at RATE back to its start.
constexpr uint32_t TICK_FRAMES = RATE / 10;

// Two bytes per sample, so a stereo frame is 4 bytes and a second of it 176400; block_align must
// be set before avg_bytes_per_sec, which is computed from it.
plat_ds_wave_format_t pcm_format(uint16_t channels) {
    plat_ds_wave_format_t f;
    f.channels = channels;
    f.samples_per_sec = RATE;
    f.bits_per_sample = 16;
    f.block_align = uint16_t(channels * 2);
    f.avg_bytes_per_sec = RATE * f.block_align;
    return f;
}

// A second of a tone per voice, each at its own pitch.
std::vector<int16_t> tone(uint32_t voice, uint32_t channels) {
    // Pitches are whole hertz, so one second holds whole cycles and loops without a click. Voice 4
    // in stereo has 138 Hz on the left and 139 Hz on the right.
    std::vector<int16_t> out(size_t(RATE) * channels);
    for (uint32_t i = 0; i < RATE; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] =
                int16_t(3000 * std::sin(2 * M_PI * (110 + 7 * voice + c) * i / RATE));
    return out;
}

// The stand-in with 64 playing voices: a quarter stereo, the others mono and half of those
// positional; with resample, every voice is read at its own rate.
struct mix_scene_t {
    explicit mix_scene_t(bool resample) {
        // Set before the device is created and switched back only after it is released in the
        // destructor.
        plat_dsound_set_null_output(true);
        if (plat_dsound_create8(nullptr, &ds, nullptr) != PLAT_DS_OK)
            abort();
        ds->set_cooperative_level(&window, PLAT_DSSCL_PRIORITY);
        plat_ds_buffer_desc_t primary_desc;
        primary_desc.flags = PLAT_DSBCAPS_PRIMARY | PLAT_DSBCAPS_CTRL3D;
        ds->create_sound_buffer(primary_desc, &primary);
        primary->set_format(pcm_format(2));
        primary->get_listener(&listener);
        for (uint32_t v = 0; v < VOICES; ++v) {
            // Out of 64 voices this gives 16 stereo (v % 4 == 0), 32 positional (odd v) and 16
            // plain mono (v % 4 == 2).
            const uint16_t channels = v % 4 == 0 ? 2 : 1;
            const bool positional = channels == 1 && v % 2 == 1;
            const plat_ds_wave_format_t format = pcm_format(channels);
            plat_ds_buffer_desc_t desc;
            // DirectSound does not allow pan and 3D control on one buffer, so a voice asks for one
            // or the other.
            desc.flags = PLAT_DSBCAPS_CTRL_VOLUME | PLAT_DSBCAPS_CTRL_FREQUENCY |
                         (positional ? PLAT_DSBCAPS_CTRL3D : PLAT_DSBCAPS_CTRL_PAN);
            desc.buffer_bytes = RATE * format.block_align;
            desc.format = &format;
            plat_ds_buffer_t* buffer = nullptr;
            if (ds->create_sound_buffer(desc, &buffer) != PLAT_DS_OK)
                abort();
            const std::vector<int16_t> samples = tone(v, channels);
            void* part1;
            void* part2;
            uint32_t bytes1, bytes2;
            // Locking the whole buffer from offset 0 cannot wrap: the first part covers all of it,
            // as many bytes as tone() made, and the second stays empty.
            buffer->lock(0, desc.buffer_bytes, &part1, &bytes1, &part2, &bytes2);
            memcpy(part1, samples.data(), bytes1);
            buffer->unlock(part1, bytes1, part2, bytes2);
            // Hundredths of a decibel: -6 dB, matching the gain of the baseline.
            buffer->set_volume(-600);
            if (positional) {
                plat_ds_3d_buffer_t* b3d = nullptr;
                buffer->get_3d_buffer(&b3d);
                plat_ds3d_buffer_params_t p;
                // x runs from -3 to 3 and z from 2 to 6, so no voice is nearer to the origin than
                // min_distance; voice 1 sits at (-2, 0, 3), about 3.6 away.
                p.position = {float(v % 7) - 3, 0, float(v % 5) + 2};
                p.min_distance = 2;
                p.max_distance = 50;
                b3d->set_all_parameters(p, PLAT_DS3D_IMMEDIATE);
                b3d->release();
            } else {
                // Only even voices come here, spread from -3200 (voice 0) to 3000 (voice 62).
                buffer->set_pan(int32_t(v * 100) - 3200);
            }
            if (resample)
                buffer->set_frequency(RATE * (80 + v % 41) / 100);
            buffer->play(PLAT_DSBPLAY_LOOPING);
            buffers.push_back(buffer);
        }
        out.resize(size_t(TICK_FRAMES) * 2);
    }
    ~mix_scene_t() {
        // The voices and the listener go before the primary buffer, and the device last. The
        // window is a member, so it outlives them all.
        for (plat_ds_buffer_t* buffer : buffers)
            buffer->release();
        listener->release();
        primary->release();
        ds->release();
        plat_dsound_set_null_output(false);
    }

    plat_window_t window;
    plat_ds_t* ds = nullptr;
    plat_ds_buffer_t* primary = nullptr;
    plat_ds_3d_listener_t* listener = nullptr;
    std::vector<plat_ds_buffer_t*> buffers;
    std::vector<int16_t> out;
};

void run_mix(benchmark::State& state, bool resample) {
    // Built before the timed loop, so making the tones is not measured. The looping voices play on
    // from one iteration to the next.
    mix_scene_t scene(resample);
    for (auto _ : state) {
        for (uint32_t t = 0; t < SECONDS * RATE / TICK_FRAMES; ++t)
            plat_dsound_null_advance(TICK_FRAMES, scene.out.data(), uint32_t(scene.out.size() * 2));
        benchmark::DoNotOptimize(scene.out.data());
        benchmark::ClobberMemory();
    }
    // The library multiplies the value by the iterations and divides by the time: at 20 ms per
    // iteration it shows 500.
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_mix_64_voices_at_the_output_rate(benchmark::State& state) {
    run_mix(state, false);
}
BENCHMARK(BM_mix_64_voices_at_the_output_rate)->Unit(benchmark::kMillisecond);

void BM_mix_64_voices_each_at_its_own_rate(benchmark::State& state) {
    run_mix(state, true);
}
BENCHMARK(BM_mix_64_voices_each_at_its_own_rate)->Unit(benchmark::kMillisecond);

// The baseline: 64 mono arrays, one gain each, summed as integers and clamped.
void BM_baseline_plain_sum_of_64_arrays(benchmark::State& state) {
    std::vector<std::vector<int16_t>> voices;
    for (uint32_t v = 0; v < VOICES; ++v)
        voices.push_back(tone(v, 1));
    std::vector<int32_t> acc(TICK_FRAMES * 2);
    std::vector<int16_t> out(TICK_FRAMES * 2);
    const int32_t gain = 16422; // -6 dB in 1/32768ths
    for (auto _ : state) {
        for (uint32_t t = 0; t < SECONDS * RATE / TICK_FRAMES; ++t) {
            // The start steps through 0, 4410, up to 39690, then wraps to 0, as a looping cursor
            // would.
            const uint32_t at = (t * TICK_FRAMES) % RATE;
            std::fill(acc.begin(), acc.end(), 0);
            for (const std::vector<int16_t>& voice : voices) {
                const int16_t* src = voice.data() + at;
                const uint32_t n = std::min(TICK_FRAMES, RATE - at);
                for (uint32_t i = 0; i < n; ++i) {
                    // Even a full-scale sample times the gain stays near 538 million, within 32
                    // bits.
                    const int32_t s = (src[i] * gain) >> 15;
                    acc[2 * i] += s;
                    acc[2 * i + 1] += s;
                }
            }
            // Clamping waits for the full sum: 64 peaks of about 1503 reach some 96000, beyond 16
            // bits, while voices of opposite sign may still cancel.
            for (size_t i = 0; i < acc.size(); ++i)
                out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_baseline_plain_sum_of_64_arrays)->Unit(benchmark::kMillisecond);

} // namespace
