// Force feedback of the "di8" device over the fake library.
#include "input/di8_fake_backend.h"

namespace kelvo {
namespace {

// These tests drive the force-feedback calls of the device, directly and through the inp_
// functions above it, and then read what the fake library recorded for an effect: its id, its
// parameter sets and its starts. The fixture starts two controllers, one that takes effects and
// one that has to refuse them. An effect is addressed by joystick index and slot, and the slot
// that create_effect returns is what the later set, start, stop and release calls need. The
// controller list has to be changed before start_devices(), which builds the joystick records from
// it.
class di8_feedback_fixture : public di8_fixture {
  protected:
    void SetUp() override {
        di8_fixture::SetUp();
        backend.controllers.resize(2);
        backend.controllers[1].effects.clear(); // no force feedback
        start_devices();
    }
    // The cast holds because the effect pointers in the record come from the fake library here. A
    // released slot gives null, so look inside the result only for a filled slot.
    fake_di_effect_t* effect(uint32_t joystick, uint32_t slot) {
        return static_cast<fake_di_effect_t*>(
            device->joystick_record(joystick)->effects[slot].effect);
    }
};

TEST_F(di8_feedback_fixture, KindsCreateTheirEffectsInTheFirstFreeSlot) {
    struct row_t {
        uint32_t kind;
        plat_di_effect_id_t effect;
    };
    // Kinds 3 and 0 also end up as a constant effect, like kind 2. Nothing is released during the
    // loop, so the row number is the expected slot: kind 73 in row 4 lands in slot 4.
    const row_t rows[] = {{2, PLAT_DI_EFFECT_CONSTANT},  {4, PLAT_DI_EFFECT_RAMP},
                          {65, PLAT_DI_EFFECT_SQUARE},   {69, PLAT_DI_EFFECT_SAWTOOTH_DOWN},
                          {73, PLAT_DI_EFFECT_FRICTION}, {3, PLAT_DI_EFFECT_CONSTANT},
                          {0, PLAT_DI_EFFECT_CONSTANT}};
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].kind);
        EXPECT_EQ(device->create_effect(0, rows[i].kind), int32_t(i));
        EXPECT_EQ(effect(0, i)->id, rows[i].effect);
    }
    // Slots 0 and 2 to 6 stay in use, so the next effect has to take slot 1 and not slot 7.
    device->release_effect(0, 1);
    EXPECT_EQ(effect(0, 1), nullptr);
    EXPECT_EQ(device->create_effect(0, 66), 1);
    // Slot 64 is one past the last, and -1 is what a failed create_effect returns; both must be
    // ignored.
    device->release_effect(0, 64); // nothing
    device->release_effect(0, -1);

    EXPECT_EQ(device->create_effect(1, 2), -1) << "no force feedback";
    EXPECT_EQ(device->create_effect(2, 2), -1) << "no such joystick";
    EXPECT_EQ(inp_create_force_feedback(INP_TRIGGER_JOYSTICK + 1, 2), -1);
}

TEST_F(di8_feedback_fixture, TheSixtyFifthEffectIsRefused) {
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(device->create_effect(0, 2), i);
    EXPECT_EQ(device->create_effect(0, 2), -1);
    EXPECT_TRUE(
        messages.has("[di8] Can not create force-feedback effect - queue is full.", MSG_ERROR));
    // The refused call leaves no 65th effect behind in the library.
    EXPECT_EQ(joystick(0)->effects.size(), 64u);
}

TEST_F(di8_feedback_fixture, ParametersGoWhereTheKindTakesThem) {
    // The ten values differ, so a value sent in the wrong place shows up in a comparison below.
    const inp_feedback_params_t p = {{3, -4, 250000, 5000, 100, 200, 300, 400, 500, 600}};
    struct row_t {
        uint32_t kind;
        uint32_t size;
        std::vector<int32_t> block;
    };
    // Size is in bytes, four for a value: six condition values make 24. Ramp takes values 5 and 6
    // in that order, while the periodic and condition blocks take value 6 before value 5.
    const row_t rows[] = {
        {2, 4, {5000}},
        {4, 8, {200, 300}},
        {66, 16, {5000, 100, 300, 200}},          // magnitude, offset, phase, period
        {70, 24, {100, 300, 200, 400, 500, 600}}, // offset, +coef, -coef, +sat, -sat, band
        {3, 0, {}},                               // a constant force without a block
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.kind);
        const int32_t slot = device->create_effect(0, row.kind);
        ASSERT_TRUE(device->set_effect(0, slot, p));
        // The same set is sent twice because the first one for a new effect also carries envelope,
        // axes and trigger button, which the second leaves out.
        ASSERT_TRUE(device->set_effect(0, slot, p));
        const std::vector<fake_effect_set_t>& sets = effect(0, uint32_t(slot))->sets;
        ASSERT_EQ(sets.size(), 2u);
        // Kind 3 has no block, so its type-parameters flag must be missing as well.
        const uint32_t always = PLAT_DI_EP_DURATION | PLAT_DI_EP_GAIN | PLAT_DI_EP_DIRECTION |
                                (row.size ? PLAT_DI_EP_TYPE_PARAMS : 0);
        const uint32_t first = PLAT_DI_EP_ENVELOPE | PLAT_DI_EP_AXES | PLAT_DI_EP_TRIGGER_BUTTON;
        EXPECT_EQ(sets[0].parts, always | first);
        EXPECT_EQ(sets[1].parts, always);
        EXPECT_EQ(sets[0].type_size, row.size);
        EXPECT_EQ(sets[0].block, row.block);
        EXPECT_EQ(sets[0].duration_us, 250000u);
        EXPECT_EQ(sets[0].gain, 10000u);
        EXPECT_EQ(sets[0].axes, (std::vector<uint32_t>{PLAT_DI_JOY_X, PLAT_DI_JOY_X + 4}));
        EXPECT_EQ(sets[0].direction, (std::vector<int32_t>{3, -4}));
    }
    inp_feedback_params_t endless = p;
    // Value 2 is the duration; 0 means without end and must not be sent as a zero length.
    endless.values[2] = 0;
    const int32_t slot = device->create_effect(0, 2);
    ASSERT_TRUE(device->set_effect(0, slot, endless));
    EXPECT_EQ(effect(0, uint32_t(slot))->sets[0].duration_us, PLAT_DI_INFINITE);
}

