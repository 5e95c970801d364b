/*
 * Checks the renderer's front layer against fake drivers, devices and contexts, with no graphics
 * hardware involved. The fakes write each call they receive into one shared log, so a test
 * compares whole sequences: which device was called, with what values and in what order. Error and
 * info messages are captured and compared in the same way. Much of the front's state is global,
 * such as the current device, the driver table, the pending captures and the settings, so the
 * fixture starts and ends the front around each test, and tests put back the settings they change.
 */
#include "kernel/cvar/cvar.h"
#include "kernel/image/image.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/front/gfx_front.h"
#include "render/front/render_local.h"
#include "render/render_fake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace render_fake;
using strings = std::vector<std::string>;

class GfxFrontTest : public testing::Test {
  protected:
    void SetUp() override { gfx_init(); }
    // Switching to no device comes first, because that destroys the device's buffers through the
    // device; gfx_done then ends a front that has no device left.
    void TearDown() override {
        gfx_set_device(nullptr);
        gfx_front().hw_reload = false; // no resource manager here to drop copies
        gfx_done();
    }

    // Declared before the devices that point to it, so it is destroyed after them and can still
    // record their last calls.
    call_log_t log;
    captured_messages_t messages;
    // Members, so that TearDown switches away from them while they still exist.
    fake_device_t device{"dev", &log};
    fake_device_t second{"second", &log};
};

TEST_F(GfxFrontTest, DriverTableHoldsFourDrivers) {
    // One driver more than the table holds, to reach the overflow.
    fake_driver_t drivers[5] = {{"gl", &log}, {"dx9", &log}, {"c", &log}, {"d", &log}, {"e", &log}};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(gfx_register_driver(&drivers[i]));
    EXPECT_FALSE(gfx_register_driver(&drivers[4]));
    EXPECT_EQ(gfx_driver_count(), 4u);
    EXPECT_EQ(gfx_get_driver(3), &drivers[3]);
    // The valid indices are 0 to 3. Index 4 gives null and the second of the two messages below.
    EXPECT_EQ(gfx_get_driver(4), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gfx] Driver table overflow.", "[gfx] Driver not in driver table."}));
}

TEST_F(GfxFrontTest, LookupsCompareNamesExactly) {
    fake_driver_t gl("gl", &log), unnamed("", &log);
    unnamed.name = nullptr;
    gl.device_names = {"Default", "Second"};
    // The devices are made from the list of names, so the list has to be filled first; device(1)
    // is then "Second".
    gl.create_devices();
    gfx_register_driver(&unnamed);
    gfx_register_driver(&gl);

    EXPECT_EQ(gfx_find_driver("gl"), &gl);
    EXPECT_EQ(gfx_find_driver(""), &unnamed); // a driver without a name compares as ""
    EXPECT_EQ(gfx_find_driver("GL"), nullptr);
    EXPECT_EQ(gfx_find_device(&gl, "Second"), gl.device(1));
    EXPECT_EQ(gfx_find_device(&gl, "default"), nullptr);
    EXPECT_EQ(gfx_find_device(nullptr, "Default"), nullptr);
    // Each failed lookup leaves one message, in the order of the calls. The lookup of the empty
    // name succeeded and so adds none.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gfx] Driver (GL) not in driver table.",
                       "[gfx] Unrecognized device (default) in driver (gl).",
                       "[gfx] device enum: NULL driver provided!"}));
}

TEST_F(GfxFrontTest, DeviceSwitchRecreatesDeviceBuffersOnTheNewDeviceOnly) {
    fake_device_t& first = device;
    // Memory of the system needs no device, so this buffer has its storage at once, while the
    // other two wait for a device.
    gfx_buffer_t* system = gfx_buffer_create(16, GFX_BUFFER_SYSTEM_MEMORY);
    gfx_buffer_t* vertices = gfx_buffer_create(32, GFX_BUFFER_VERTEX);
    gfx_buffer_t* indices = gfx_buffer_create(48, GFX_BUFFER_INDEX | GFX_BUFFER_DYNAMIC);
    r_buffer_base_t* system_storage = system->storage;
    ASSERT_NE(system_storage, nullptr);
    EXPECT_EQ(vertices->storage, nullptr); // no device yet: no storage
    EXPECT_TRUE(log.calls.empty());

    // The call returns the device that was current before, here none.
    EXPECT_EQ(gfx_set_device(&first), nullptr);
    // The user-memory record (size 0) was made first by gfx_init.
    EXPECT_EQ(log.calls,
              (strings{"buffer_create dev 0", "buffer_create dev 32", "buffer_create dev 48"}));
    log.clear();
    EXPECT_EQ(gfx_set_device(&second), &first);
    // Every buffer is destroyed on the old device before any is created on the new one, both in
    // order of creation. The 16-byte system buffer appears in neither list.
    EXPECT_EQ(log.calls, (strings{"buffer_destroy dev 0", "buffer_destroy dev 32",
                                  "buffer_destroy dev 48", "buffer_create second 0",
                                  "buffer_create second 32", "buffer_create second 48"}));
    EXPECT_EQ(static_cast<fake_storage_t*>(vertices->storage)->device, "second");
    // The very same storage object is still there, so its contents survive a change of device.
    EXPECT_EQ(system->storage, system_storage);

    log.clear();
    // Destroying a buffer goes to the device that now holds its storage, and a null buffer is
    // ignored.
    gfx_buffer_destroy(indices);
    gfx_buffer_destroy(nullptr);
    EXPECT_EQ(log.calls, strings{"buffer_destroy second 48"});
    gfx_buffer_destroy(vertices);
    gfx_buffer_destroy(system);
    EXPECT_EQ(gfx_set_device(nullptr), &second);
}

