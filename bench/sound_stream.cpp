// Decoding a 60 s stereo Ogg Vorbis file: streamed through a sound buffer's one-second ring,
// a quarter of a second per device tick with the play position following the fill, against a
// plain vorbisfile decode of the same file into memory. Both open the file in every iteration.
#include "../tests/sound/ogg_fixtures.h"
#include "sound/sound_device.h"
#include "ufs/ufs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr long RATE = 44100;
constexpr long SECONDS = 60;

// The playback memory is a plain vector here, so the streamed case measures decoding and copying
// into memory with no audio driver involved.
struct bench_buffer_t : sound::buffer_t {
    bool load(const char* file_path, uint32_t sound_flags) override {
        if (!sound::buffer_t::load(file_path, sound_flags))
            return false;
        // Sized only after the base load has succeeded, because playback_size is read from the
        // loaded buffer.
        memory.resize(playback_size);
        return true;
    }
    sound::channel_t* create_channel(uint32_t sound_flags) override {
        auto* channel = new sound::channel_t(this, sound_flags);
        channel->next = channels;
        channels = channel;
        return channel;
    }
    // The length is ignored and nothing wraps here, so a caller must keep offset plus length
    // within playback_size. The pointer holds until memory is resized, which happens only in load.
    void* lock(uint32_t offset, uint32_t) override { return memory.data() + offset; }
    void unlock(void*, uint32_t) override {}
    std::vector<char> memory;
};

struct bench_device_t : sound::device_t {
    bench_device_t() : sound::device_t("bench") {}
    const char* system_name() const override { return "bench"; }
    const char* hardware_name() const override { return "bench"; }

  protected:
    sound::buffer_t* new_buffer() override { return new bench_buffer_t; }
};

// The file, written once, and the root mount over its folder.
struct bench_data_t {
    bench_data_t() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "snd_bench_XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern must be a writable string and folder can
        // take its value only afterwards.
        if (!mkdtemp(pattern.data()))
            abort();
        folder = pattern;
        const std::string ogg = ogg_test::encode_tone(2, RATE, RATE * SECONDS, 440);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the folder is mounted.
        std::ofstream(folder / "music.ogg", std::ios::binary)
            .write(ogg.data(), std::streamsize(ogg.size()));
        fs_create_devices();
        root = ufs_mount(true, folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
        if (!root)
            abort();
    }
    ~bench_data_t() {
        // Teardown runs opposite to setup: the mount leaves the device tree before it is deleted,
        // and the folder goes last.
        ufs_get_device()->unmount(root);
        delete root;
        fs_destroy_devices();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    fs_device_t* root = nullptr;
};

bench_data_t& bench_data() {
    // Built by whichever benchmark asks first and then shared, so the encoding is done once per
    // process.
    static bench_data_t data;
    return data;
}

// Two channels of 16-bit samples make 4 bytes a frame: 44,100 * 60 * 4 = 10,584,000 bytes.
constexpr int64_t DECODED_BYTES = int64_t(RATE) * SECONDS * 4;

void BM_vorbisfile_to_memory(benchmark::State& state) {
    const std::string path = (bench_data().folder / "music.ogg").string();
    std::vector<char> pcm(DECODED_BYTES);
    for (auto _ : state) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        int section = 0;
        size_t at = 0;
        long got;
        // ov_read may return far less than was asked for, hence the loop. It stops when the vector
        // is full, at end of stream (0) or on an error (negative).
        while (at < pcm.size() &&
               (got = ov_read(&file, pcm.data() + at, int(pcm.size() - at), 0, 2, 1, &section)) > 0)
            at += size_t(got);
        ov_clear(&file);
        if (at != pcm.size())
            state.SkipWithError("short decode");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DECODED_BYTES);
}

void BM_streamed_buffer_ring(benchmark::State& state) {
    // Called for its side effect: the root mount must exist before "/music.ogg" can be opened.
    bench_data();
    bench_device_t device;
    for (auto _ : state) {
        sound::channel_t* channel = device.acquire_channel("/music.ogg", SND_STREAMED);
        if (!channel) {
            state.SkipWithError("load failed");
            return;
        }
        sound::buffer_t* buffer = channel->buffer;
        // The player starts a tick behind the fill and reads a quarter per tick, as fast as
        // the fill writes.
        for (bool first = true; buffer->decoded_so_far < buffer->decoded_total; first = false) {
            device.update();
            // With a ring of 176,400 bytes and chunks of 44,100, the position stays at 0 on the
            // first tick, then goes 44,100, 88,200, 132,300 and back to 0.
            if (!first)
                buffer->play_position =
                    (buffer->play_position + buffer->chunk_bytes()) % buffer->playback_size;
        }
        // The cast holds because new_buffer of this device creates nothing but bench_buffer_t.
        benchmark::DoNotOptimize(static_cast<bench_buffer_t*>(buffer)->memory.data());
        device.release_channel(channel);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * DECODED_BYTES);
}

} // namespace

BENCHMARK(BM_vorbisfile_to_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_streamed_buffer_ring)->Unit(benchmark::kMillisecond);