TEST_F(di8_feedback_fixture, ARefusedParameterSetAnswersFalseAndIsStillRemembered) {
    const int32_t slot = device->create_effect(0, 2);
    const inp_feedback_params_t p = {{1, 0, 0, 9000, 0, 0, 0, 0, 0, 0}};
    // The fake now answers each parameter set with this error until the result is put back below.
    backend.effect_set_result = PLAT_DI_ERR_INVALID_PARAM;
    EXPECT_FALSE(inp_set_force_feedback(INP_TRIGGER_JOYSTICK, slot, p));
    EXPECT_TRUE(messages.has(
        "[di8] Can not set force-feedback effect parameters (error code: 0x80040101).", MSG_ERROR));
    const di_joystick_effect_t& kept = device->joystick_record(0)->effects[slot];
    EXPECT_EQ(kept.params.values[3], 9000);
    EXPECT_TRUE(kept.params_set);

    // The refused first set's axes are sent with the next one.
    backend.effect_set_result = PLAT_DI_OK;
    EXPECT_TRUE(inp_set_force_feedback(INP_TRIGGER_JOYSTICK, slot, p));
    // The fake records refused sets too, so the retry is number 1 and not number 0.
    EXPECT_TRUE(effect(0, uint32_t(slot))->sets[1].parts & PLAT_DI_EP_AXES);

    EXPECT_FALSE(device->set_effect(0, slot + 1, p)) << "an empty slot";
    EXPECT_FALSE(device->set_effect(0, 64, p));
    EXPECT_FALSE(device->set_effect(1, 0, p)) << "no force feedback";
}

TEST_F(di8_feedback_fixture, StartStopAndPlaying) {
    const int32_t slot = device->create_effect(0, 66);
    // A count of 0 reaches the library as "infinite". With count 3 and the last argument true, bit
    // 31 is added to the count: 3 becomes 0x80000003.
    EXPECT_TRUE(inp_start_force_feedback(INP_TRIGGER_JOYSTICK, slot, 0, false));
    EXPECT_TRUE(device->start_effect(0, slot, 3, true));
    EXPECT_EQ(effect(0, uint32_t(slot))->starts,
              (std::vector<uint32_t>{PLAT_DI_INFINITE, 3u | 1u << 31}));
    EXPECT_TRUE(device->effect_playing(0, slot));
    EXPECT_TRUE(device->stop_effect(0, slot));
    EXPECT_FALSE(device->effect_playing(0, slot));
    EXPECT_FALSE(device->start_effect(0, slot + 1, 1, false));
    EXPECT_FALSE(device->stop_effect(0, 64));
}

// Taking the joysticks again (focus back, or input lost) starts every effect once.
TEST_F(di8_feedback_fixture, AcquiringStartsEveryEffectOnceAndShutdownReleasesThem) {
    const int32_t a = device->create_effect(0, 2);
    const int32_t b = device->create_effect(0, 70);
    // The test never starts the effects itself, so the single start seen below comes from taking
    // the joystick again.
    inp_set_active(false);
    inp_set_active(true);
    EXPECT_EQ(effect(0, uint32_t(a))->starts, std::vector<uint32_t>{1});
    EXPECT_EQ(effect(0, uint32_t(b))->starts, std::vector<uint32_t>{1});
    // One failed read makes the next tick take the joystick again, which adds a second start.
    joystick(0)->lost_reads = 1;
    inp_tick();
    EXPECT_EQ(effect(0, uint32_t(a))->starts, (std::vector<uint32_t>{1, 1}));

    device->shutdown();
    EXPECT_TRUE(backend.devices.empty());
}

} // namespace
} // namespace kelvo
