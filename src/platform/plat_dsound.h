// The "dsound.dll" stand-in: sound objects in the engine's DirectSound terms, played by our own
// mixer into SDL's audio output.
//
// A sound object (`plat_ds_t`, from `plat_dsound_create8`) owns one output and mixes every
// secondary buffer made from it that is playing. Buffers hold PCM (8 or 16 bits, 1 or 2
// channels) in their own memory, which duplicates share; each buffer, duplicate or not, has its
// own play cursor, volume, pan, frequency and 3D position. The primary buffer only stands for the
// output: its format is the output's, and it hands out the 3D listener.
//
// Nothing plays on its own: there is no mixing thread. `plat_ds_t::pump` mixes, on the calling
// thread, what the output needs to stay about a tenth of a second ahead (SDL's audio device in
// queue mode); the sound device calls it once per tick. Play cursors therefore move only while
// mixing (`pump`, or the tests' advance) and are reported in whole frames; a non-looped buffer
// stops exactly after its last frame.
//
// 3D: a buffer made with PLAT_DSBCAPS_CTRL3D gives a 3D interface; its parameters and the
// listener's are set either at once or deferred until the listener's commit. A source inside its
// minimum distance plays at full volume; beyond it the level falls as minimum / (minimum +
// rolloff x (distance - minimum)), with the distance held at the maximum distance. Sources to
// the listener's right (top x front) are panned right. Coordinates are left-handed (+z ahead).
// Velocities, the Doppler and distance factors and the cones are kept and answered, but change
// nothing that is heard.
//
// Objects are counted: every `add_ref` needs a `release`, and the last release deletes the
// object. A buffer keeps its sound object alive. One thread only.
//
// Tests: `plat_dsound_set_null_output` makes later sound objects use an output that takes
// nothing by itself; `plat_dsound_null_advance` then mixes a given number of frames.
#pragma once

#include <cstdint>