TEST_F(GfxFrontTest, SystemMemoryStorageIsAZeroFilledBlock) {
    gfx_buffer_t* buffer = gfx_buffer_create(8, GFX_BUFFER_SYSTEM_MEMORY | GFX_BUFFER_VERTEX);
    ASSERT_NE(buffer->storage, nullptr);
    // A new buffer starts with no references, unlike the front's own user-memory buffer below,
    // which starts with one.
    EXPECT_EQ(buffer->references, 0);
    auto* bytes = static_cast<uint8_t*>(buffer->storage->open());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), std::string(8, '\0'));
    // The bytes are read through the pointer from open, so this also shows that fill writes into
    // the same block. The text has exactly the 8 characters of the buffer.
    buffer->storage->fill("abcdefgh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "abcdefgh");
    gfx_buffer_destroy(buffer);

    gfx_buffer_t* user = gfx_get_user_buffer();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->flags, uint32_t(GFX_BUFFER_USER_MEMORY));
    EXPECT_EQ(user->references, 1);
}

TEST_F(GfxFrontTest, RefillCallsTheRecordsCallbackOnce) {
    // Static, because a lambda without captures can still reach it; set to zero again so that a
    // repeated run starts afresh.
    static int refills = 0;
    refills = 0;
    gfx_set_device(&device);
    gfx_buffer_t* buffer = gfx_buffer_create(4, GFX_BUFFER_VERTEX);
    buffer->storage->refill(); // no callback: nothing
    // Adding the size checks two things at once: 4 means one call with the right record, and a
    // second call would give 8.
    buffer->refill_callback = [](gfx_buffer_t* b) { refills += b->size; };
    buffer->storage->refill();
    EXPECT_EQ(refills, 4);
    gfx_buffer_destroy(buffer);
}

// Capture callbacks are plain functions and cannot reach the fixture, so they leave their results
// in these globals, which each test clears before use.
std::vector<std::string> capture_calls;
const uint8_t* capture_pixels[2] = {};

void capture_a(const hbmp_t& image) {
    capture_calls.push_back("a " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " " + std::to_string(image.format));
    capture_pixels[0] = image.mip0;
}
// Bytes 0 and 5 show where the pixels come from: the fake device counts up from its seed, so seed
// 10 gives "10,15".
void capture_b(const hbmp_t& image) {
    capture_calls.push_back("b " + std::to_string(image.mip0[0]) + "," +
                            std::to_string(image.mip0[5]));
    capture_pixels[1] = image.mip0;
}

TEST_F(GfxFrontTest, TwoCapturesAreServedNewestFirstFromOneReadBack) {
    capture_calls.clear();
    fake_context_t context(&device, &log);
    context.output_width = 4;
    context.output_height = 2;
    device.pixel_seed = 10;

    gfx_process_captures(&context); // nothing pending: nothing read
    EXPECT_TRUE(log.calls.empty());

    EXPECT_TRUE(gfx_request_capture(&capture_a));
    EXPECT_TRUE(gfx_request_capture(&capture_b));
    gfx_process_captures(&context);
    // One read-back of the whole 4 by 2 output serves both requests.
    EXPECT_EQ(log.calls, (strings{"get_output_size", "read_pixels dev 0,4,2,0"}));
    EXPECT_EQ(capture_calls, (strings{"b 10,15", "a 4x2 1"}));
    // Both callbacks were shown the same memory, not a copy each; only the addresses are compared
    // here, after the callbacks have returned.
    EXPECT_EQ(capture_pixels[0], capture_pixels[1]);
    EXPECT_EQ(gfx_pending_captures(), 0u);

    log.clear();
    gfx_process_captures(&context); // one-shot: served once
    EXPECT_TRUE(log.calls.empty());
}

