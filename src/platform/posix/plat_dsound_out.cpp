// The stand-in's outputs: SDL's audio device in queue mode, and the null output of tests.
#include "platform/plat_dsound_local.h"
#include "platform/posix/plat_sdl_local.h"

namespace kelvo {
namespace {

// How far ahead of the device the queue is kept: a tenth of a second. The main thread fills
// it once per tick, so a tick may take up to that long before the output runs dry.
constexpr uint32_t QUEUE_AHEAD_DIVISOR = 10;

// SDL's audio subsystem, counted by SDL itself; the last SDL user also ends SDL's own state.
bool audio_subsystem_start() {
    plat_sdl_prepare();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
void audio_subsystem_stop() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

class sdl_output_t final : public ds_output_t {
  public:
    ~sdl_output_t() override {
        close();
        audio_subsystem_stop();
    }

    bool open(const plat_ds_wave_format_t& format) override {
        close();
        SDL_AudioSpec want = {};
        want.freq = int(format.samples_per_sec);
        want.format = format.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = uint8_t(format.channels);
        want.samples = 1024;
        want.callback = nullptr; // queue mode: the main thread feeds the device
        SDL_AudioSpec have = {};
        // SDL converts to whatever the device really takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        frame_bytes_ = format.block_align;
        ahead_frames_ = format.samples_per_sec / QUEUE_AHEAD_DIVISOR;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    uint32_t frames_wanted() override {
        if (device_ == 0)
            return 0;
        const uint32_t queued = SDL_GetQueuedAudioSize(device_) / frame_bytes_;
        return queued < ahead_frames_ ? ahead_frames_ - queued : 0;
    }

    void submit(const void* data, uint32_t bytes) override {
        if (device_ != 0)
            SDL_QueueAudio(device_, data, bytes);
    }

  private:
    void close() {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    SDL_AudioDeviceID device_ = 0;
    uint32_t frame_bytes_ = 1;
    uint32_t ahead_frames_ = 0;
};

class null_output_t final : public ds_output_t {
  public:
    bool open(const plat_ds_wave_format_t&) override { return true; }
    uint32_t frames_wanted() override { return 0; }
    void submit(const void*, uint32_t) override {}
};

} // namespace

ds_output_t* ds_output_create_sdl() {
    if (!audio_subsystem_start())
        return nullptr;
    return new sdl_output_t;
}

ds_output_t* ds_output_create_null() {
    return new null_output_t;
}

bool ds_output_enumerate(plat_ds_enum_callback_t callback, void* context) {
    if (!audio_subsystem_start())
        return false;
    const char* driver = SDL_GetCurrentAudioDriver();
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        // The index is the output's identifier, never null.
        const uintptr_t id = uintptr_t(i) + 1;
        if (name &&
            !callback(reinterpret_cast<const void*>(id), name, driver ? driver : "", context))
            break;
    }
    audio_subsystem_stop();
    return true;
}

} // namespace kelvo
