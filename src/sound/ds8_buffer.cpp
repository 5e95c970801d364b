// Buffers of the device "ds8" (secondary buffers) and their channels (duplicates).
#include "kernel/msg.h"
#include "sound/ds8_driver.h"

namespace kelvo::sound {

// Plays sound files through DirectSound buffers. Loading a file creates one secondary buffer, and
// each channel plays a duplicate of it with its own cursor, so a load has to succeed before a
// channel is created or memory is locked. The tick of a channel compares what is asked for with
// what the duplicate is doing, and starts, stops or ends playback to match. The saved position,
// last reading and byte count carry progress across pauses. Buffers and channels each hold a
// reference on the sound object, so it outlives the release by its device.
ds8_buffer_t::ds8_buffer_t(plat_ds_t* sound_object) : ds(sound_object) {
    ds->add_ref();
}

ds8_buffer_t::~ds8_buffer_t() {
    // The channels' duplicates go with the base; each holds its own references.
    if (secondary)
        secondary->release();
    ds->release();
}

bool ds8_buffer_t::load(const char* file_path, uint32_t sound_flags) {
    if (!buffer_t::load(file_path, sound_flags)) {
        msg_error("[ds8] Error opening sound file (%s)!", file_path);
        return false;
    }
    const bool positional = (sound_flags & SND_POSITIONAL) != 0;
    if (positional && metadata.channels != 1) {
        msg_error("[ds8] Error creating sound buffer - stereo 3D sounds not supported (%s).",
                  file_path);
        return false;
    }
    plat_ds_wave_format_t format;
    format.format_tag = PLAT_WAVE_FORMAT_PCM;
    format.channels = uint16_t(metadata.channels);
    format.samples_per_sec = metadata.sample_rate;
    format.bits_per_sample = 16;
    format.block_align = uint16_t(metadata.bytes_per_frame);
    // At 44100 frames per second and 4 bytes per frame this gives 176400 bytes per second.
    format.avg_bytes_per_sec = metadata.sample_rate * metadata.bytes_per_frame;

    plat_ds_buffer_desc_t desc;
    // DirectSound lets frequency and volume be changed only on buffers created with these flags,
    // and the duplicates take them over from this buffer.
    desc.flags = PLAT_DSBCAPS_CTRL_FREQUENCY | PLAT_DSBCAPS_CTRL_VOLUME;
    desc.flags |= snd_acceleration() ? PLAT_DSBCAPS_LOC_DEFER : PLAT_DSBCAPS_LOC_SOFTWARE;
    if (positional) {
        // Without this flag the 3D interface that ds8_channel_t::initialise asks for would be
        // refused.
        desc.flags |= PLAT_DSBCAPS_CTRL3D;
        desc.algorithm = PLAT_DS3DALG_NO_VIRTUALIZATION;
    }
    desc.buffer_bytes = playback_size;
    desc.format = &format;
    const plat_ds_result_t result = ds->create_sound_buffer(desc, &secondary);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error creating sound buffer (%s)", file_path);
        return false;
    }
    return true;
}

channel_t* ds8_buffer_t::create_channel(uint32_t sound_flags) {
    auto* channel = new ds8_channel_t(this, sound_flags);
    // A channel that fails halfway can be deleted at once: its destructor skips the interfaces it
    // never got, and it has not yet been linked into the list.
    if (!channel->initialise()) {
        delete channel;
        return nullptr;
    }
    channel->next = channels;
    channels = channel;
    return channel;
}

// Only the first of the two regions is handed out, so offset and bytes must describe a range that
// does not run past the end of the buffer; unlock likewise passes no second region. A lost buffer
// gets one retry, and null means nothing was locked.
void* ds8_buffer_t::lock(uint32_t offset, uint32_t bytes) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    plat_ds_result_t result = secondary->lock(offset, bytes, &part1, &bytes1, &part2, &bytes2);
    if (result == PLAT_DSERR_BUFFER_LOST) {
        secondary->restore();
        result = secondary->lock(offset, bytes, &part1, &bytes1, &part2, &bytes2);
    }
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Failed to lock memory region at offset %u of size %u (%s)", offset,
                   bytes, path.c_str());
        return nullptr;
    }
    return part1;
}

void ds8_buffer_t::unlock(void* memory, uint32_t bytes) {
    const plat_ds_result_t result = secondary->unlock(memory, bytes, nullptr, 0);
    if (result != PLAT_DS_OK)
        ds8_report(result, "Failed to unlock the data buffer (%s)", path.c_str());
}

ds8_channel_t::ds8_channel_t(ds8_buffer_t* owner, uint32_t sound_flags)
    : channel_t(owner, sound_flags), ds(owner->ds) {
    ds->add_ref();
}

ds8_channel_t::~ds8_channel_t() {
    if (buffer_3d)
        buffer_3d->release();
    if (duplicate)
        duplicate->release();
    ds->release();
}