// A capture asked for by a capture callback is for the next frame.
void capture_again(const hbmp_t& image) {
    capture_calls.push_back("again " + std::to_string(image.mip0[0]));
    gfx_request_capture(&capture_b);
}

TEST_F(GfxFrontTest, ACaptureAskedInsideACallbackIsServedAtTheNextFrame) {
    capture_calls.clear();
    fake_context_t context(&device, &log);
    context.output_width = 4;
    context.output_height = 2;
    device.pixel_seed = 10;
    EXPECT_TRUE(gfx_request_capture(&capture_again));
    // The request made inside the callback must wait. If it were served in the same pass, "b
    // 10,15" would already be in the list.
    gfx_process_captures(&context);
    EXPECT_EQ(capture_calls, strings{"again 10"});
    EXPECT_EQ(gfx_pending_captures(), 1u);

    // A new seed makes the second frame's pixels differ, so "b 20,25" shows a fresh read-back and
    // not the old image.
    device.pixel_seed = 20;
    gfx_process_captures(&context);
    EXPECT_EQ(capture_calls, (strings{"again 10", "b 20,25"}));
    EXPECT_EQ(gfx_pending_captures(), 0u);
}

TEST_F(GfxFrontTest, AFifthCaptureIsRefused) {
    // The same callback may be requested more than once, and each request takes a place of its
    // own.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(gfx_request_capture(&capture_a));
    EXPECT_FALSE(gfx_request_capture(&capture_b));
    EXPECT_EQ(gfx_pending_captures(), 4u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gfx] Capture request refused: 4 captures are pending already."});
    capture_calls.clear();
    fake_context_t context(&device, &log);
    gfx_process_captures(&context);
    // The refused request leaves the four before it untouched.
    EXPECT_EQ(capture_calls.size(), 4u);
}