namespace kelvo {

struct plat_window_t;

// Results: 0 is success, every failure is negative (shown in hexadecimal).
using plat_ds_result_t = int32_t;
enum : plat_ds_result_t {
    PLAT_DS_OK = 0,
    PLAT_DSERR_INVALID_PARAM = int32_t(0x80070057),
    PLAT_DSERR_NO_INTERFACE = int32_t(0x80004002),
    PLAT_DSERR_OUT_OF_MEMORY = int32_t(0x8007000E),
    PLAT_DSERR_NO_DRIVER = int32_t(0x88780078),
    PLAT_DSERR_BAD_FORMAT = int32_t(0x88780064),
    PLAT_DSERR_CONTROL_UNAVAIL = int32_t(0x8878001E),
    PLAT_DSERR_INVALID_CALL = int32_t(0x88780032),
    PLAT_DSERR_PRIO_LEVEL_NEEDED = int32_t(0x88780046),
    PLAT_DSERR_BUFFER_LOST = int32_t(0x88780096),
};

enum plat_ds_coop_level_t : uint32_t {
    PLAT_DSSCL_NORMAL = 1,
    PLAT_DSSCL_PRIORITY = 2, // may set the primary buffer's format
};

// Buffer capabilities (plat_ds_buffer_desc_t::flags).
enum : uint32_t {
    PLAT_DSBCAPS_PRIMARY = 0x1,
    PLAT_DSBCAPS_LOC_HARDWARE = 0x4,
    PLAT_DSBCAPS_LOC_SOFTWARE = 0x8,
    PLAT_DSBCAPS_CTRL3D = 0x10,
    PLAT_DSBCAPS_CTRL_FREQUENCY = 0x20,
    PLAT_DSBCAPS_CTRL_PAN = 0x40,
    PLAT_DSBCAPS_CTRL_VOLUME = 0x80,
    PLAT_DSBCAPS_LOC_DEFER = 0x40000, // the driver chooses where the buffer lives
};

enum plat_ds_3d_algorithm_t : uint32_t {
    PLAT_DS3DALG_DEFAULT = 0,
    PLAT_DS3DALG_NO_VIRTUALIZATION = 1, // plain panning, what the mixer does for every buffer
};

enum : uint32_t { PLAT_DSBPLAY_LOOPING = 0x1 };
// Bits of a buffer's status.
enum : uint32_t {
    PLAT_DSBSTATUS_PLAYING = 0x1,
    PLAT_DSBSTATUS_BUFFER_LOST = 0x2,
    PLAT_DSBSTATUS_LOOPING = 0x4,
};

// Volumes and pans in hundredths of a decibel.
inline constexpr int32_t PLAT_DSBVOLUME_MIN = -10000; // silence
inline constexpr int32_t PLAT_DSBVOLUME_MAX = 0;
inline constexpr int32_t PLAT_DSBPAN_LEFT = -10000; // right channel silent
inline constexpr int32_t PLAT_DSBPAN_RIGHT = 10000; // left channel silent
// Frequencies of secondary buffers, Hz; 0 means the buffer format's rate.
inline constexpr uint32_t PLAT_DSBFREQUENCY_ORIGINAL = 0;
inline constexpr uint32_t PLAT_DSBFREQUENCY_MIN = 100;
inline constexpr uint32_t PLAT_DSBFREQUENCY_MAX = 200000;

// 3D settings take effect at once or at the listener's next commit.
enum plat_ds3d_apply_t : uint32_t {
    PLAT_DS3D_IMMEDIATE = 0,
    PLAT_DS3D_DEFERRED = 1,
};
enum plat_ds3d_mode_t : uint32_t {
    PLAT_DS3DMODE_NORMAL = 0,        // position in world space
    PLAT_DS3DMODE_HEAD_RELATIVE = 1, // position relative to the listener
    PLAT_DS3DMODE_DISABLE = 2,       // no 3D processing
};

enum : uint16_t { PLAT_WAVE_FORMAT_PCM = 1 };

struct plat_ds_wave_format_t {
    uint16_t format_tag = PLAT_WAVE_FORMAT_PCM;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0; // block_align x samples_per_sec
    uint16_t block_align = 0;       // bits_per_sample / 8 x channels
    uint16_t bits_per_sample = 0;
};

struct plat_ds_buffer_desc_t {
    uint32_t flags = 0;                            // PLAT_DSBCAPS_*
    uint32_t buffer_bytes = 0;                     // 0 for the primary buffer
    const plat_ds_wave_format_t* format = nullptr; // null for the primary buffer
    plat_ds_3d_algorithm_t algorithm = PLAT_DS3DALG_DEFAULT;
};

struct plat_ds_vector_t {
    float x = 0, y = 0, z = 0;
};

struct plat_ds3d_buffer_params_t {
    plat_ds_vector_t position;
    plat_ds_vector_t velocity;
    uint32_t inside_cone_angle = 360; // degrees
    uint32_t outside_cone_angle = 360;
    plat_ds_vector_t cone_orientation{0, 0, 1};
    int32_t cone_outside_volume = 0; // hundredths of a decibel
    float min_distance = 1.0f;
    float max_distance = 1.0e9f;
    plat_ds3d_mode_t mode = PLAT_DS3DMODE_NORMAL;
};

struct plat_ds3d_listener_params_t {
    plat_ds_vector_t position;
    plat_ds_vector_t velocity;
    plat_ds_vector_t front{0, 0, 1};
    plat_ds_vector_t top{0, 1, 0};
    float distance_factor = 1.0f; // metres per unit
    float rolloff_factor = 1.0f;
    float doppler_factor = 1.0f;
};

// Every interface is counted; `release` answers the count left.
struct plat_ds_unknown_t {
    virtual uint32_t add_ref() = 0;
    virtual uint32_t release() = 0;

  protected:
    ~plat_ds_unknown_t() = default;
};

struct plat_ds_3d_buffer_t : plat_ds_unknown_t {
    // Distances must be positive and the mode one of PLAT_DS3DMODE_*
    // (PLAT_DSERR_INVALID_PARAM otherwise).
    virtual plat_ds_result_t set_all_parameters(const plat_ds3d_buffer_params_t& params,
                                                plat_ds3d_apply_t apply) = 0;
    virtual plat_ds_result_t get_all_parameters(plat_ds3d_buffer_params_t* params) = 0;

  protected:
    ~plat_ds_3d_buffer_t() = default;
};

struct plat_ds_3d_listener_t : plat_ds_unknown_t {
    // Front and top must be neither zero nor parallel.
    virtual plat_ds_result_t set_all_parameters(const plat_ds3d_listener_params_t& params,
                                                plat_ds3d_apply_t apply) = 0;
    virtual plat_ds_result_t get_all_parameters(plat_ds3d_listener_params_t* params) = 0;
    // Makes every deferred setting of the listener and of the 3D buffers of its sound object
    // effective.
    virtual plat_ds_result_t commit_deferred_settings() = 0;

