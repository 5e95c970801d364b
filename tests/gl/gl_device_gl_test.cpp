// The GL device on the real system library (needs a display; the reference is Mesa under Xvfb):
// the probe, window contexts that clear and read back, closing and reopening them.
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "kernel/window/oswindow.h"
#include "render/front/gfx_front.h"
#include "support/gl_device_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// The device probed once for the program, with everything logged from the probe on.
struct gl_environment_t : gl_device_environment_t {
    // The capture has to exist before the base class sets up, or the lines logged there would be
    // lost; the first test looks them up afterwards.
    void SetUp() override {
        probe_messages = new captured_messages_t;
        gl_device_environment_t::SetUp();
    }
    // Undone in reverse order, so the capture is still in place while the base class tears down.
    // The pointer is nulled because it is static and outlives the object.
    void TearDown() override {
        gl_device_environment_t::TearDown();
        delete probe_messages;
        probe_messages = nullptr;
    }

    static inline captured_messages_t* probe_messages = nullptr;
};

// The variable exists only to run the registration during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may free
// it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new gl_environment_t);

TEST(GlDeviceGlTest, ProbeClassifiesMesaAsAnIcdAndOffersItsPaths) {
    ASSERT_TRUE(gl_environment_t::probe_result);
    gl_device_t& device = *gl_environment_t::device;
    EXPECT_TRUE(
        gl_environment_t::probe_messages->has("[gl] ICD OpenGL driver detected.", MSG_INFO));
    std::string offered;
    for (gfx_path_t path : device.paths)
        offered += std::string(gfx_path_name(path)) + " ";
    // Printed so that a run shows what the machine's implementation offers.
    printf("paths: %s\nmultisample mask: 0x%llx\n", offered.c_str(),
           static_cast<unsigned long long>(device.multisample_mask));
    // These five paths are the minimum; an implementation that offers more still passes.
    for (gfx_path_t path :
         {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_R2XX, GFX_PATH_ARB2, GFX_PATH_GL2X})
        EXPECT_TRUE(device.has_path(path)) << gfx_path_name(path);
    EXPECT_TRUE(device.has(GLCAP_MULTISAMPLE));
    // Bit n of the mask stands for n samples, so 4x is 1 << 4 = 0x10.
    EXPECT_TRUE(device.multisample_mask & (1u << 4)) << "no 4x multisampling";
    EXPECT_TRUE(gl_environment_t::probe_messages->has("[gl] Detected support for 4x anti-aliasing.",
                                                      MSG_INFO));
    // The reference draws on the CPU: the probe knows it from the renderer's name.
    EXPECT_TRUE(device.software_rasteriser);
    // The test context is gone again.
    EXPECT_EQ(device.api.wglGetCurrentContext(), nullptr);
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_PROBE), nullptr);
}

TEST(GlDeviceGlTest, DisplayModesReportBytesPerPixelTimesEight) {
    gl_device_t& device = *gl_environment_t::device;
    ASSERT_GT(device.get_mode_count(), 0u);
    r_display_mode_t mode{};
    ASSERT_TRUE(device.get_mode(0, mode));
    EXPECT_EQ(mode.bits_per_pixel % 8, 0u);
    EXPECT_GE(mode.bits_per_pixel, 24u);
    // Indices run from 0 to count - 1, so the count itself is the first index that must be
    // refused.
    EXPECT_FALSE(device.get_mode(device.get_mode_count(), mode));
}

