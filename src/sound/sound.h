// The sound core and the sound units.
//
// Every sound the game makes is a `sound_u` (unit type "sound", no attributes): the virtual path
// of an ".ogg" file, the parameters it plays with and a few state flags. Game code creates
// sounds, sets their parameters, asks them to play or stop and lets them go; once per frame
// `snd_update` turns the flags of every live sound into work on the current sound device
// (acquiring and releasing channels, starting and stopping them, pushing changed parameters and
// the listener). Apart from `sound_u::halt` and `snd_stop_all_voices`, sounds reach the device
// only there, so a game without a sound device runs unchanged: sounds simply keep their flags.
//
// Ownership: the core's list of live sounds holds a link on every sound from creation to
// destruction. `snd_create_sound` hands the new sound to the caller in an owner pointer; letting
// that pointer go destroys the sound (its channel is released and it leaves the list). Sounds of
// `snd_play_auto` are owned by the core and destroyed by `snd_update` once they stop playing; the
// caller gets a counted link that reads null from then on.
//
// The device: the sound cvars ("s_device" and its kin) choose one registered `hw_device_t` of
// kind sound (sound_device.h), which `snd_start` selects and initialises. Without one, or when
// its init fails, the game runs silently and every sound keeps waiting with its request.
//
// Start-up and shut-down: the kernel calls `snd_init` after graphics (cvars, commands, the unit
// type `sound_u` in the memory server's unit bank, the process "__snd_proc") and `snd_shutdown`
// after the application's shut-down (cvars and commands go). "__snd_proc" does nothing while it
// runs; in its stopping step it destroys the engine-owned sounds and reports every other sound
// still alive as a bug. One thread only.
#pragma once

#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "kernel/startup/startup_sound.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

namespace sound {
struct channel_t;
struct device_t;
} // namespace sound

// Bits of sound_u::flags. The first four are the creator's (and are also the flags of a buffer
// made for the sound); the others are state kept by the core.
enum snd_flag_t : uint32_t {
    SND_POSITIONAL = 0x1, // 3D: audible only within max_distance of the listener
    SND_LOOPED = 0x2,     // plays in a loop; its request survives muting, range and switches
    SND_STREAMED = 0x4,   // decoded while it plays, into a buffer never shared
    SND_MUSIC = 0x8,      // music volume and "s_music_enabled" instead of the effects ones
    SND_HAS_CHANNEL = 0x10000,
    SND_REQUESTED = 0x20000, // play requested
    SND_PLAYING = 0x40000,   // the channel was told to play
    SND_CHANGED = 0x80000,   // parameters changed; the channel gets them at the next update
    SND_ENGINE_OWNED = 0x100000,
    SND_MUTED = 0x200000, // muted by group
    // No channel could be had for the sound (its file cannot be loaded, or the device refused
    // one): it is not tried again on that device, so the failure is reported once.
    SND_UNAVAILABLE = 0x400000,
};

inline constexpr int32_t SND_GROUP_ALL = -1;

// What a channel plays with, handed to the device as one record. Distances in metres; the
// frequency factor multiplies the file's sample rate.
struct snd_params_t {
    vec3_t position{0, 0, 0};
    vec3_t velocity{0, 0, 0};
    float volume = 1.0f;
    float min_distance = 1.0f;
    float max_distance = 100000.0f;
    float frequency = 1.0f;
};

// The listener: position, orientation (w, x, y, z), velocity and the three factors.
struct snd_listener_t {
    vec3_t position{0, 0, 0};
    quat_t orientation{1, 0, 0, 0};
    vec3_t velocity{0, 0, 0};
    float distance_factor = 1.0f;
    float rolloff_factor = 1.0f;
    float doppler_factor = 1.0f;
};
static_assert(sizeof(snd_listener_t) == 13 * sizeof(float), "The listener is 13 floats.");

class sound_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit sound_u(unit_system_t* system) : unit_t(system) {}

    // Releases the channel and leaves the core's list; a sound that is not in the list is a
    // fatal assertion.
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    // The music volume for music sounds, the effects volume otherwise.
    virtual float get_volume_factor() const;
    // Clears the request and releases the channel at once.
    virtual void halt();

    // Requests playback (and marks the parameters changed) unless it is requested already.
    void play();
    // Clears the request; the channel stops at the next update.
    void stop();
    void set_position(const vec3_t& position);

    uint32_t flags = 0;
    // Callers that change these directly set SND_CHANGED themselves.
    snd_params_t params;
    int32_t group = SND_GROUP_ALL;
    string_dyn_t<> path;
    sound::channel_t* channel = nullptr; // while SND_HAS_CHANNEL is set
};

// Selects the device named by "s_device"; the game shell calls it once the video mode is open.
bool snd_start();
// Shuts the current device down (every channel stopped and released first). With a device:
// "[snd] select device (%s)", it becomes current and is initialised; true when that succeeds.
// Without one, or when init fails: no current device, "[snd] select device = NULL", false.
bool snd_select_device(sound::device_t* device);
// The first registered device that is detected, of kind sound, and named name (any case).
sound::device_t* snd_find_device(const char* name);
sound::device_t* snd_current_device();
// Stops and releases every channel, shuts the current device down and forgets it.
void snd_release_device();
// Shuts down every registered sound device not shut down already and forgets the current one.
void snd_release_all_devices();
// The current device's suspend / resume; false without a device.
bool snd_suspend_device();
bool snd_resume_device();

bool snd_music_enabled();
bool snd_sfx_enabled();
bool snd_acceleration();
bool snd_reverse_stereo();
// The volume factors: 1.0 until their cvars are first assigned, then the value clamped to 0..1.
float snd_get_music_volume();
float snd_get_sfx_volume();

// A new sound of the path in the memory server's unit system: the current default distances,
// the flags (SND_CHANGED set), the group; muted when the group is neither the active one nor
// SND_GROUP_ALL. Playback is not requested. Null when no unit can be made.
owner_ptr_t<sound_u> snd_create_sound(const char* path, uint32_t flags, int32_t group);
// A fire-and-forget sound: created as above, owned by the core and requested at once; destroyed
// by the update in which it stops. The link reads null from then on. Null on failure.
link_ptr_t<sound_u> snd_play_auto(const char* path, uint32_t flags, int32_t group);

// The per-frame step; nothing without a current device.
void snd_update();
// Copies position and orientation and the velocity; marks the playing positional sounds changed.
void snd_set_listener(const placement_t& placement, const vec3_t& velocity);
void snd_set_distance_factor(float factor);
// Defaults given to sounds created later (6 and 666 until this is called).
void snd_set_default_distance_range(float min_distance, float max_distance);
// Mutes every sound whose group is neither group nor SND_GROUP_ALL, unmutes the others.
void snd_set_active_group(int32_t group);
void snd_refresh_playing();
// Tells every playing channel to stop and releases every channel; flags and requests stay, so
// the sounds resume when a device is available again.
void snd_stop_all_voices();
// The stopping step of "__snd_proc": destroys the engine-owned sounds and reports the others
// still alive ("undestroyed sound unit in snd_finish - BUG!").
void snd_finish();
// The listener as `snd_set_listener` and `snd_set_distance_factor` left it.
const snd_listener_t& snd_get_listener();

} // namespace kelvo
