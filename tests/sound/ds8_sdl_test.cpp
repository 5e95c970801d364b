// The DirectSound 8 driver on SDL's audio output (the dummy driver in tests, which takes the
// queued audio at the real rate): the game's sound start plays a file to its end.
#include "sound/ds8_fixture.h"

#include <chrono>
#include <thread>

namespace kelvo::sound_test {
namespace {

class Ds8SdlTest : public ds8_fixture {
  protected:
    Ds8SdlTest() : ds8_fixture(false) {}
};

TEST_F(Ds8SdlTest, TheGamesSoundStartPlaysAGeneratedFileToItsEnd) {
    put_tone("/snd/start.ogg", 2, RATE * 3 / 10);
    ASSERT_TRUE(sound_start());
    EXPECT_TRUE(messages.has("[ds8] Initialization OK.", MSG_INFO));
    link_ptr_t<sound_u> start = snd_play_auto("/snd/start.ogg", 0, SND_GROUP_ALL);
    ASSERT_NE(start.get(), nullptr);
    start->play();
    // The sound plays for 0.3 s of the output's time; the bound only stops a broken run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool heard = false;
    while (start.get() && std::chrono::steady_clock::now() < give_up) {
        hw_devices_update();
        snd_update();
        unit_flush_deferred_destroy();
        heard = heard || (start.get() && (start->flags & SND_PLAYING));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(start.get(), nullptr); // destroyed by the update after its end
    EXPECT_EQ(ds8->buffers, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());
}

} // namespace
} // namespace kelvo::sound_test