bool ds8_channel_t::initialise() {
    auto* owner = static_cast<ds8_buffer_t*>(buffer);
    // A duplicate shares the sample memory of the original, so data written through the lock of
    // the buffer is heard on every channel.
    plat_ds_result_t result = ds->duplicate_sound_buffer(owner->secondary, &duplicate);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error duplicating sound buffer! (%s)", owner->path.c_str());
        return false;
    }
    // The flags of the buffer decide, not those of the channel, since 3D control was fixed when
    // the secondary buffer was created.
    if (owner->flags & SND_POSITIONAL) {
        result = duplicate->get_3d_buffer(&buffer_3d);
        if (result != PLAT_DS_OK) {
            ds8_report(result, "Error getting 3D sound buffer interface (%s)", owner->path.c_str());
            return false;
        }
    }
    return true;
}

bool ds8_channel_t::set_play_position(uint32_t position) {
    const plat_ds_result_t result = duplicate->set_current_position(position);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Failed setting current play cursor : %u (%s)", position,
                   buffer->path.c_str());
        return false;
    }
    return true;
}

bool ds8_channel_t::get_play_position(uint32_t* position) {
    const plat_ds_result_t result = duplicate->get_current_position(position, nullptr);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Failed getting current play cursor (%s)", buffer->path.c_str());
        return false;
    }
    return true;
}

// A failed query counts as not playing.
bool ds8_channel_t::is_playing() {
    uint32_t status = 0;
    const plat_ds_result_t result = duplicate->get_status(&status);
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error querying channel status (%s)", buffer->path.c_str());
        return false;
    }
    return (status & PLAT_DSBSTATUS_PLAYING) != 0;
}

// Also moves bytes_played on, so the calls must come less than one full ring apart or a round is
// lost. In a ring of 1000 bytes, a last reading of 900 and a cursor now at 100 add 100 + 1000 -
// 900 = 200 bytes.
bool ds8_channel_t::finished() {
    if (flags & SND_LOOPED)
        return false;
    uint32_t position = 0;
    if (get_play_position(&position)) {
        // The cursor went round the ring when it stands behind the last reading.
        bytes_played += position >= last_position
                            ? position - last_position
                            : uint64_t(position) + buffer->playback_size - last_position;
        last_position = position;
    }
    // A streamed ring is played looping and does not stop by itself at the end of the file, so the
    // byte count has to decide.
    if (buffer->flags & SND_STREAMED)
        return bytes_played >= buffer->decoded_total;
    // Without the started test, a channel still waiting for its first start would pass for one
    // that has ended.
    return started && !is_playing();
}

void ds8_channel_t::start_playback() {
    const bool looping = (flags & SND_LOOPED) || (buffer->flags & SND_STREAMED);
    set_play_position(saved_position);
    const plat_ds_result_t result = duplicate->play(looping ? uint32_t(PLAT_DSBPLAY_LOOPING) : 0u);
    if (result == PLAT_DSERR_BUFFER_LOST)
        return; // tried again next tick, once the buffer is back
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error playing channel (%s)", buffer->path.c_str());
        return;
    }
    // Counting goes on from where it resumes: a ring stopped for want of data and started
    // again must not count what it played before twice, nor forget it.
    last_position = saved_position;
    started = 1;
}

// The cursor is read after the stop, when it no longer moves. Clearing started keeps finished()
// from taking a pause for missing data as the end of an unstreamed sound. If the stop fails, both
// values stay as they were.
void ds8_channel_t::stop_playback() {
    const plat_ds_result_t result = duplicate->stop();
    if (result != PLAT_DS_OK) {
        ds8_report(result, "Error stopping channel (%s)", buffer->path.c_str());
        return;
    }
    get_play_position(&saved_position);
    started = 0;
}

// The order matters: the cursor is passed on before anything can stop the channel, the end is
// checked before a restart is considered, and changed parameters are applied before playback
// starts, so that the first samples are already heard with them.
void ds8_channel_t::tick(const snd_listener_t& listener) {
    const bool streamed = (buffer->flags & SND_STREAMED) != 0;
    // The ring refills behind the cursor of the channel that plays it.
    if (streamed && play) {
        uint32_t position = 0;
        if (get_play_position(&position))
            buffer->play_position = position;
    }
    if (!play) {
        if (is_playing())
            stop_playback();
        return;
    }
    if (finished()) {
        stop_playback();
        // From the next tick on the channel takes the branch for play being off, so it is not
        // started again until play is set.
        play = 0;
        return;
    }
    if (changed) {
        apply_params(listener);
        changed = 0;
    }
    const bool playing = is_playing();
    if (playing && !buffer->ready())
        stop_playback(); // starts again from the saved position once data is ready
    else if (!playing && buffer->ready())
        start_playback();
}

} // namespace kelvo::sound