TEST_F(GfxFrontTest, SettingsAreClampedAndNeedACurrentDevice) {
    cvar_t* detail = cvar_find("r_texture_detail");
    cvar_t* anisotropy = cvar_find("r_anisotropy_factor");
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(anisotropy, nullptr);
    EXPECT_STREQ(cvar_find("r_vsync")->get_string(), "1");
    EXPECT_TRUE(detail->archive && anisotropy->archive);

    // Both values are valid, so the zeros that follow come only from the lack of a current device.
    detail->set("2");
    anisotropy->set("0.5");
    EXPECT_EQ(gfx_get_texture_detail(), 0); // no current device
    EXPECT_EQ(gfx_get_anisotropy_factor(), 0.0f);

    gfx_set_device(&device);
    // Each text is given to both settings. Detail is a whole number from 0 to 2 and drops the
    // fraction, so "1.7" gives 1; anisotropy runs from 0 to 1, so "1.7" gives 1.0 and "0.3" stays.
    // "nan" becomes 0 for both.
    const struct {
        const char* text;
        int32_t detail;
        float anisotropy;
    } cases[] = {{"-1", 0, 0.0f},  {"5", 2, 1.0f},   {"1", 1, 1.0f},
                 {"1.7", 1, 1.0f}, {"0.3", 0, 0.3f}, {"nan", 0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        detail->set(c.text);
        anisotropy->set(c.text);
        EXPECT_EQ(gfx_get_texture_detail(), c.detail);
        EXPECT_FLOAT_EQ(gfx_get_anisotropy_factor(), c.anisotropy);
    }
    EXPECT_FALSE(gfx_get_quirks());
    // Any number other than zero turns this on, not just 1.
    cvar_find("r_quirks")->set("3");
    EXPECT_TRUE(gfx_get_quirks());
    cvar_find("r_quirks")->set("0");
    detail->set("0");
    anisotropy->set("0.25");
}

// A software rasteriser starts without multisampling and anisotropy; a setting the player gave
// (set, or copied in by "-lenv" away from its default) stays, and a hardware device changes
// nothing.
TEST_F(GfxFrontTest, SoftwareRasteriserDefaultsKeepGivenSettings) {
    // This setting is made by the test itself. It is a local object, so it is unregistered at the
    // end, before it goes out of scope.
    cvar_t msaa("r_msaa", "4", CVAR_INT, CVAR_ARCHIVE);
    cvar_register(&msaa, false);
    cvar_t* anisotropy = cvar_find("r_anisotropy_factor");
    ASSERT_NE(anisotropy, nullptr);
    // Writes the fields directly and not through set, so that each row can choose for itself
    // whether the value counts as given by the player.
    const auto fresh = [](cvar_t& cvar, const char* value, bool set) {
        strcpy(cvar.value, value);
        cvar.modified = set;
    };
    // In the last row the anisotropy is not marked as set, but 0.5 differs from its default of
    // 0.25, so it counts as given and stays, while r_msaa at its default goes to 0.
    const struct {
        bool software;
        const char* msaa;
        bool msaa_set;
        const char* anisotropy;
        bool changed;
        const char* msaa_after;
        const char* anisotropy_after;
        const char* log;
    } cases[] = {
        {false, "4", false, "0.25", false, "4", "0.25", nullptr},
        {true, "4", false, "0.25", true, "0", "0",
         "settings chosen for it: r_msaa 0, r_anisotropy_factor 0; given settings kept: none"},
        {true, "4", true, "0.25", true, "4", "0",
         "settings chosen for it: r_anisotropy_factor 0; given settings kept: r_msaa 4"},
        {true, "4", false, "0.5", true, "0", "0.5",
         "settings chosen for it: r_msaa 0; given settings kept: r_anisotropy_factor 0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log ? c.log : "hardware");
        fresh(msaa, c.msaa, c.msaa_set);
        fresh(*anisotropy, c.anisotropy, false);
        device.software_rasteriser = c.software;
        // Messages of the row before are removed, since the whole list is compared below.
        messages.lines.clear();
        EXPECT_EQ(gfx_apply_device_defaults(device), c.changed);
        EXPECT_STREQ(msaa.get_string(), c.msaa_after);
        EXPECT_STREQ(anisotropy->get_string(), c.anisotropy_after);
        const std::vector<std::string> infos = messages.texts(MSG_INFO);
        const std::vector<std::string> expected =
            c.log ? std::vector<std::string>{std::string("[gfx] Software rasteriser: ") + c.log}
                  : std::vector<std::string>{};
        EXPECT_EQ(infos, expected);
        // Chosen once, they count as set: a second window keeps them.
        if (c.changed) {
            // The values are now 0 and marked as set, so the second call finds nothing to choose
            // and answers false.
            EXPECT_FALSE(gfx_apply_device_defaults(device));
        }
    }
    cvar_unregister(&msaa);
    fresh(*anisotropy, "0.25", false);
}

TEST_F(GfxFrontTest, DesktopModeDefaultsWithoutADisplay) {
    // With a display the answer depends on the machine, so the fixed defaults can be checked only
    // without one.
    if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display answers with its own mode";
    const r_display_mode_t& mode = gfx_get_desktop_mode();
    EXPECT_EQ(mode.width, 1600u);
    EXPECT_EQ(mode.height, 1200u);
    EXPECT_EQ(mode.bits_per_pixel, 32u);
    EXPECT_EQ(mode.refresh_hz, 75u);
}

TEST_F(GfxFrontTest, StatisticsResetKeepsTheDriversRunningCounters) {
    fake_context_t context(&device, &log);
    // Each counter holds its index plus one, so a kept value shows its own place: 6, 8, 10 and 11
    // are the counters 5, 7, 9 and 10.
    for (uint32_t i = 0; i < R_STAT_COUNT; ++i)
        context.stats[i] = i + 1;
    gfx_reset_statistics(&context);
    const uint32_t expected[R_STAT_COUNT] = {0, 0, 0, 0, 0, 6, 0, 8, 0, 10, 11};
    for (uint32_t i = 0; i < R_STAT_COUNT; ++i)
        EXPECT_EQ(context.stats[i], expected[i]) << i;
}

TEST_F(GfxFrontTest, FrontFunctionsForwardToTheDeviceAndItsContexts) {
    r_native_format_t format = {7, 0};
    r_context_base_t* context = gfx_context_create(&device, nullptr, format);
    // Loading needs a current device and a context made current on it. This call and the next lack
    // one or both, and the log below shows a single hw_load.
    gfx_hw_load(nullptr); // no current device: nothing
    gfx_set_device(&device);
    gfx_hw_load(nullptr); // no current context yet: nothing
    context->make_current();
    gfx_begin_scene(&device);
    gfx_hw_load(nullptr);
    gfx_hw_free(nullptr);
    gfx_end_scene(&device);
    gfx_present(context);
    gfx_release_all_render_items();
    // The context goes before the device is switched away, so its closing calls come ahead of the
    // destruction of the user-memory buffer.
    gfx_context_destroy(context);
    gfx_set_device(nullptr);
    // gfx_release_all_render_items leaves no entry here, and the buffer of size 0 is the front's
    // own user-memory record.
    EXPECT_EQ(log.calls, (strings{"context_create dev 7", "open_context", "init_state",
                                  "buffer_create dev 0", "begin_scene dev", "hw_load null",
                                  "hw_free null", "end_scene dev", "present dev",
                                  "context_destroy dev", "close_context", "buffer_destroy dev 0"}));
}

} // namespace
} // namespace kelvo