  protected:
    ~plat_ds_3d_listener_t() = default;
};

struct plat_ds_buffer_t : plat_ds_unknown_t {
    // Primary buffer only (PLAT_DSERR_INVALID_CALL otherwise), and only at priority level:
    // reopens the output in the format (1 or 2 channels, 8 or 16 bits, 100 ... 200000 Hz;
    // PLAT_DSERR_BAD_FORMAT otherwise).
    virtual plat_ds_result_t set_format(const plat_ds_wave_format_t& format) = 0;
    virtual plat_ds_result_t get_format(plat_ds_wave_format_t* format) = 0;
    // Primary buffer made with PLAT_DSBCAPS_CTRL3D only (PLAT_DSERR_NO_INTERFACE otherwise).
    virtual plat_ds_result_t get_listener(plat_ds_3d_listener_t** listener) = 0;
    // Secondary buffer made with PLAT_DSBCAPS_CTRL3D only (PLAT_DSERR_NO_INTERFACE otherwise).
    virtual plat_ds_result_t get_3d_buffer(plat_ds_3d_buffer_t** buffer) = 0;

    // The memory of bytes bytes from offset: the first part up to the end of the buffer, the
    // rest from its start (second part null and 0 when nothing wraps). bytes must not exceed
    // the buffer's size, offset must lie inside it.
    virtual plat_ds_result_t lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                                  void** part2, uint32_t* bytes2) = 0;
    virtual plat_ds_result_t unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
    // A lost buffer has its memory back (never lost here).
    virtual plat_ds_result_t restore() = 0;

    // Secondary buffers: flags PLAT_DSBPLAY_LOOPING or 0. Playing again only changes the
    // looping. Play cursors and the write cursor are byte offsets; the write cursor is where
    // the mixer reads next, so memory from there on may still change what is heard.
    virtual plat_ds_result_t play(uint32_t flags) = 0;
    virtual plat_ds_result_t stop() = 0;
    virtual plat_ds_result_t get_status(uint32_t* status) = 0;
    virtual plat_ds_result_t get_current_position(uint32_t* play, uint32_t* write) = 0;
    // Below the buffer's size; rounded down to whole frames.
    virtual plat_ds_result_t set_current_position(uint32_t play) = 0;

    // Each needs its control flag (PLAT_DSERR_CONTROL_UNAVAIL otherwise) and a value within
    // its range (PLAT_DSERR_INVALID_PARAM).
    virtual plat_ds_result_t set_volume(int32_t volume) = 0;
    virtual plat_ds_result_t get_volume(int32_t* volume) = 0;
    virtual plat_ds_result_t set_pan(int32_t pan) = 0;
    virtual plat_ds_result_t set_frequency(uint32_t frequency) = 0;
    virtual plat_ds_result_t get_frequency(uint32_t* frequency) = 0;

  protected:
    ~plat_ds_buffer_t() = default;
};

struct plat_ds_t : plat_ds_unknown_t {
    // The window must exist; the level is PLAT_DSSCL_*.
    virtual plat_ds_result_t set_cooperative_level(plat_window_t* window, uint32_t level) = 0;
    // Needs a cooperative level first. Secondary buffers: PCM of 1 or 2 channels, 8 or 16 bits,
    // 100 ... 200000 Hz, a size of whole frames from 4 bytes to 256 MB. The buffer starts
    // silent, stopped, at full volume, centred and at its format's rate.
    virtual plat_ds_result_t create_sound_buffer(const plat_ds_buffer_desc_t& desc,
                                                 plat_ds_buffer_t** buffer) = 0;
    // A new secondary buffer over the original's memory, with the original's format and
    // settings, stopped at position 0.
    virtual plat_ds_result_t duplicate_sound_buffer(plat_ds_buffer_t* original,
                                                    plat_ds_buffer_t** duplicate) = 0;
    // Mixes what the output needs now (nothing with the null output).
    virtual void pump() = 0;

  protected:
    ~plat_ds_t() = default;
};

// Called for each output; false stops the enumeration. The identifier is null for the default
// output.
using plat_ds_enum_callback_t = bool (*)(const void* id, const char* description,
                                         const char* module, void* context);

// "DirectSoundCreate8": a sound object on the default output (id must be null). Fails with
// PLAT_DSERR_NO_DRIVER when the host has no audio output.
plat_ds_result_t plat_dsound_create8(const void* id, plat_ds_t** object, void* outer);
// "DirectSoundEnumerateA": the default output first, then each of the host's outputs.
plat_ds_result_t plat_dsound_enumerate(plat_ds_enum_callback_t callback, void* context);

// Test switch: sound objects created from now on use the null output (or SDL's, with false).
void plat_dsound_set_null_output(bool on);
// Mixes frames frames of the newest live sound object with the null output into out (the
// output's format; out_bytes must hold them). False when there is no such object or no room.
bool plat_dsound_null_advance(uint32_t frames, void* out, uint32_t out_bytes);

} // namespace kelvo
