// The fixture of the DirectSound 8 driver's tests: the sound core over the real module.
//
// A temporary folder mounted at the root holds generated ".ogg" files; the scheduler, the
// memory server and the sound core run; a main window exists on a window host without a
// display; the imports point at the "dsound.dll" stand-in; the DirectSound 8 module is loaded
// and its device "ds8" selected. With the null output nothing plays until `advance` mixes a
// given number of frames; otherwise SDL's audio driver (the dummy one in tests) takes it.
#pragma once

#include "kernel/module/app_modules.h"
#include "kernel/module/dl_library.h"
#include "kernel/window_fake_host.h"
#include "platform/plat_dsound.h"
#include "sound/ds8_driver.h"
#include "sound/sound_fixture.h"

#include <cmath>

namespace kelvo::sound_test {

class ds8_fixture : public root_folder_fixture {
  protected:
    explicit ds8_fixture(bool null_output = true)
        : root_folder_fixture("kelvo_ds8_"), null_output_(null_output) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        snd_init();
        snd_set_active_group(SND_GROUP_ALL);
        snd_set_listener(placement_t{{0, 0, 0}, {1, 0, 0, 0}}, vec3_t{0, 0, 0});
        dl_resolve_imports();
        plat_dsound_set_null_output(null_output_);
        ASSERT_TRUE(oswindow_create_main("ds8 test", "ombila.exe", 10));
        ASSERT_TRUE(ds8_get_dl_ops()->load(0, nullptr));
        device = static_cast<sound::ds8_device_t*>(snd_find_device("ds8"));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        snd_release_device();
        snd_release_all_devices();
        // The module's guard deletes the device once it has stopped.
        vprocess_stop_all();
        vprocess_run();
        ds8_get_dl_ops()->unload(0, 0);
        snd_shutdown();
        sys_shutdown();
        oswindow_shutdown();
        plat_dsound_set_null_output(false);
        dl_library_cache_clear();
        root_folder_fixture::TearDown();
    }

    // The game's sound start: the device of "s_device", then the distances.
    bool sound_start() {
        cvar_find("s_device")->set("ds8");
        const bool ok = snd_start();
        snd_set_distance_factor(1.0f);
        snd_set_default_distance_range(10, 100);
        return ok;
    }

    // Mixes frames of the null output; 16-bit samples, interleaved.
    std::vector<int16_t> advance(uint32_t frames) {
        std::vector<int16_t> out(size_t(frames) * channels());
        EXPECT_TRUE(plat_dsound_null_advance(frames, out.data(), uint32_t(out.size() * 2)));
        return out;
    }
    uint32_t channels() const { return uint32_t(cvar_find("ds8_mix_channels")->get_int()); }

    std::string put_tone(const std::string& path, int channels, long frames, double hz = 440) {
        const std::string ogg = ogg_test::encode_tone(channels, RATE, frames, hz);
        write_file(path, ogg);
        return ogg_test::decode_all(ogg);
    }
    static std::vector<int16_t> samples(const std::string& pcm) {
        std::vector<int16_t> out(pcm.size() / 2);
        memcpy(out.data(), pcm.data(), out.size() * 2);
        return out;
    }
    // Sum of squares of one channel of interleaved stereo.
    static double energy(const std::vector<int16_t>& stereo, int channel) {
        double sum = 0;
        for (size_t i = size_t(channel); i < stereo.size(); i += 2)
            sum += double(stereo[i]) * stereo[i];
        return sum;
    }

    fake_host_t host;
    sound::ds8_device_t* device = nullptr;
    captured_messages_t messages;

  private:
    bool null_output_;
};

} // namespace kelvo::sound_test
