// The DirectSound 8 driver's formulas: the knee, the distance level, the decibel conversion and
// the frequency clamp.
#include "kernel/msg.h"
#include "kernel/sys_messages.h"
#include "sound/ds8_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

TEST(Ds8FormulaTest, KneeAndLevelAtTheMinimumTheKneeAndTheMaximum) {
    // The game's defaults, 10 and 100 with rolloff 1: knee = (100 + 10 - 10) / 2 = 50.
    EXPECT_FLOAT_EQ(ds8_knee(10, 100, 1), 50);
    // Rolloff 2: (100 + 10 - 5) / 2.
    EXPECT_FLOAT_EQ(ds8_knee(10, 100, 2), 52.5f);
    // Rolloff 0.1 puts the knee below the minimum: (40 + 20 - 200) / 2.
    EXPECT_FLOAT_EQ(ds8_knee(20, 40, 0.1f), -70);

    struct row_t {
        float distance, min, max, knee, level;
    } rows[] = {
        {0, 10, 100, 50, 1},     // inside the minimum
        {10, 10, 100, 50, 1},    // at the minimum
        {50, 10, 100, 50, 1},    // at the knee: still full
        {75, 10, 100, 50, 0.5f}, // half way from the knee to the maximum
        {100, 10, 100, 50, 0},   // at the maximum
        {500, 10, 100, 50, 0},   // held at the maximum
        {10, 10, 100, 100, 0},   // the knee at the maximum: silent everywhere
        // Minimum beyond the knee: linear from the minimum to the maximum.
        {20, 20, 40, -70, 1},
        {30, 20, 40, -70, 0.5f},
        {40, 20, 40, -70, 0},
        {30, 40, 20, -70, 0}, // maximum below the minimum
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.distance << " in " << r.min << ".." << r.max << " knee " << r.knee);
        EXPECT_FLOAT_EQ(ds8_attenuation(r.distance, r.min, r.max, r.knee), r.level);
    }
}

TEST(Ds8FormulaTest, VolumeInHundredthsOfADecibel) {
    struct row_t {
        float volume;
        int32_t centibels;
    } rows[] = {
        {1.0f, 0},       {0.5f, -602},   {0.1f, -2000},   {0.01f, -4000}, {2.0f, 0},
        {1e-6f, -10000}, {0.0f, -10000}, {-1.0f, -10000}, {NAN, -10000},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.volume);
        EXPECT_EQ(ds8_volume_to_centibels(r.volume), r.centibels);
    }
}

TEST(Ds8FormulaTest, FrequencyIsClampedWithAWarning) {
    captured_messages_t messages;
    struct row_t {
        float factor;
        uint32_t frequency;
        const char* warning;
    } rows[] = {
        {1.0f, 44100, nullptr},
        {0.5f, 22050, nullptr},
        {10.0f, 100000, "[ds8] set_freqency - value above maximum (441000.0) (/a.ogg)"},
        // Far beyond any integer the frequency could be held in.
        {1e6f, 100000, "[ds8] set_freqency - value above maximum (44100000000.0) (/a.ogg)"},
        {0.002f, 100, "[ds8] set_freqency - value below minimum (88.2) (/a.ogg)"},
        {0.0f, 100, "[ds8] set_freqency - value below minimum (0.0) (/a.ogg)"},
        {NAN, 100, "[ds8] set_freqency - value below minimum (nan) (/a.ogg)"},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.factor);
        messages.lines.clear();
        EXPECT_EQ(ds8_frequency(r.factor, 44100, "/a.ogg"), r.frequency);
        if (r.warning)
            EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{r.warning});
        else
            EXPECT_TRUE(messages.lines.empty());
    }
}

} // namespace
} // namespace kelvo
