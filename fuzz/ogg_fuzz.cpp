// ".ogg" files through a sound buffer: the metadata read, the decoder made, and the whole
// file decoded to its end in the device's quarter-second fills. Each fill is locked into a
// heap block of its exact size, so that a write past it is seen.
#include "fuzz_support.h"
#include "sound/sound.h"
#include "sound/sound_device.h"

#include <vector>

namespace {

// A device's buffer makes playback memory of playback_size bytes; beyond this the harness
// declines the input rather than fail the allocation limit.
constexpr uint32_t PLAYBACK_LIMIT = 64u << 20;

struct fuzz_buffer_t : kelvo::sound::buffer_t {
    kelvo::sound::channel_t* create_channel(uint32_t) override { return nullptr; }
    void* lock(uint32_t offset, uint32_t bytes) override {
        if (uint64_t(offset) + bytes > playback_size)
            __builtin_trap();
        block.assign(bytes, 0x55);
        return block.data();
    }
    void unlock(void*, uint32_t) override { block.clear(); }

    std::vector<uint8_t> block;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    fuzz_buffer_t buffer;
    if (!buffer.load(kelvo_fuzz::serve_input("/sound/input.ogg", data, size), 0))
        return 0;
    if (buffer.playback_size > PLAYBACK_LIMIT)
        return 0;
    while (buffer.write_position < buffer.playback_size && buffer.fill()) {
    }
    return 0;
}
