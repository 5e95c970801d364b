// The sound core: device selection, the "s_" cvars and commands, and the sound process's end.
#include "kernel/cmd/cmd.h"
#include "kernel/window/oswindow_services.h"
#include "sound/sound_fixture.h"

#include <string>

namespace kelvo::sound_test {
namespace {

class SoundCoreTest : public sound_fixture {
  protected:
    // The base fixture must be up before anything else runs, so a fatal failure there ends this
    // set-up too. Clearing the log afterwards drops the start-up messages, which lets a test
    // compare the complete list of texts it caused.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sound_fixture::SetUp());
        messages.lines.clear();
    }
    // A refused text fails the test, but the assertion returns only from this helper, so the
    // calling test carries on.
    static void set(const char* cvar, const char* text) { ASSERT_TRUE(cvar_find(cvar)->set(text)); }
};

TEST_F(SoundCoreTest, RestartWithAnUnknownDeviceLeavesNone) {
    set("s_device", "nothing");
    // CMD_NOW runs the command within the call, so the device can be checked on the next line.
    EXPECT_EQ(cmd_execute("s_restart", CMD_NOW), CMD_DONE);
    EXPECT_EQ(snd_current_device(), nullptr);
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SHUT_DOWN));
    EXPECT_TRUE(messages.has("[snd] select device = NULL", MSG_INFO));
    // Back to the fake by name, in any case.
    set("s_device", "FAKE");
    EXPECT_EQ(cmd_execute("s_restart", CMD_NOW), CMD_DONE);
    EXPECT_EQ(snd_current_device(), &device);
    EXPECT_TRUE(messages.has("[snd] select device (fake)", MSG_INFO));
}

// The test owns the sound, so the object outlives the restart and shows what happens to its
// channel: gone after the restart, acquired again by the next frame because the sound is still
// playing.
TEST_F(SoundCoreTest, RestartOfTheCurrentDeviceStopsItsSoundsFirst) {
    put_tone("/snd/hum.ogg", 1, RATE / 2);
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    hum->play();
    frame();
    ASSERT_TRUE(hum->channel);
    // Taken as a baseline, since the device may already have been initialised before this point.
    const int inits = device.inits;
    EXPECT_EQ(cmd_execute("s_restart", CMD_NOW), CMD_DONE);
    EXPECT_EQ(device.inits, inits + 1);
    EXPECT_EQ(hum->channel, nullptr);
    EXPECT_EQ(device.buffer_count(), 0u);
    frame();
    EXPECT_TRUE(hum->channel);
    // A restart whose init fails leaves no device.
    device.init_ok = false;
    EXPECT_EQ(cmd_execute("s_restart", CMD_NOW), CMD_DONE);
    EXPECT_EQ(snd_current_device(), nullptr);
    EXPECT_EQ(hum->flags & SND_HAS_CHANNEL, 0u);
}

// Each decoy fails one condition: "keys" is detected but is an input device, "absent" is a sound
// device that is not detected.
TEST_F(SoundCoreTest, SelectionNeedsADetectedSoundDevice) {
    struct input_device_t : hw_device_t {
        input_device_t() {
            name = "keys";
            kind = HW_DEVICE_KIND_INPUT;
        }
        bool detect() override { return true; }
    } keys;
    struct absent_t : fake_device_t {
        bool detect() override { return false; }
    } absent;
    absent.name = "absent";
    hw_device_register(&keys);
    hw_device_register(&absent);
    EXPECT_EQ(snd_find_device("keys"), nullptr);
    EXPECT_EQ(snd_find_device("absent"), nullptr);
    EXPECT_EQ(snd_find_device("Fake"), &device);
    // Both devices are locals registered by address, so they must be unregistered before they go
    // out of scope.
    hw_device_unregister(&keys);
    hw_device_unregister(&absent);

    device.init_ok = false;
    EXPECT_FALSE(snd_select_device(&device));
    EXPECT_EQ(snd_current_device(), nullptr);
    // The failed init leaves two lines in order: the attempt, then the fall back to no device.
    EXPECT_EQ(messages.texts(MSG_INFO), (std::vector<std::string>{"[snd] select device (fake)",
                                                                  "[snd] select device = NULL"}));
}

TEST_F(SoundCoreTest, SuspendAndResumeTheCurrentDevice) {
    EXPECT_TRUE(snd_suspend_device());
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SUSPENDED));
    EXPECT_TRUE(snd_resume_device());
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_ACTIVE));
    // With every device released there is no current one, so suspend and resume both return false.
    snd_release_all_devices();
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SHUT_DOWN));
    EXPECT_FALSE(snd_suspend_device());
    EXPECT_FALSE(snd_resume_device());
}

TEST_F(SoundCoreTest, VolumesAreClampedAndTextIsRefused) {
    EXPECT_FLOAT_EQ(snd_get_music_volume(), 1.0f); // the default text is not applied
    struct case_t {
        const char* text;
        bool taken;
        float volume;
    };
    // The order matters: "-1" clamps to 0, and the refused texts after it expect that 0 to remain.
    // "0.5x" shows that a leading number is not enough.
    const case_t cases[] = {
        {"0.25", true, 0.25f}, {"2", true, 1.0f},     {"-1", true, 0.0f},
        {"loud", false, 0.0f}, {"0.5x", false, 0.0f}, {"", false, 0.0f},
    };
    for (const char* name : {"s_music_volume", "s_sfx_volume"}) {
        for (const case_t& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.text);
            EXPECT_EQ(cvar_find(name)->set(c.text), c.taken);
            // The third character tells the names apart: 'm' in "s_music_volume", 's' in
            // "s_sfx_volume".
            const float volume = name[2] == 'm' ? snd_get_music_volume() : snd_get_sfx_volume();
            EXPECT_FLOAT_EQ(volume, c.volume); // a refused text keeps the last value, 0
        }
    }
}

TEST_F(SoundCoreTest, WindowActivationRefreshesPlayingSounds) {
    put_tone("/snd/hum.ogg", 1, RATE / 2);
    owner_ptr_t<sound_u> hum = snd_create_sound("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    hum->play();
    // The frame clears SND_CHANGED, so finding it set later can only come from the refresh.
    frame();
    ASSERT_EQ(hum->flags & SND_CHANGED, 0u);
    oswindow_services().snd_refresh_playing();
    EXPECT_NE(hum->flags & SND_CHANGED, 0u);
}

TEST_F(SoundCoreTest, SoundProcessEndsTheEngineSoundsWhenItStops) {
    put_tone("/snd/hum.ogg", 1, RATE / 2);
    vprocess_t* process = vprocess_find("__snd_proc");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->priority, 0);
    EXPECT_EQ(cmd_execute("s_info", CMD_NOW), CMD_DONE);
    // The link does not keep the sound alive; it reads null once the sound is destroyed, which is
    // how the end is seen.
    link_ptr_t<sound_u> hum = snd_play_auto("/snd/hum.ogg", SND_LOOPED, SND_GROUP_ALL);
    process->signal(false);
    // Stops as soon as the sound is gone and allows three ticks at most, so a sound that survives
    // fails the check below instead of hanging the test.
    for (int i = 0; i < 3 && hum.get(); ++i)
        vprocess_tick();
    EXPECT_EQ(hum.get(), nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

} // namespace
} // namespace kelvo::sound_test
