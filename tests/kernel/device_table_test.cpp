/*
 * Tests the table of hardware devices: registration with detection, updates, removal, the size
 * limit, and the shutdown and creation of render devices. The test device writes its update and
 * shutdown calls into log_of_calls, so a test can tell which devices the table functions reached
 * and in what order. The table is shared between tests, so teardown empties it.
 */
#include "kernel/module/hw_device.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::vector<std::string> log_of_calls;

struct test_device_t : hw_device_t {
    explicit test_device_t(const char* device_name = "dev", bool present = true,
                           uint32_t device_kind = HW_DEVICE_KIND_SOUND)
        : found(present) {
        // name and kind are members of the base class, so they are assigned here and cannot stand
        // in the initialiser list.
        name = device_name;
        kind = device_kind;
    }
    bool detect() override { return found; }
    void update() override { log_of_calls.push_back(std::string("update ") + name); }
    void shutdown() override {
        log_of_calls.push_back(std::string("shutdown ") + name);
        // Passes the call on, so that logging adds to the base shutdown and does not replace it.
        hw_device_t::shutdown();
    }
    bool found;
};

class DeviceTableTest : public testing::Test {
  protected:
    void SetUp() override { log_of_calls.clear(); }
    void TearDown() override {
        // Taking entry 0 until the count is 0 works in spite of the last device moving into the
        // freed place.
        while (hw_device_count())
            hw_device_unregister(hw_device_get(0));
    }
    captured_messages_t messages;
};

TEST_F(DeviceTableTest, AnUndetectedDeviceIsRegisteredAllTheSame) {
    test_device_t present("ds8", true), absent("di8", false);
    EXPECT_EQ(absent.state, uint32_t(HW_DEVICE_SHUT_DOWN));
    EXPECT_TRUE(hw_device_register(&present));
    EXPECT_TRUE(hw_device_register(&absent));
    // Detection only fills the detected flag and, on failure, adds a warning; it does not decide
    // whether the device is registered.
    EXPECT_EQ(present.detected, 1);
    EXPECT_EQ(absent.detected, 0);
    EXPECT_EQ(hw_device_count(), 2u);
    EXPECT_EQ(hw_device_get(1), &absent);
    // An index equal to the count gives null, which marks the end of the table.
    EXPECT_EQ(hw_device_get(2), nullptr);
    EXPECT_EQ(messages.texts(MSG_WARNING),
              std::vector<std::string>{"[hw] device di8 not detected..."});
}

TEST_F(DeviceTableTest, OnlyActiveDevicesAreUpdated) {
    test_device_t a("a"), b("b"), c("c");
    for (test_device_t* device : {&a, &b, &c})
        hw_device_register(device);
    a.resume();
    b.resume();
    // b ends up suspended while c was never resumed: two different states, and both must keep the
    // update away.
    b.suspend();
    hw_devices_update();
    EXPECT_EQ(log_of_calls, std::vector<std::string>{"update a"}); // c is still shut down
    log_of_calls.clear();
    b.resume();
    hw_devices_update();
    EXPECT_EQ(log_of_calls, (std::vector<std::string>{"update a", "update b"}));
}

TEST_F(DeviceTableTest, UnregisteringMovesTheLastDeviceIntoThePlace) {
    test_device_t a("a"), b("b"), c("c"), stranger("x");
    for (test_device_t* device : {&a, &b, &c})
        hw_device_register(device);
    // c moves from place 2 to place 0, so an index is valid only until the next removal and the
    // order of registration is lost.
    hw_device_unregister(&a);
    ASSERT_EQ(hw_device_count(), 2u);
    EXPECT_EQ(hw_device_get(0), &c);
    EXPECT_EQ(hw_device_get(1), &b);
    // A device that is not in the table is ignored, and the count stays at 2.
    hw_device_unregister(&stranger);
    EXPECT_EQ(hw_device_count(), 2u);
}

// The table holds 32 devices; a further registration must not write past it.
TEST_F(DeviceTableTest, AFullTableRefusesTheDevice) {
    // One device more than fits; the last element is the one to be refused.
    std::vector<test_device_t> devices(HW_DEVICE_TABLE_SIZE + 1);
    for (uint32_t i = 0; i < HW_DEVICE_TABLE_SIZE; ++i)
        ASSERT_TRUE(hw_device_register(&devices[i]));
    EXPECT_FALSE(hw_device_register(&devices.back()));
    EXPECT_EQ(hw_device_count(), HW_DEVICE_TABLE_SIZE);
    // The last place still holds the 32nd device, so the refused one did not overwrite it.
    EXPECT_EQ(hw_device_get(HW_DEVICE_TABLE_SIZE - 1), &devices[HW_DEVICE_TABLE_SIZE - 1]);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "[hw] device dev not registered: the device table is full (32 devices)."});
}

TEST_F(DeviceTableTest, RenderShutdownAndInitFailure) {
    test_device_t running("r1", true, HW_DEVICE_KIND_RENDER),
        down("r2", true, HW_DEVICE_KIND_RENDER), sound("s", true, HW_DEVICE_KIND_SOUND);
    for (test_device_t* device : {&running, &down, &sound}) {
        hw_device_register(device);
        device->resume();
    }
    // Set directly, without calling shutdown, so the log stays empty. r2 is then skipped as
    // already down and s because of its kind, which leaves r1 alone.
    down.state = HW_DEVICE_SHUT_DOWN;
    hw_shutdown_render_devices();
    EXPECT_EQ(log_of_calls, std::vector<std::string>{"shutdown r1"});
    EXPECT_EQ(running.state, uint32_t(HW_DEVICE_SHUT_DOWN));

    EXPECT_FALSE(hw_device_create_init(&running)); // the base init refuses
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[gfx] failed to create & init device"});
}

} // namespace
} // namespace kelvo