class GlContextGlTest : public testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with a null
    // device. TearDown still runs and then finds no windows.
    void SetUp() override {
        ASSERT_TRUE(gl_environment_t::probe_result);
        device = gl_environment_t::device;
    }
    // Runs after a failed ASSERT in a test body too, so windows are not left open for the next
    // test.
    void TearDown() override {
        for (oswindow_t* window : windows)
            oswindow_destroy(window);
    }

    // Returns null when the window could not be created, which callers must check. Only real
    // windows are recorded, so TearDown never passes a null one on.
    oswindow_t* open_window() {
        oswindow_t* window = oswindow_create(OSWINDOW_RENDER_FRONT, "gl", WIDTH, HEIGHT, false);
        if (window) {
            oswindow_show(window);
            oswindow_pump_messages();
            windows.push_back(window);
        }
        return window;
    }

    // The two given fields mark which members of the request count. The sample mask carries a
    // single bit here: 1 for no multisampling, 1 << 4 for four samples.
    r_native_format_t choose(uint64_t sample_mask) {
        r_pixel_format_t request;
        request.given = R_PF_COLOR_BITS | R_PF_DEPTH_BITS;
        request.given_flags =
            R_PF_DRAW_TO_WINDOW | R_PF_DOUBLE_BUFFER | R_PF_PIXEL_TYPE | R_PF_SAMPLE_MASK;
        request.color_bits = 24;
        request.depth_bits = 16;
        request.draw_to_window = 1;
        request.double_buffer = 1;
        request.sample_mask = sample_mask;
        r_native_format_t format;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(device->pixelformat_choose(request, format));
        return format;
    }

    // Clears the context to the colour (exact in 8 bits) and reads the whole window back.
    void expect_clears_to(r_context_base_t* context, uint8_t r, uint8_t g, uint8_t b) {
        context->clear_color(vec4_t{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
        context->clear(true, true, false);
        std::vector<uint8_t> pixels(WIDTH * HEIGHT * 3, 0);
        // The rectangle is left, right, top, bottom with y counted upwards, so the whole window is
        // 0, 64, 48, 0.
        device->read_pixels(pixels.data(), rectangle_t<int>{0, int(WIDTH), int(HEIGHT), 0});
        uint32_t wrong = 0;
        // Mismatches are summed over all 64 x 48 = 3072 pixels, so a bad clear gives one failure
        // with a sample pixel instead of thousands.
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i)
            wrong += pixels[i * 3] != r || pixels[i * 3 + 1] != g || pixels[i * 3 + 2] != b;
        EXPECT_EQ(wrong, 0u) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                             << int(pixels[2]);
        // Presenting comes after the read-back, since a swap leaves the contents of the back
        // buffer undefined.
        device->present(context);
    }

    // A row is 64 x 3 = 192 bytes, a multiple of four, so GL's default pack alignment adds no
    // padding to the tightly sized buffer.
    static constexpr uint32_t WIDTH = 64;
    static constexpr uint32_t HEIGHT = 48;
    gl_device_t* device = nullptr;
    std::vector<oswindow_t*> windows;
};

TEST_F(GlContextGlTest, WindowContextClearsAndReadsBackTheExactColour) {
    oswindow_t* window = open_window();
    ASSERT_NE(window, nullptr);
    // Kept for both contexts below: under WGL a window's pixel format can be set only once.
    const r_native_format_t format = choose(1);
    r_context_base_t* context = device->context_create(window, format);
    ASSERT_NE(context, nullptr);
    // Creating the first context also makes it the main one and registers the device with the
    // front end; destroying it must undo both.
    EXPECT_EQ(device->main_context, context);
    EXPECT_EQ(gfx_get_device(), device);
    uint32_t width = 0;
    uint32_t height = 0;
    context->get_output_size(width, height);
    EXPECT_EQ(width, WIDTH);
    EXPECT_EQ(height, HEIGHT);
    expect_clears_to(context, 51, 102, 204);
    device->context_destroy(context);
    EXPECT_EQ(device->main_context, nullptr);
    EXPECT_EQ(gfx_get_device(), nullptr);
    EXPECT_EQ(device->contexts_first, nullptr);

    // The same window takes a new context on its pixel format.
    context = device->context_create(window, format);
    ASSERT_NE(context, nullptr);
    expect_clears_to(context, 255, 0, 17);
    device->context_destroy(context);
}

TEST_F(GlContextGlTest, MultisampledContextClearsToTheExactColour) {
    // Checked first, because a request for an unsupported sample count falls back to a format
    // without multisampling.
    ASSERT_TRUE(device->multisample_mask & (1u << 4));
    oswindow_t* window = open_window();
    ASSERT_NE(window, nullptr);
    r_context_base_t* context = device->context_create(window, choose(1u << 4));
    ASSERT_NE(context, nullptr);
    // The colour check alone would also pass on a plain context; the recorded mask shows that four
    // samples were really obtained.
    EXPECT_EQ(static_cast<gl_framebuffer_context_t*>(context)->sample_mask, 1u << 4);
    // A clear gives every sample of a pixel the same value, so resolving them cannot shift the
    // colour.
    expect_clears_to(context, 0, 255, 128);
    device->context_destroy(context);
}

} // namespace
} // namespace kelvo
