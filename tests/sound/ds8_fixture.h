// The fixture of the DirectSound 8 driver's tests: the sound fixture (generated ".ogg" files,
// the sound core, the fake device selected) with a main window on a window host without a
// display, the imports pointing at the "dsound.dll" stand-in and the DirectSound 8 module
// loaded; `sound_start` selects its device "ds8". With the null output nothing plays until
// `advance` mixes a given number of frames; otherwise SDL's audio driver (the dummy one in tests)
// takes it.
#pragma once

#include "kernel/module/app_modules.h"
#include "kernel/module/dl_library.h"
#include "kernel/window_fake_host.h"
#include "platform/plat_dsound.h"
#include "sound/ds8_driver.h"
#include "sound/sound_fixture.h"

#include <cmath>

namespace kelvo::sound_test {

class ds8_fixture : public sound_fixture {
  protected:
    explicit ds8_fixture(bool null_output = true) : null_output_(null_output) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sound_fixture::SetUp());
        dl_resolve_imports();
        plat_dsound_set_null_output(null_output_);
        ASSERT_TRUE(oswindow_create_main("ds8 test", "ombila.exe", 10));
        ASSERT_TRUE(ds8_get_dl_ops()->load(0, nullptr));
        ds8 = static_cast<sound::ds8_device_t*>(snd_find_device("ds8"));
        ASSERT_NE(ds8, nullptr);
    }
    // The base's stop of every process lets the module's guard delete the device.
    void TearDown() override {
        sound_fixture::TearDown();
        ds8_get_dl_ops()->unload(0, 0);
        oswindow_shutdown();
        plat_dsound_set_null_output(false);
        dl_library_cache_clear();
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

    static std::vector<int16_t> samples(const std::string& pcm) {
        std::vector<int16_t> out(pcm.size() / 2);
        memcpy(out.data(), pcm.data(), out.size() * 2);
        return out;
    }

    fake_host_t host;
    sound::ds8_device_t* ds8 = nullptr;

  private:
    bool null_output_;
};

} // namespace kelvo::sound_test
