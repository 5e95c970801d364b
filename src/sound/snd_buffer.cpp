#include "kernel/assert.h"
#include "kernel/msg.h"
#include "sound/ogg_streamer.h"
#include "sound/sound_device.h"
#include "ufs/ufs.h"

#include <algorithm>
#include <cstring>

namespace kelvo::sound {
namespace {

constexpr uint32_t STREAM_RING_SECONDS = 1;
constexpr uint32_t MUSIC_RING_SECONDS = 10;

} // namespace

buffer_t::~buffer_t() {
    while (channels) {
        channel_t* channel = channels;
        channels = channel->next;
        delete channel;
    }
    delete streamer;
}

bool buffer_t::load(const char* file_path, uint32_t sound_flags) {
    file_t* file = fs_open(file_path);
    if (!file)
        return false;
    raw_format = RAW_FORMAT_OGG;
    if (!init_metadata(file)) {
        delete file;
        return false;
    }
    uint64_t size = metadata.decoded_size;
    if (sound_flags & SND_STREAMED) {
        const uint32_t seconds = sound_flags & SND_MUSIC ? MUSIC_RING_SECONDS : STREAM_RING_SECONDS;
        size = uint64_t(metadata.sample_rate) * metadata.bytes_per_frame * seconds;
    }
    // A whole buffer of nothing has no ring to fill or play; one too large for the playback
    // size would be cut.
    if (size == 0 || size > UINT32_MAX) {
        msg_error("[snd] Sound file cannot be held in a buffer: %llu bytes (%s).",
                  static_cast<unsigned long long>(size), file_path);
        delete file;
        return false;
    }
    flags = sound_flags;
    playback_size = uint32_t(size);
    decoded_total = metadata.decoded_size;
    decoded_so_far = 0;
    play_position = write_position = 0;
    delete streamer;
    streamer = new ogg_streamer_t(file);
    path = file_path;
    return true;
}

bool buffer_t::init_metadata(file_t* file) {
    K_ASSERT(raw_format == RAW_FORMAT_OGG, "[sound::buffer_t] invalid raw_format specified");
    return ogg_read_metadata(file, &metadata);
}

void buffer_t::generate_silence(void* destination, uint32_t bytes) const {
    K_ASSERT(metadata.sample_format == SAMPLE_FORMAT_PCM,
             "[snd] Unable to generate unknown silence data");
    memset(destination, metadata.bits_per_sample == 8 ? 128 : 0, bytes);
}

uint32_t buffer_t::chunk_bytes() const {
    const uint32_t frame = metadata.bytes_per_frame;
    const uint64_t quarter = uint64_t(metadata.sample_rate) * frame / 4;
    return frame ? uint32_t(quarter - quarter % frame) : 0;
}

void buffer_t::remove_channel(channel_t* channel) {
    for (channel_t** link = &channels; *link; link = &(*link)->next) {
        if (*link == channel) {
            *link = channel->next;
            delete channel;
            return;
        }
    }
}

bool buffer_t::fill() {
    // Free space of the ring, as signed byte counts: a free size below zero is none. With the
    // play position at 0 a full ring's third case is -1 frame, which unsigned arithmetic
    // would turn into a huge size and overwrite the whole buffer.
    const int64_t size = playback_size;
    const int64_t play = play_position;
    const int64_t write = write_position;
    const int64_t frame = metadata.bytes_per_frame;
    int64_t free_bytes;
    if (write < play)
        free_bytes = play - write - frame;
    else if (write < size)
        free_bytes = size - write;
    else
        free_bytes = play - frame;
    if (free_bytes <= 0 || size == 0)
        return true;

    const uint32_t at = uint32_t(write % size);
    const uint32_t bytes = uint32_t(std::min<int64_t>(free_bytes, chunk_bytes()));
    if (bytes == 0)
        return true;
    void* memory = lock(at, bytes);
    if (!memory)
        return false;
    uint64_t remaining = decoded_so_far < decoded_total ? decoded_total - decoded_so_far : 0;
    if (flags & SND_LOOPED)
        remaining = UINT64_MAX;
    uint32_t produced = 0;
    // A stream of no samples decodes nothing, looped or not: its buffer holds silence.
    if (remaining > 0 && decoded_total > 0 && streamer) {
        const uint32_t n = uint32_t(std::min<uint64_t>(bytes, remaining));
        decoded_so_far %= decoded_total;
        produced = streamer->decode(memory, decoded_so_far, n);
        // A short decode was reported; the count moves on as if the data had come.
        decoded_so_far += n;
    }
    generate_silence(static_cast<char*>(memory) + produced, bytes - produced);
    unlock(memory, bytes);
    write_position = at + bytes;
    return true;
}

bool buffer_t::ready() const {
    const int64_t size = playback_size;
    const int64_t play = play_position;
    const int64_t write = write_position;
    const int64_t filled = write > play ? write - play : size - play + write;
    return filled * 4 > size;
}

void buffer_t::tick(const snd_listener_t& listener) {
    if (!fill())
        return;
    for (channel_t* channel = channels; channel;) {
        channel_t* next = channel->next;
        channel->tick(listener);
        channel = next;
    }
}

} // namespace kelvo::sound
