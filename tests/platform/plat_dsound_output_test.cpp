// The sound object's SDL output (SDL's dummy driver in tests): a sound object that was never
// given a format opens its output in the default format at its first pump and plays.
#include "platform/plat_dsound.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(PlatDsoundOutputTest, AnObjectWithoutAFormatOpensItsOutputAtTheFirstPump) {
    plat_dsound_set_null_output(false);
    plat_ds_t* ds = nullptr;
    ASSERT_EQ(plat_dsound_create8(nullptr, &ds, nullptr), PLAT_DS_OK);
    // The level only needs a window to be named; the output does not use it.
    int window_stand_in = 0;
    ASSERT_EQ(ds->set_cooperative_level(reinterpret_cast<plat_window_t*>(&window_stand_in),
                                        PLAT_DSSCL_NORMAL),
              PLAT_DS_OK);

    plat_ds_wave_format_t format;
    format.channels = 1;
    format.samples_per_sec = 22050;
    format.block_align = 2;
    format.avg_bytes_per_sec = 44100;
    format.bits_per_sample = 16;
    plat_ds_buffer_desc_t desc;
    desc.flags = PLAT_DSBCAPS_CTRL_VOLUME;
    desc.buffer_bytes = 44100; // a second
    desc.format = &format;
    plat_ds_buffer_t* buffer = nullptr;
    ASSERT_EQ(ds->create_sound_buffer(desc, &buffer), PLAT_DS_OK);
    ASSERT_EQ(buffer->play(PLAT_DSBPLAY_LOOPING), PLAT_DS_OK);

    // The pump opens the output, which wants a tenth of a second ahead: the buffer moves on.
    ds->pump();
    uint32_t play = 0;
    ASSERT_EQ(buffer->get_current_position(&play, nullptr), PLAT_DS_OK);
    EXPECT_GT(play, 0u);

    buffer->release();
    ds->release();
}

} // namespace
} // namespace kelvo
