// A fake sound device and the fixture the sound tests run in.
//
// The fake keeps each buffer's playback memory in plain memory and logs every fill in order.
// Its channels play like a real device's, one quarter of a second per tick: while told to play
// and while the buffer is ready they advance their position (which a streamed buffer takes as
// its play position), and a non-looped channel clears its play flag once it has played the
// decoded length. Parameters a channel receives are counted when its tick takes them.
//
// The fixture: a temporary folder mounted at the root holding generated ".ogg" files, the
// scheduler with the memory server (whose unit system holds the sounds), the sound core
// started, and the fake device "fake" registered and selected.
#pragma once

#include "kernel/cvar/cvar.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "sound/ogg_fixtures.h"
#include "sound/sound.h"
#include "sound/sound_device.h"
#include "support/root_folder_fixture.h"
#include "units/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::sound_test {

struct fake_channel_t : sound::channel_t {
    using sound::channel_t::channel_t;

    void tick(const snd_listener_t&) override {
        if (changed) {
            ++pushes;
            changed = 0;
        }
        if (!play || !buffer->ready())
            return;
        played += buffer->chunk_bytes();
        if (buffer->flags & SND_STREAMED)
            buffer->play_position = uint32_t(played % buffer->playback_size);
        if (!(flags & SND_LOOPED) && played >= buffer->decoded_total)
            play = 0;
    }

    int pushes = 0;
    uint64_t played = 0;
};

struct fake_buffer_t : sound::buffer_t {
    bool load(const char* file_path, uint32_t sound_flags) override {
        if (!sound::buffer_t::load(file_path, sound_flags))
            return false;
        memory.assign(playback_size, '\x55'); // neither silence nor a likely sample
        return true;
    }
    sound::channel_t* create_channel(uint32_t sound_flags) override {
        auto* channel = new fake_channel_t(this, sound_flags);
        channel->next = channels;
        channels = channel;
        return channel;
    }
    void* lock(uint32_t offset, uint32_t bytes) override {
        EXPECT_LE(uint64_t(offset) + bytes, memory.size());
        return fail_lock ? nullptr : memory.data() + offset;
    }
    void unlock(void* data, uint32_t bytes) override {
        written.append(static_cast<const char*>(data), bytes);
    }

    std::string memory;
    std::string written; // every fill, in order
    bool fail_lock = false;
};

struct fake_device_t : sound::device_t {
    fake_device_t() : sound::device_t("fake") {}
    bool detect() override { return true; }
    bool init() override {
        ++inits;
        state = init_ok ? HW_DEVICE_ACTIVE : HW_DEVICE_SHUT_DOWN;
        return init_ok;
    }
    const char* system_name() const override { return "fake system"; }
    const char* hardware_name() const override { return "fake hardware"; }
    void commit() override { ++commits; }

    uint32_t buffer_count() const {
        uint32_t n = 0;
        for (sound::buffer_t* b = buffers; b; b = b->next)
            ++n;
        return n;
    }
    fake_buffer_t* first_buffer() const { return static_cast<fake_buffer_t*>(buffers); }

    bool init_ok = true;
    int inits = 0;
    int commits = 0;

  protected:
    sound::buffer_t* new_buffer() override { return new fake_buffer_t; }
};

inline constexpr long RATE = 44100;

class sound_fixture : public root_folder_fixture {
  protected:
    sound_fixture() : root_folder_fixture("kelvo_snd_") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        snd_init();
        snd_set_active_group(SND_GROUP_ALL);
        snd_set_default_distance_range(10, 100);
        snd_set_listener(placement_t{{0, 0, 0}, {1, 0, 0, 0}}, vec3_t{0, 0, 0});
        hw_device_register(&device);
        ASSERT_TRUE(cvar_find("s_device")->set("fake"));
        ASSERT_TRUE(snd_start());
    }
    void TearDown() override {
        snd_release_device();
        hw_device_unregister(&device);
        // Buffers close their files, which must go before the file system does.
        while (device.buffers)
            device.free_buffer(device.buffers);
        vprocess_stop_all();
        vprocess_run();
        snd_shutdown();
        sys_shutdown();
        root_folder_fixture::TearDown();
    }

    // One frame of the program: the device tick, then the game's sound update, then the end
    // of the tick's deferred unit deletions.
    void frame() {
        device.update();
        snd_update();
        unit_flush_deferred_destroy();
    }

    // Writes a tone file and answers its decoded PCM.
    std::string put_tone(const std::string& path, int channels, long frames, double hz = 440) {
        const std::string ogg = ogg_test::encode_tone(channels, RATE, frames, hz);
        write_file(path, ogg);
        return ogg_test::decode_all(ogg);
    }

    fake_device_t device;
    captured_messages_t messages;
};

} // namespace kelvo::sound_test
