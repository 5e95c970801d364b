// What a sound device offers the sound core, and the buffers and channels it is made of.
//
// A device (`sound::device_t`, an `hw_device_t` of kind sound) keeps a list of buffers, one per
// loaded file; each buffer keeps the channels that play it. Channels are what the sound units
// hold: `acquire_channel` shares the buffer of a path between all sounds that are not streamed
// (a streamed sound gets a buffer of its own), and the buffer goes when its last channel is
// released. A device implementation (the DirectSound one, a test's fake) supplies its own kind
// of buffer through `new_buffer`, the buffer's playback memory through `lock` / `unlock`, and
// its channels; the fill policy (how much is decoded where, and when a buffer is ready to play)
// is the base buffer's and the same for every device.
//
// Every tick of an active device (the kernel calls `update` once per scheduler tick, before the
// processes run) fills each buffer by at most a quarter of a second of audio and then ticks the
// buffer's channels, which is where a device starts, stops and positions what it plays.
//
// Buffers own their decoder and its file; the device owns its buffers and a buffer its
// channels, until they are freed or the device is destroyed.
#pragma once

#include "k3core/strings/strings.h"
#include "kernel/module/hw_device.h"
#include "sound/sound.h"

#include <cstdint>

namespace kelvo {

class file_t;

namespace sound {

class ogg_streamer_t;
struct buffer_t;

// Raw formats of the files a buffer reads (Ogg Vorbis only) and sample formats of what it
// decodes to (16-bit signed little-endian PCM only).
enum : uint32_t { RAW_FORMAT_OGG = 1 };
enum : uint32_t { SAMPLE_FORMAT_PCM = 1 };

struct metadata_t {
    uint32_t sample_format = 0;
    uint32_t channels = 0;
    uint32_t sample_rate = 0; // Hz
    uint32_t bits_per_sample = 0;
    uint32_t bytes_per_frame = 0; // channels x 2
    uint64_t sample_count = 0;    // per channel
    uint64_t decoded_size = 0;    // bytes: sample_count x bytes_per_frame
};

// One playing instance of a buffer. The sound units set `play` (1 = should play) and hand over
// parameters; the device clears `play` when a non-looped sound has played to its end.
struct channel_t {
    channel_t(buffer_t* owner, uint32_t sound_flags) : flags(sound_flags), buffer(owner) {}
    virtual ~channel_t() = default;
    channel_t(const channel_t&) = delete;
    channel_t& operator=(const channel_t&) = delete;

    // The device's step for this channel, after its buffer's fill.
    virtual void tick(const snd_listener_t& listener) {}

    // Takes the block and marks it changed for the device.
    void set_params(const snd_params_t& block) {
        params = block;
        changed = 1;
    }

    uint32_t flags;   // the sound's creator flags (SND_POSITIONAL ... SND_MUSIC)
    buffer_t* buffer; // non-owning: the buffer owns the channel
    snd_params_t params;
    uint8_t play = 0;
    uint8_t changed = 0;
    channel_t* next = nullptr; // the buffer's channel list
};

struct buffer_t {
    buffer_t() = default;
    // Deletes the channels left and the decoder with its file.
    virtual ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    // Opens the file (false when it cannot be opened), reads its format (false, file closed,
    // when it is no Vorbis stream), chooses the playback size, makes the decoder and keeps the
    // path. A buffer of the whole file whose stream holds no samples, or whose decoded size
    // does not fit 32 bits, is refused. A device's buffer calls this first and then makes its
    // playback memory of `playback_size` bytes.
    virtual bool load(const char* file_path, uint32_t sound_flags);
    // A new channel at the head of the channel list; null when the device cannot make one.
    virtual channel_t* create_channel(uint32_t sound_flags) = 0;
    // Unlinks the channel and deletes it.
    virtual void remove_channel(channel_t* channel);
    // The playback memory of bytes bytes at offset (never past the end); null when it cannot
    // be had, which ends the buffer's tick, channels included.
    virtual void* lock(uint32_t offset, uint32_t bytes) = 0;
    virtual void unlock(void* memory, uint32_t bytes) = 0;

    // The fill step, then every channel's tick.
    void tick(const snd_listener_t& listener);
    // Decodes at most a quarter of a second into the free part of the playback memory (see the
    // source for the three cases of the ring); false when the memory could not be locked.
    bool fill();
    // True when the filled part ahead of the play position is more than a quarter of the
    // playback size.
    bool ready() const;
    // Reads the stream's format into `metadata` with the decoder closed again afterwards.
    bool init_metadata(file_t* file);
    // Zero for 16-bit samples, 128 for 8-bit ones.
    void generate_silence(void* destination, uint32_t bytes) const;
    // A quarter of a second of audio, in whole frames.
    uint32_t chunk_bytes() const;

    buffer_t* next = nullptr; // the device's buffer list
    uint32_t flags = 0;       // the creating sound's SND_POSITIONAL ... SND_MUSIC
    uint32_t ref_count = 0;   // channels using the buffer
    uint32_t raw_format = 0;
    // Bytes of playback memory: the decoded size for a whole file, one second of audio for a
    // streamed ring (ten for music).
    uint32_t playback_size = 0;
    string_dyn_t<> path;
    metadata_t metadata;
    uint64_t decoded_total = 0;
    uint64_t decoded_so_far = 0;
    ogg_streamer_t* streamer = nullptr; // owned
    channel_t* channels = nullptr;      // owned list
    // Byte offsets into the playback memory: where the playing channel reads (a streamed
    // buffer's channel reports it; a whole buffer keeps 0), and where the next fill writes
    // (up to and including playback_size).
    uint32_t play_position = 0;
    uint32_t write_position = 0;
};

struct device_t : hw_device_t {
    explicit device_t(const char* device_name);
    // Frees the buffers left.
    ~device_t() override;

    // The device tick: `update_buffers`.
    void update() override;
    // Shutdown, then init; the result of init.
    virtual bool restart();
    // Every buffer's tick with the listener.
    virtual void update_buffers();
    virtual const char* system_name() const = 0;
    virtual const char* hardware_name() const = 0;
    // Makes the deferred 3D settings of this frame effective.
    virtual void commit() {}
    // Sends `listener` to the hardware.
    virtual void apply_listener() {}
    // Unlinks the buffer and deletes it.
    virtual void free_buffer(buffer_t* buffer);

    // A loaded buffer of this device's kind at the head of the list; null (nothing kept) when
    // the file cannot be loaded.
    buffer_t* create_buffer(const char* file_path, uint32_t sound_flags);
    // A channel on the buffer of the path: shared with the non-streamed buffer of that path
    // unless flags has SND_STREAMED, otherwise a new buffer. Null when no buffer or channel
    // can be made.
    channel_t* acquire_channel(const char* file_path, uint32_t sound_flags);
    // Removes the channel from its buffer and frees the buffer with its last channel.
    void release_channel(channel_t* channel);

    snd_listener_t listener;
    buffer_t* buffers = nullptr; // owned list, newest first

  protected:
    // A new, empty buffer of the device's kind; null when none can be made.
    virtual buffer_t* new_buffer() = 0;
};

} // namespace sound
} // namespace kelvo
