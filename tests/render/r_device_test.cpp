/*
 * Checks the parts of the render layer that need no real driver: path names, a device's starting
 * state and path list, a driver's device list, the gamma ramp and the drawable. The tests build
 * their own fakes, whose log records the calls that reach a driver, and capture messages where the
 * wording or number of reports matters. Passing a null log gives a silent fake. Devices, driver
 * and context refer to each other by plain pointers, so their lifetimes within a test matter.
 */
#include "kernel/sys_messages.h"
#include "render/render_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace render_fake;
using strings = std::vector<std::string>;

TEST(RenderPathTest, NamesAndTextureEnables) {
    struct path_case_t {
        uint32_t path;
        const char* name;
        bool texture_enables;
    };
    // The ends of the table, 0 and 23, lie outside the named paths: such numbers get a placeholder
    // name and count as using texture enables.
    const path_case_t cases[] = {
        {0, "<unknown path>", true},  {1, "GL1X", true},
        {2, "GL2X", false},           {3, "ARB1", true},
        {4, "ARB2 (fvp)", false},     {6, "NV1X", true},
        {12, "NV4X", false},          {13, "R2XX (fvp)", true},
        {14, "R2XX", true},           {15, "R3XX (fvp)", true},
        {16, "R3XX", false},          {17, "R4XX (fvp)", true},
        {18, "R4XX", false},          {19, "D3D8.X (FFP)", true},
        {20, "SM1X", false},          {22, "SM3X", false},
        {23, "<unknown path>", true},
    };
    for (const path_case_t& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(gfx_path_name(c.path), c.name);
        EXPECT_EQ(gfx_path_uses_texture_enables(c.path), c.texture_enables);
    }
}

TEST(RenderDeviceTest, StartsShutDownAsARenderDevice) {
    fake_device_t device("dev", nullptr);
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SHUT_DOWN));
    EXPECT_EQ(device.kind, uint32_t(HW_DEVICE_KIND_RENDER));
    EXPECT_EQ(device.detected, 0);
    EXPECT_EQ(device.multisample_mask, 0u);
    EXPECT_EQ(device.anisotropy_min, 1.0f);
    EXPECT_EQ(device.anisotropy_max, 1.0f);
    EXPECT_STREQ(device.get_description(), "n/a");
}

TEST(RenderDeviceTest, SuspendShutsTheModeDown) {
    call_log_t log;
    fake_device_t device("dev", &log);
    // The device starts shut down, yet suspend still calls the mode shutdown: it does not look at
    // the state first.
    device.suspend();
    EXPECT_EQ(device.state, uint32_t(HW_DEVICE_SUSPENDED));
    EXPECT_EQ(log.calls, strings{"mode_shutdown dev"});
}

TEST(RenderDeviceTest, PathListHoldsTwentyThreeYetEveryAddIsLogged) {
    captured_messages_t messages;
    fake_device_t device("dev", nullptr);
    // i % 22 + 1 runs through paths 1 to 22, then gives 1 and 2 again. The list does not filter
    // duplicates, so the second 1 takes the last of the 23 places and the second 2 is dropped.
    // Both are still logged, which makes 24 messages, two of them for GL1X.
    for (uint32_t i = 0; i < 24; ++i)
        device.add_path(gfx_path_t(i % 22 + 1));
    EXPECT_EQ(device.paths.count(), 23u);
    EXPECT_EQ(messages.count("Rendering path available: GL1X", MSG_INFO), 2u);
    EXPECT_EQ(messages.texts(MSG_INFO).size(), 24u);
    EXPECT_TRUE(device.has_path(GFX_PATH_SM3X));
    EXPECT_FALSE(device.has_path(GFX_PATH_NONE));
}

TEST(RenderDriverTest, AFifthDeviceIsRefused) {
    captured_messages_t messages;
    fake_driver_t driver("fake", nullptr);
    fake_device_t devices[5] = {
        {"d0", nullptr}, {"d1", nullptr}, {"d2", nullptr}, {"d3", nullptr}, {"d4", nullptr}};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(driver.add_device(&devices[i]));
    // Four devices are the limit. The refused one keeps a null driver, so nothing ties it to a
    // list it is not in.
    EXPECT_FALSE(driver.add_device(&devices[4]));
    EXPECT_EQ(driver.device_count(), 4u);
    EXPECT_EQ(devices[3].driver, &driver);
    EXPECT_EQ(devices[4].driver, nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gfx] Driver (fake) device list overflow: device (d4) refused."});
    // The kernel's queries see the same list; past its end they answer null.
    EXPECT_EQ(gfx_driver_device_count(&driver), 4u);
    EXPECT_EQ(gfx_driver_device_get(&driver, 3), &devices[3]);
    EXPECT_EQ(gfx_driver_device_get(&driver, 4), nullptr);
    // The array is declared after the driver and so destroyed before it; with a count of zero the
    // driver's destructor finds no device to touch.
    driver.count = 0; // the devices are the test's
}

