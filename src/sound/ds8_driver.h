// The DirectSound 8 driver: the sound device "ds8" over the "dsound.dll" stand-in.
//
// The module (`ds8_get_dl_ops`) registers the device and the "ds8_" cvars at load; its guard
// process ("__dl_guard") deletes the device once it has stopped, which the device delays by
// holding the guard while it is initialised. The device owns the sound object, the primary
// buffer and the 3D listener; every `sound::buffer_t` is a secondary buffer of the whole file
// (or of its ring), and every channel a duplicate of it, so that several channels play one file
// at their own positions. 3D settings are deferred and made effective once per frame by
// `commit`. The entry points come from the kernel's imports (kernel/module/dl_library.h).
//
// Every failure of the stand-in is logged as "[ds8] %s [%#x]": the message, then the code.
// This header is the driver's own; the sound core reaches the device only as a
// `sound::device_t`.
#pragma once

#include "kernel/printf_format.h"
#include "platform/plat_dsound.h"
#include "sound/sound_device.h"

#include <cstdint>

namespace kelvo {

struct vprocess_t;

// Bounds of the frequency a channel is set to, Hz.
inline constexpr uint32_t DS8_FREQUENCY_MIN = 100;
inline constexpr uint32_t DS8_FREQUENCY_MAX = 100000;

// Where the level of a positional sound starts to fall linearly towards its maximum distance:
// (maximum + minimum - minimum / rolloff) / 2.
float ds8_knee(float min_distance, float max_distance, float rolloff);
// The positional level factor 0 ... 1 at distance (held between minimum and maximum): full up
// to the knee, then falling linearly to 0 at the maximum; when the minimum lies beyond the knee,
// falling from the minimum instead.
float ds8_attenuation(float distance, float min_distance, float max_distance, float knee);
// A volume factor in hundredths of a decibel: -10000 for 0 and below, else 2000 x log10,
// within -10000 ... 0.
int32_t ds8_volume_to_centibels(float volume);
// factor x rate as a whole frequency within DS8_FREQUENCY_MIN ... DS8_FREQUENCY_MAX; outside,
// the warning "[ds8] set_freqency - value above maximum (%.1f) (%s)" (or "below minimum")
// with the requested frequency and path.
uint32_t ds8_frequency(float factor, uint32_t rate, const char* path);

// Logs "[ds8] <message> [<code>]".
void ds8_report(plat_ds_result_t code, const char* fmt, ...) KELVO_PRINTF(2, 3);

namespace sound {

struct ds8_buffer_t;

struct ds8_channel_t : channel_t {
    ds8_channel_t(ds8_buffer_t* owner, uint32_t sound_flags);
    // Releases the duplicate, its 3D interface and the sound object.
    ~ds8_channel_t() override;

    // Duplicates the buffer's secondary buffer (and takes its 3D interface for a positional
    // buffer); false, reported, when that fails.
    bool initialise();
    // The device's step: see the source for its order.
    void tick(const snd_listener_t& listener) override;

    bool set_play_position(uint32_t position);
    // False, reported, when the cursor cannot be read.
    bool get_play_position(uint32_t* position);
    bool is_playing();
    // Never for looped channels. A streamed buffer's channel when the bytes played since its
    // start reach the decoded total; another once started and no longer playing.
    bool finished();
    // From the saved position, looping for looped channels and for streamed rings.
    void start_playback();
    // Saves the position to resume from.
    void stop_playback();
    // Distance level, volume and frequency; for positional channels the deferred 3D settings.
    void apply_params(const snd_listener_t& listener);

    uint32_t saved_position = 0; // bytes
    plat_ds_t* ds = nullptr;     // one reference
    plat_ds_buffer_t* duplicate = nullptr;
    plat_ds_3d_buffer_t* buffer_3d = nullptr; // positional channels
    uint8_t started = 0;
    uint64_t bytes_played = 0;
    uint32_t last_position = 0;
};

struct ds8_buffer_t : buffer_t {
    explicit ds8_buffer_t(plat_ds_t* sound_object);
    // Releases the secondary buffer and the sound object.
    ~ds8_buffer_t() override;

    // The file as the base buffer loads it, then a secondary buffer of its format: positional
    // files must be mono. False, reported, on any failure.
    bool load(const char* file_path, uint32_t sound_flags) override;
    channel_t* create_channel(uint32_t sound_flags) override;
    // A lost buffer is restored and locked again.
    void* lock(uint32_t offset, uint32_t bytes) override;
    void unlock(void* memory, uint32_t bytes) override;

    plat_ds_t* ds; // one reference
    plat_ds_buffer_t* secondary = nullptr;
};

struct ds8_device_t : device_t {
    // guard: the module's guard process, held while the device is initialised.
    explicit ds8_device_t(vprocess_t* guard);
    ~ds8_device_t() override;

    // A sound object can be made (and is released again).
    bool detect() override;
    // Lists the outputs, chains the cvars, makes the sound object, sets the priority level on
    // the main window, makes the primary buffer in the "ds8_mix_" format and takes the
    // listener. False, reported and with everything released, at the first failing step.
    bool init() override;
    void shutdown() override;
    // Every buffer's tick, then the mixer fills the output.
    void update() override;
    const char* system_name() const override { return "DirectSound3D System"; }
    const char* hardware_name() const override { return "DirectSound hardware"; }
    void commit() override;
    void apply_listener() override;

    plat_ds_t* ds = nullptr;
    plat_ds_buffer_t* primary = nullptr;
    plat_ds_3d_listener_t* listener_3d = nullptr;

  protected:
    buffer_t* new_buffer() override;

  private:
    void release_interfaces();

    vprocess_t* guard_;
    bool held_ = false;    // the guard is held
    bool chained_ = false; // the cvars stand behind the sound core's
};

} // namespace sound

// The module's cvars, registered by the module's load.
void ds8_cvars_register();
void ds8_cvars_unregister();
// While the device is initialised each "ds8_" cvar sits behind its "s_" counterpart.
void ds8_cvars_chain();
void ds8_cvars_unchain();
// The output format the "ds8_mix_" cvars ask for.
plat_ds_wave_format_t ds8_mix_format();

} // namespace kelvo