TEST(RenderDriverTest, CreateDevicesKeepsOnlyProbedDevices) {
    call_log_t log;
    fake_driver_t driver("fake", &log);
    driver.device_names = {"a", "b", "c"};
    driver.probe_answers = {true, false, true};
    driver.create_devices();
    EXPECT_EQ(log.calls, (strings{"create_devices fake", "probe a", "probe b", "probe c"}));
    ASSERT_EQ(driver.device_count(), 2u);
    // All three names are probed, but b fails and leaves no gap: c moves up to index 1.
    EXPECT_STREQ(driver.device(1)->get_name(), "c");
    EXPECT_STREQ(driver.name, "fake");
    EXPECT_STREQ(driver.get_name(), "Fake");
}

// Entry i is (i / 255) to the power 1 / gamma, times 65535, with the fraction cut off and not
// rounded. Gamma 1 gives 65535 / 255 = 257 for entry 1; the last entry is full scale for gamma 1
// and 2 alike.
TEST(GammaRampTest, FollowsThePowerRule) {
    uint16_t ramp[256];
    ASSERT_TRUE(gfx_gamma_ramp(1.0f, ramp));
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], 257);
    EXPECT_EQ(ramp[255], 65535);
    ASSERT_TRUE(gfx_gamma_ramp(2.0f, ramp));
    // sqrt (64 / 255) x 65535 = 32831.7...
    EXPECT_EQ(ramp[64], 32831);
    EXPECT_EQ(ramp[255], 65535);
    ASSERT_TRUE(gfx_gamma_ramp(0.5f, ramp));
    // (128 / 255)^2 x 65535 = 16512.5...
    EXPECT_EQ(ramp[128], 16512);
}

TEST(GammaRampTest, GammaThatIsNoPositiveNumberIsIgnored) {
    const float bad[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    call_log_t log;
    fake_device_t device("dev", &log);
    for (float gamma : bad) {
        SCOPED_TRACE(gamma);
        // A fresh capture for each value keeps the warning count at one; it is read before
        // set_gamma, which may report as well.
        captured_messages_t messages;
        uint16_t ramp[256];
        // The 7 is a marker: a refused gamma must leave the caller's ramp as it was, not half
        // filled.
        for (uint16_t& v : ramp)
            v = 7;
        EXPECT_FALSE(gfx_gamma_ramp(gamma, ramp));
        EXPECT_EQ(ramp[0], 7);
        EXPECT_EQ(ramp[255], 7);
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
        device.set_gamma(gamma);
    }
    // set_gamma must stop at the same values, so no ramp reached the device in the whole loop.
    EXPECT_EQ(device.ramps_loaded, 0);
}

TEST(DrawableTest, PlainDrawableForwardsToItsContext) {
    call_log_t log;
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    captured_messages_t messages;
    c_item_t texture(nullptr);
    texture.references = 1; // the test's own, so that the drawable's is never the last
    {
        // The inner scope ends the drawable's life early, so that its release of the texture and
        // its closing message can be checked. It holds one reference of its own, taking the count
        // from 1 to 2 and back.
        fake_drawable_t drawable(&texture, &context);
        EXPECT_EQ(texture.references, 2u);
        drawable.activate(GFX_PATH_ARB2);
        drawable.surface_begin_update(R_SURFACE_CUBE_POS_Y);
        drawable.surface_end_update();
        drawable.deactivate();
    }
    EXPECT_EQ(texture.references, 1u);
    // Activation sets the path, 5 for ARB2, and deactivation resets the state; the surface calls
    // in between pass on the texture and the face, whose number here also happens to be 5.
    EXPECT_EQ(log.calls, (strings{"set_path 5", "begin_surface_target anonymous 5",
                                  "end_surface_target anonymous", "reset_state"}));
    EXPECT_EQ(messages.texts(MSG_INFO), (strings{"[gfx] Created drawable (anonymous)",
                                                 "[gfx] Destroying drawable (anonymous)"}));
}

} // namespace
} // namespace kelvo
