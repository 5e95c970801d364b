// The GL device on a recording GL table: the probe on a window host without a display, driver
// classification, display modes and gamma, pixel-format choice, read-back, copy-drawable
// sizing and the destroy guards.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_fake_answers.h"
#include "gl/module/gl_device.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "kernel/window_fake_host.h"
#include "render/front/gfx_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// Only the two generic flags matter. Neither set means ICD, both mean MCD, accelerated alone means
// emulated, and the generic format alone means the software renderer, the one kind that is
// refused.
TEST(GlClassifyTest, GenericFlagsDecideWhetherTheDriverIsUsable) {
    struct kind_case_t {
        uint32_t flags;
        gl_driver_kind_t kind;
        bool usable;
        const char* text;
        uint32_t level;
    };
    const kind_case_t cases[] = {
        {PLAT_PFD_SUPPORT_OPENGL, GL_DRIVER_ICD, true, "[gl] ICD OpenGL driver detected.",
         MSG_INFO},
        {PLAT_PFD_GENERIC_FORMAT | PLAT_PFD_GENERIC_ACCELERATED, GL_DRIVER_MCD, true,
         "[gl] MCD OpenGL driver detected, expect slower operation and rendering errors.",
         MSG_WARNING},
        {PLAT_PFD_GENERIC_ACCELERATED, GL_DRIVER_EMULATED, true,
         "[gl] Emulated OpenGL driver detected, expect slower operation and rendering errors.",
         MSG_WARNING},
        {PLAT_PFD_GENERIC_FORMAT, GL_DRIVER_SOFTWARE, false,
         "[gl] Software OpenGL driver detected, refusing to run the game in OpenGL.", MSG_ERROR},
    };
    for (const kind_case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each row, so a line logged for an earlier row cannot satisfy this one.
        captured_messages_t messages;
        gl_driver_kind_t kind = GL_DRIVER_ICD;
        EXPECT_EQ(gl_classify_driver(c.flags, &kind), c.usable);
        EXPECT_EQ(kind, c.kind);
        EXPECT_TRUE(messages.has(c.text, c.level));
    }
}

// Both sides are halved together while either is larger than the window, which keeps the
// proportions until a side reaches 1.
TEST(GlCopySizeTest, HalvesBothSidesUntilTheTextureFitsTheWindow) {
    struct size_case_t {
        uint32_t width, height, fitted_width, fitted_height;
    };
    // 4 x 2048 goes to 2 x 1024 and then 1 x 512, where 512 fits under 600. 801 x 1 is one pixel
    // too wide, so it is halved once to 400, while the height stays at 1 instead of becoming 0. A
    // side equal to the window's counts as fitting.
    const size_case_t cases[] = {
        {1024, 1024, 512, 512},                    // 800 x 600 window
        {512, 512, 512, 512},   {4, 2048, 1, 512}, // never below 1
        {800, 600, 800, 600},                      // exactly the window
        {801, 1, 400, 1},
    };
    for (const size_case_t& c : cases) {
        uint32_t width = c.width;
        uint32_t height = c.height;
        // The sizes are changed in place, hence the copies of the row's values above.
        gl_fit_copy_size(800, 600, width, height);
        EXPECT_EQ(width, c.fitted_width) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.fitted_height) << c.width << "x" << c.height;
    }
}

// The probe with the recording table as its library and a window host without a display.
class GlDeviceProbeTest : public testing::Test {
  protected:
    void SetUp() override {
        // The unary plus turns the lambda into a plain function pointer, which cannot capture the
        // fixture. It reads current only when the probe fills its table, so a fake constructed
        // later inside a test can take over from the fixture's.
        gl_set_api_filler(+[](gl_api_t& api) { current->fill(api); });
        fake.strings = {{GL_VENDOR, "Acme"},
                        {GL_RENDERER, "Rasta 9"},
                        {GL_VERSION, "2.1 Acme"},
                        {GL_EXTENSIONS, "GL_ARB_texture_env_combine GL_ARB_texture_cube_map "
                                        "GL_ARB_texture_env_crossbar GL_ARB_vertex_program "
                                        "GL_ARB_fragment_program GL_ARB_multisample"}};
        // The four limits differ from one another, so a limit stored in the wrong field shows up
        // in the checks.
        fake.integers = {{GL_MAX_TEXTURE_SIZE, 2048},
                         {GL_MAX_TEXTURE_UNITS, 4},
                         {GL_MAX_TEXTURE_COORDS, 8},
                         {GL_MAX_VERTEX_ATTRIBS, 16}};
        fake.wgl_extensions = "WGL_ARB_pixel_format WGL_ARB_multisample";
        // Each pair is sample buffers and samples. These three formats give a multisample mask
        // with bits 0, 2 and 4 set, bit 0 standing for the format without multisampling.
        fake.formats = {{0, 0}, {1, 2}, {1, 4}};
    }
    // The filler is global and would otherwise stay set for later tests. Both calls run before the
    // members are destroyed, so the fake and the window host still exist here.
    void TearDown() override {
        gl_set_api_filler(nullptr);
        oswindow_shutdown();
    }

    // The calls that make and drop the test context, in order; "probe" where the extension
    // probe began.
    strings frame_calls() const {
        // Compared with the first word of each recorded call; everything else, such as the many
        // string and limit queries, is left out so that the expected lists stay short.
        static const std::set<std::string> frame = {"dc_get",
                                                    "dc_release",
                                                    "choose_pixel_format",
                                                    "set_pixel_format",
                                                    "describe_pixel_format",
                                                    "wglCreateContext",
                                                    "wglMakeCurrent",
                                                    "wglDeleteContext"};
        strings out;
        bool probed = false;
        for (const std::string& call : fake.calls) {
            // The first glGetString marks where the extension probe starts. The marker goes in
            // once, however many strings are read after it.
            if (!probed && call.rfind("glGetString", 0) == 0) {
                out.push_back("probe");
                probed = true;
            }
            // Cuts the arguments off, so "set_pixel_format 7" is looked up as "set_pixel_format".
            // A call without arguments has no space, and substr then returns the whole name.
            if (frame.count(call.substr(0, call.find(' '))))
                out.push_back(call);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the device goes first, while the fake, the
    // message capture and the window host it may use are still alive. Keep the device last.
    fake_host_t host;
    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
};

TEST_F(GlDeviceProbeTest, StringsLimitsAndFormatsBecomeLinesPathsAndTheSampleMask) {
    ASSERT_TRUE(device.probe());
    EXPECT_TRUE(device.probed);
    for (const char* text :
         {"[gl] ICD OpenGL driver detected.", "[gl] driver: Rasta 9", "[gl] vendor: Acme",
          "[gl] version: 2.1 Acme", "[gl] GL_max_texture_size: 2048", "[gl] Sampler count: 4",
          "[gl] WGL extensions: WGL_ARB_pixel_format WGL_ARB_multisample",
          "[gl] Detected support for 2x anti-aliasing.",
          "[gl] Detected support for 4x anti-aliasing."})
        EXPECT_TRUE(messages.has(text, MSG_INFO)) << text;
    // The one name this table does not resolve.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gl] Failed to resolve wglGetPixelFormatAttribfvARB"});
    EXPECT_EQ(device.max_texture_size, 2048);
    EXPECT_EQ(device.sampler_count, 4);
    EXPECT_EQ(device.texcoord_count, 8);
    // One format without multisampling, one with 2 samples and one with 4 give 1 + 4 + 16 = 0x15.
    EXPECT_EQ(device.multisample_mask, uint64_t(1 | 1u << 2 | 1u << 4));
    std::string offered;
    for (gfx_path_t path : device.paths)
        offered += std::string(gfx_path_name(path)) + " ";
    // The order of the paths is checked too, and R2XX must be absent for this set of extensions.
    EXPECT_EQ(offered, "GL1X ARB1 ARB2 GL2X ");
    // A hidden 1 x 1 window, described as asked, and everything made for the probe dropped.
    ASSERT_EQ(host.windows.size(), 1u);
    EXPECT_EQ(host.windows[0]->title, "gltest");
    EXPECT_EQ(host.windows[0]->desc.width, 1u);
    EXPECT_EQ(host.calls, (strings{"create", "destroy 1"}));
    EXPECT_EQ(oswindow_find_by_type(OSWINDOW_PROBE), nullptr);
    // The order is forced by WGL: the window needs a pixel format before a context can be created,
    // and a context must be current before GL strings can be read. The clean-up then runs
    // backwards. The choice asks for 16 colour and 16 depth bits, and the 7 that the fake returns
    // is the format that is both set and described.
    const strings expected = {
        "dc_get",
        line("choose_pixel_format",
             PLAT_PFD_DRAW_TO_WINDOW | PLAT_PFD_SUPPORT_OPENGL | PLAT_PFD_DOUBLEBUFFER, uint8_t(16),
             uint8_t(16), uint8_t(0), uint8_t(0)),
        "set_pixel_format 7",
        "wglCreateContext ptr",
        "wglMakeCurrent ptr ptr",
        "describe_pixel_format 7",
        "probe",
        "wglMakeCurrent null null",
        "wglDeleteContext ptr",
        "dc_release"};
    EXPECT_EQ(frame_calls(), expected);
}

TEST_F(GlDeviceProbeTest, TheGenericFlagsDecideAfterTheContextIsCurrent) {
    struct flags_case_t {
        uint32_t flags;
        bool usable;
    };
    const flags_case_t cases[] = {
        {PLAT_PFD_SUPPORT_OPENGL, true},
        {PLAT_PFD_GENERIC_FORMAT | PLAT_PFD_GENERIC_ACCELERATED, true},
        {PLAT_PFD_GENERIC_ACCELERATED, true},
        // The system's software renderer: every call succeeded, yet the device is refused.
        {PLAT_PFD_GENERIC_FORMAT, false},
    };
    for (const flags_case_t& c : cases) {
        SCOPED_TRACE(c.flags);
        // The outcome of a probe is stored in the device, so each row needs a fresh one. The fake
        // and the messages are shared between the rows and are cleared instead.
        gl_device_t probed;
        fake.calls.clear();
        messages.lines.clear();
        // These flags come back from DescribePixelFormat, which the probe calls only once the
        // context is current; that is why even a refused driver has a context to clean up.
        fake.described_flags = c.flags;
        EXPECT_EQ(probed.probe(), c.usable);
        EXPECT_EQ(probed.probed, c.usable ? 1 : 0);
        EXPECT_EQ(probed.has_path(GFX_PATH_GL1X), c.usable);
        EXPECT_EQ(messages.has("[gl] Software OpenGL driver detected, refusing to run the game in "
                               "OpenGL.",
                               MSG_ERROR),
                  !c.usable);
        // The extension probe runs only for a usable driver; the clean-up always.
        const strings calls = frame_calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "probe"), c.usable ? 1 : 0);
        // Guards the iterator arithmetic below, which would step before the start of a shorter
        // list.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ((strings{calls.end() - 3, calls.end()}),
                  (strings{"wglMakeCurrent null null", "wglDeleteContext ptr", "dc_release"}));
    }
}

// Each row makes one step of the probe fail. The clean-up must undo exactly the steps that had
// succeeded: a failed choice only has a dc to release, while a failed description also has a
// current context to drop and delete.
TEST_F(GlDeviceProbeTest, FailedStepsAreLoggedAndCleanedUp) {
    struct failure_case_t {
        const char* what;
        void (*script)(gl_fake_t&);
        const char* error; // null: silent
        strings clean_up;  // the frame calls after the failing one
    };
    // The rows follow the order of the probe, so the clean-up grows from one call to three. When
    // the context cannot be made current it is deleted without first being unset.
    const failure_case_t cases[] = {
        {"choose",
         [](gl_fake_t& f) { f.chosen_format = 0; },
         "[gl] ChoosePixelFormat during driver init failed (0x57)",
         {"dc_release"}},
        {"set",
         [](gl_fake_t& f) { f.set_format_ok = false; },
         "[gl] SetPixelFormat during driver init failed (0x57)",
         {"dc_release"}},
        {"create",
         [](gl_fake_t& f) { f.int_answers["wglCreateContext"] = 0; },
         "[gl] wglCreateContext during driver init failed (0x57)",
         {"dc_release"}},
        {"make current",
         [](gl_fake_t& f) { f.int_answers["wglMakeCurrent"] = 0; },
         nullptr,
         {"wglDeleteContext ptr", "dc_release"}},
        {"describe",
         [](gl_fake_t& f) { f.describe_ok = false; },
         "[gl] DescribePixelFormat during driver init failed (0x57)",
         {"wglMakeCurrent null null", "wglDeleteContext ptr", "dc_release"}},
    };
    for (const failure_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each row keeps one row's scripted failure out of the next. The filler
        // must find this one through current when the probe runs. It has no GL strings or limits,
        // which is fine because no row reaches the extension probe.
        gl_fake_t scripted;
        c.script(scripted);
        host.calls.clear();
        messages.lines.clear();
        gl_device_t failing;
        EXPECT_FALSE(failing.probe());
        EXPECT_FALSE(failing.probed);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.error ? strings{c.error} : strings{});
        // frame_calls reads only the fixture's fake, so the scripted calls are swapped in for the
        // length of the call and swapped back afterwards.
        const strings calls = [&] {
            std::swap(fake.calls, scripted.calls);
            const strings out = frame_calls();
            std::swap(fake.calls, scripted.calls);
            return out;
        }();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "probe"), 0);
        // The list must be at least as long as the expected clean-up before its tail is cut out
        // below.
        ASSERT_GE(calls.size(), c.clean_up.size());
        // The size is unsigned, so it is cast to keep the iterator offset signed.
        EXPECT_EQ((strings{calls.end() - long(c.clean_up.size()), calls.end()}), c.clean_up);
        // The host keeps its windows across rows and numbers them from 1, so the third row expects
        // "destroy 3". The window must be destroyed on every failure, including the silent one.
        EXPECT_EQ(host.calls,
                  (strings{"create", "destroy " + std::to_string(host.windows.size())}));
    }
}

// Fills the device's table directly instead of probing, so the device starts with probed at 0 and
// without capabilities. A test that needs a capability or a resolved extension function has to add
// it itself.
class GlDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        fake.fill(device.api);
        // Width, height, bits per pixel and refresh rate of two modes, at indices 0 and 1.
        fake.display_modes = {{640, 480, 16, 60}, {800, 600, 32, 75}};
    }

    std::vector<std::string> system_calls() const {
        strings out;
        for (const std::string& call : fake.calls)
            if (call.rfind("gl", 0) != 0 && call.rfind("wgl", 0) != 0)
                out.push_back(call);
        return out;
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
};

TEST_F(GlDeviceTest, DisplayModesComeFromTheSystemList) {
    EXPECT_EQ(device.get_mode_count(), 2u);
    r_display_mode_t mode{};
    ASSERT_TRUE(device.get_mode(1, mode));
    EXPECT_EQ(mode.width, 800u);
    EXPECT_EQ(mode.bits_per_pixel, 32u);
    EXPECT_EQ(mode.refresh_hz, 75u);
    // Two modes, so index 2 is the first one past the end.
    EXPECT_FALSE(device.get_mode(2, mode));
}

TEST_F(GlDeviceTest, ModeInitSwitchesOnlyForFullScreen) {
    // A windowed start succeeds without touching the system at all; even the mode index is not
    // looked up through a recorded call.
    EXPECT_TRUE(device.mode_init(1, 0, false));
    EXPECT_FALSE(device.fullscreen);
    EXPECT_TRUE(fake.calls.empty());

    // Index 5 is outside the two-entry list, so the start fails before any display change.
    EXPECT_FALSE(device.mode_init(5, 0, true));
    EXPECT_TRUE(messages.has("[gl] Unable to query mode params (5)", MSG_ERROR));

    fake.display_change_ok = false;
    EXPECT_FALSE(device.mode_init(1, 0, true));
    EXPECT_TRUE(messages.has("[gl] CDS init: FAIL", MSG_ERROR));
    // The flag may be set only after the switch has succeeded, since gamma writes and the shutdown
    // depend on it.
    EXPECT_FALSE(device.fullscreen);

    fake.display_change_ok = true;
    fake.calls.clear();
    // The rate passed in wins over the mode's own: mode 0 is listed at 60, but 85 is asked for.
    EXPECT_TRUE(device.mode_init(0, 85, true));
    EXPECT_TRUE(device.fullscreen);
    // The current gamma ramp is read right after the switch, so that the shutdown has something to
    // restore.
    const strings expected = {"display_change 640 480 16 85", "dc_get", "gamma_get", "dc_release"};
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(GlDeviceTest, GammaIsWrittenOnlyInFullScreenAndRestoredOnce) {
    // Still windowed, so the call must not alter the gamma of the whole desktop.
    device.set_gamma(1.0f);
    EXPECT_TRUE(fake.gamma_written.empty());

    // 768 entries are three channels of 256. Steps of 7 make a ramp that set_gamma would not
    // produce, so it can be recognised when it is written back; the largest value, 767 x 7 = 5369,
    // fits in 16 bits.
    for (uint32_t i = 0; i < 768; ++i)
        fake.gamma_on_display[i] = uint16_t(i * 7);
    // The pattern has to be in place before this call, because the ramp is saved here.
    ASSERT_TRUE(device.mode_init(0, 0, true));
    device.set_gamma(1.0f);
    ASSERT_EQ(fake.gamma_written.size(), 1u);
    const std::vector<uint16_t>& identity = fake.gamma_written[0];
    for (uint32_t i = 0; i < 256; ++i) {
        // A gamma of 1 spreads 0 to 255 evenly over 16 bits: 65535 / 255 = 257, so entry 255
        // becomes 65535. The same curve is stored for all three channels, at offsets 0, 256 and
        // 512.
        ASSERT_EQ(identity[i], i * 257) << i;
        ASSERT_EQ(identity[256 + i], i * 257) << i;
        ASSERT_EQ(identity[512 + i], i * 257) << i;
    }
    device.mode_shutdown();
    EXPECT_TRUE(messages.has("[gl] CDS shutdown: OK", MSG_INFO));
    // Checked before the second entry is read: one write from set_gamma and one from the restore.
    ASSERT_EQ(fake.gamma_written.size(), 2u);
    EXPECT_EQ(fake.gamma_written[1],
              std::vector<uint16_t>(fake.gamma_on_display, fake.gamma_on_display + 768));
    // Once restored, a second shutdown writes nothing more.
    device.mode_shutdown();
    EXPECT_EQ(fake.gamma_written.size(), 2u);
}

// Entries are compared for equality, so moving the calculation to double precision breaks this
// test. The end points do not depend on the gamma value: 0 stays 0 and 255 stays 65535.
TEST_F(GlDeviceTest, GammaRampIsComputedInSinglePrecision) {
    ASSERT_TRUE(device.mode_init(0, 0, true));
    device.set_gamma(1.8f);
    ASSERT_EQ(fake.gamma_written.size(), 1u);
    const std::vector<uint16_t>& ramp = fake.gamma_written[0];
    // (190 / 255) ^ (1 / 1.8) x 65535: 55652 in single precision, 55651 in double; likewise 210.
    const struct {
        uint32_t index;
        uint16_t value;
    } entries[] = {{0, 0}, {64, 30404}, {190, 55652}, {210, 58834}, {255, 65535}};
    for (const auto& e : entries)
        for (uint32_t channel = 0; channel < 3; ++channel)
            EXPECT_EQ(ramp[channel * 256 + e.index], e.value) << e.index << " " << channel;
}

TEST_F(GlDeviceTest, ARampThatCouldNotBeSavedIsNeverWrittenBack) {
    // Reading the ramp fails, yet the mode switch still succeeds and set_gamma still writes. Only
    // the restore at shutdown is left out.
    fake.gamma_get_ok = false;
    ASSERT_TRUE(device.mode_init(0, 0, true));
    device.set_gamma(2.2f);
    ASSERT_EQ(fake.gamma_written.size(), 1u);
    device.mode_shutdown();
    EXPECT_TRUE(messages.has("[gl] CDS shutdown: OK", MSG_INFO));
    EXPECT_EQ(fake.gamma_written.size(), 1u); // the changed ramp stays; no empty ramp goes out
}

TEST_F(GlDeviceTest, FailedDesktopRestoreStopsTheShutdown) {
    ASSERT_TRUE(device.mode_init(0, 0, true));
    device.set_gamma(1.5f);
    // Set after the mode switch, so only the change back to the desktop fails.
    fake.display_change_ok = false;
    // Drops the ramp that set_gamma just wrote; anything found below would come from the shutdown.
    fake.gamma_written.clear();
    device.mode_shutdown();
    EXPECT_TRUE(messages.has("[gl] CDS shutdown: FAIL", MSG_ERROR));
    EXPECT_TRUE(fake.gamma_written.empty());
    // The display is still in the full-screen mode, so the flag stays set and the saved ramp is
    // not written.
    EXPECT_TRUE(device.fullscreen);
}

TEST_F(GlDeviceTest, LegacyChoiceIgnoresSampleMaskAndChannelBits) {
    // This variable forces the plain ChoosePixelFormat route.
    cvar_t ignore("gl_ignore_wgl_arb_pixelformat", "1", CVAR_INT, 0);
    cvar_register(&ignore, false);
    // Both capabilities are granted, so the variable alone can be the reason that the extension
    // route is not taken.
    device.grant(GLCAP_WGL_PIXEL_FORMAT);
    device.grant(GLCAP_MULTISAMPLE);
    r_pixel_format_t request;
    request.given = R_PF_COLOR_BITS | R_PF_RED_BITS;
    request.given_flags = R_PF_SAMPLE_MASK;
    request.color_bits = 32;
    request.red_bits = 8;
    request.depth_bits = 24; // not flagged as given: the legacy form takes it anyway
    request.double_buffer = 1;
    request.draw_to_window = 1;
    request.sample_mask = 0x10;
    r_native_format_t format;
    EXPECT_TRUE(device.pixelformat_choose(request, format));
    EXPECT_EQ(format.value, 7u);
    // Only colour and depth bits and the window flags reach the descriptor: 32 and 24, with
    // nothing for the red bits or the sample mask. The dc is released after the choice.
    const strings expected = {
        "dc_get",
        line("choose_pixel_format",
             PLAT_PFD_SUPPORT_OPENGL | PLAT_PFD_DOUBLEBUFFER | PLAT_PFD_DRAW_TO_WINDOW, uint8_t(32),
             uint8_t(24), uint8_t(0), uint8_t(0)),
        "dc_release"};
    EXPECT_EQ(fake.calls, expected);

    // ChoosePixelFormat reports failure as 0. The format from the successful call, 7, must then be
    // reset and not left in the output.
    fake.chosen_format = 0;
    EXPECT_FALSE(device.pixelformat_choose(request, format));
    EXPECT_EQ(format.value, 0u);
    EXPECT_TRUE(messages.has("[gl] Failed ChoosePixelFormat (0x57)", MSG_ERROR));
    // The variable is a local object, so it has to leave the registry before the function ends.
    // The checks above are EXPECTs, which never return early, so this line is reached even when
    // one fails.
    cvar_unregister(&ignore);
}

// Prepares the extension route: the capability is granted and the entry point is resolved through
// the fake, since the base fixture does not probe.
class GlAttributeChoiceTest : public GlDeviceTest {
  protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        device.grant(GLCAP_WGL_PIXEL_FORMAT);
        device.api.wglChoosePixelFormatARB = reinterpret_cast<wgl_choose_pixel_format_arb_fn>(
            device.api.wglGetProcAddress("wglChoosePixelFormatARB"));
        // The fake needs at least one format to return, or every choice would end as a failure.
        fake.formats = {{0, 0}, {1, 2}, {1, 8}};
        // These bits decide which members become attributes. Binding to a texture is marked as
        // given but set to 0, which shows that presence counts and not the value.
        request.given = R_PF_COLOR_BITS | R_PF_DEPTH_BITS | R_PF_ALPHA_BITS;
        request.given_flags = R_PF_DRAW_TO_WINDOW | R_PF_PIXEL_TYPE | R_PF_DOUBLE_BUFFER |
                              R_PF_SAMPLE_MASK | R_PF_BIND_TO_TEXTURE_RGBA;
        request.color_bits = 32;
        request.depth_bits = 24;
        request.alpha_bits = 8;
        request.draw_to_window = 1;
        request.double_buffer = 1;
        request.bind_to_texture_rgba = 0;
    }

    // Returns the attribute list of the last request, or an empty list if none was made. Older
    // requests are cleared first, so a choice that never gets that far cannot pass off an earlier
    // list as its own. Whether the choice succeeded is not checked here.
    std::vector<int32_t> asked() {
        r_native_format_t format;
        fake.choose_arb_requests.clear();
        device.pixelformat_choose(request, format);
        return fake.choose_arb_requests.empty() ? std::vector<int32_t>{}
                                                : fake.choose_arb_requests.back();
    }

    r_pixel_format_t request;
};

TEST_F(GlAttributeChoiceTest, AttributeListFollowsThePresenceBitsInOrder) {
    device.grant(GLCAP_MULTISAMPLE);
    // The device offers no multisampling, 2x and 8x.
    device.multisample_mask = 1 | (1u << 2) | (1u << 8);
    request.sample_mask = 1u << 8;
    // Attributes come as name and value pairs, eleven here, recorded without the terminating zero.
    // Full acceleration and OpenGL support are asked for although the request marks neither. The
    // mask 1 << 8 becomes one sample buffer with 8 samples.
    const std::vector<int32_t> expected = {WGL_COLOR_BITS_ARB,
                                           32,
                                           WGL_DEPTH_BITS_ARB,
                                           24,
                                           WGL_ALPHA_BITS_ARB,
                                           8,
                                           WGL_DRAW_TO_WINDOW_ARB,
                                           1,
                                           WGL_ACCELERATION_ARB,
                                           WGL_FULL_ACCELERATION_ARB,
                                           WGL_PIXEL_TYPE_ARB,
                                           WGL_TYPE_RGBA_ARB,
                                           WGL_DOUBLE_BUFFER_ARB,
                                           1,
                                           WGL_SUPPORT_OPENGL_ARB,
                                           1,
                                           WGL_SAMPLE_BUFFERS_ARB,
                                           1,
                                           WGL_SAMPLES_ARB,
                                           8,
                                           WGL_BIND_TO_TEXTURE_RGBA_ARB,
                                           0};
    EXPECT_EQ(asked(), expected);

    // Exactly 1: no multisampling, said explicitly on a multisampling device.
    request.sample_mask = 1;
    std::vector<int32_t> single = asked();
    // The two lines below index entries 16 and 17, so the length is asserted first.
    ASSERT_GE(single.size(), 20u);
    // Eight pairs come before the sample attributes, which puts their name at index 16. The sample
    // count pair is dropped, so 22 values become 20.
    EXPECT_EQ(single[16], WGL_SAMPLE_BUFFERS_ARB);
    EXPECT_EQ(single[17], 0);
    EXPECT_EQ(single.size(), 20u);
}

// An unusable mask is logged as an error but does not stop the choice; the request goes out as if
// no sample mask had been given.
TEST_F(GlAttributeChoiceTest, UnsupportedSampleCountsAskWithoutSampleAttributes) {
    device.grant(GLCAP_MULTISAMPLE);
    device.multisample_mask = 1 | (1u << 2) | (1u << 8);
    struct mask_case_t {
        uint64_t mask;
        const char* error;
    };
    // The device has 2x and 8x but not 4x, so 0x10 is refused as 4 samples. 0x14 has bits 2 and 4
    // set and so names no single count; the message then shows the largest 32-bit value in its
    // place.
    const mask_case_t cases[] = {
        {0x10, "[gl] Unsupported multisampling configuration requested - 4 samples (0x10)."},
        {0x14, "[gl] Unsupported multisampling configuration requested - 4294967295 samples "
               "(0x14)."},
    };
    for (const mask_case_t& c : cases) {
        SCOPED_TRACE(c.error);
        request.sample_mask = c.mask;
        const std::vector<int32_t> list = asked();
        EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
        // Names sit at even positions, so stepping by two keeps a value from being taken for a
        // name.
        for (size_t i = 0; i < list.size(); i += 2) {
            EXPECT_NE(list[i], WGL_SAMPLE_BUFFERS_ARB);
            EXPECT_NE(list[i], WGL_SAMPLES_ARB);
        }
    }
    // Without multisampling on the device a mask of 1 adds nothing.
    device.cap_in_use[GLCAP_MULTISAMPLE] = 0;
    request.sample_mask = 1;
    // Nine pairs: the eleven of the full list without the two for sample buffers and sample count.
    EXPECT_EQ(asked().size(), 18u);
}

TEST_F(GlAttributeChoiceTest, FailuresAreReportedAsNoFormat) {
    r_native_format_t format;
    // Without the sample mask the messages below come only from the choice itself and the pixel
    // type.
    request.given_flags &= uint8_t(~R_PF_SAMPLE_MASK);
    // Here the call succeeds but finds no format, which is logged differently from the call itself
    // failing, as set up next.
    fake.formats.clear();
    EXPECT_FALSE(device.pixelformat_choose(request, format));
    EXPECT_TRUE(messages.has("[gl] wglChoosePixelFormatARB returned zero pixelformats", MSG_INFO));
    fake.choose_arb_fails = true;
    EXPECT_FALSE(device.pixelformat_choose(request, format));
    EXPECT_TRUE(messages.has("[gl] Failed wglChoosePixelFormatARB (0x57)", MSG_INFO));
    // An unknown pixel type is only logged. The choice carries on and returns the fake's single
    // format, numbered 1.
    request.pixel_type = 3;
    fake.choose_arb_fails = false;
    fake.formats = {{0, 0}};
    EXPECT_TRUE(device.pixelformat_choose(request, format));
    EXPECT_EQ(format.value, 1u);
    EXPECT_TRUE(messages.has("[gl] Unknown pbuffer pixeltype param", MSG_ERROR));
    // The dc is released on every path.
    EXPECT_EQ(fake.named("dc_get").size(), fake.named("dc_release").size());

    // Kept until after the count above, because a dc that could not be obtained is not released
    // and would upset the balance.
    fake.int_answers["dc_get"] = 0;
    EXPECT_FALSE(device.pixelformat_choose(request, format));
    EXPECT_TRUE(messages.has("[gl] Failed to get DC in pixelformat_choose (0x57)", MSG_ERROR));
}

TEST_F(GlDeviceTest, ReadPixelsReadsTheRectangleAndFlipsItsRows) {
    // The replacement for glReadPixels must be a plain function pointer and so cannot capture. It
    // reaches the local call list through this static pointer, which is reset at the end because
    // the list dies with the test.
    static std::vector<std::string>* reads = nullptr;
    strings calls;
    reads = &calls;
    // Row y of the frame (bottom first, as GL reads) holds the value y in every byte.
    device.api.glReadPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                                 void* out) {
        reads->push_back(line("glReadPixels", x, y, w, h, format, type));
        auto* bytes = static_cast<uint8_t*>(out);
        for (GLsizei row = 0; row < h; ++row)
            for (GLsizei i = 0; i < w * 3; ++i)
                bytes[row * w * 3 + i] = uint8_t(row);
    };
    // 4 x 3 pixels of 3 bytes. The filler 0xEE differs from the row values 0 to 2, so an unwritten
    // byte would be noticed.
    std::vector<uint8_t> pixels(4 * 3 * 3, 0xEE);
    // Left 2, right 6, top 13, bottom 10: GL is asked for x 2, y 10, width 6 - 2 = 4 and height 13
    // - 10 = 3.
    device.read_pixels(pixels.data(), rectangle_t<int>{2, 6, 13, 10});
    EXPECT_EQ(calls, strings{line("glReadPixels", 2, 10, 4, 3, GL_RGB, GL_UNSIGNED_BYTE)});
    // GL delivers the bottom row first, so the top row arrives last with the value 2 and has to be
    // moved to the front.
    EXPECT_EQ(pixels[0], 2);         // the top row first
    EXPECT_EQ(pixels[4 * 3 * 2], 0); // the bottom row last
    reads = nullptr;
}

TEST_F(GlDeviceTest, PresentSwapsThroughTheSystemOnceProbed) {
    gl_framebuffer_context_t context(&device);
    // Gives the context a dc that is not null; the recorded calls are cleared next so that only
    // the swaps remain.
    context.dc = device.api.sys.dc_get(nullptr);
    fake.calls.clear();
    device.present(&context);
    device.probed = 1;
    device.present(&context);
    // The first present, with probed at 0, goes through wglSwapBuffers and the second through the
    // system's swap_buffers.
    EXPECT_EQ(fake.calls, (strings{"wglSwapBuffers ptr", "swap_buffers"}));
    // Cleared before the context goes out of scope, so that it is destroyed without a dc.
    context.dc = nullptr;
}

// Both destroy functions must return after logging, without touching the null pointer.
TEST_F(GlDeviceTest, DestroyingNothingIsAnError) {
    device.context_destroy(nullptr);
    EXPECT_TRUE(messages.has("[gl] Calling destroy on NULL fbuffer context!", MSG_ERROR));
    device.drawable_destroy(nullptr);
    EXPECT_TRUE(messages.has("[gl] Calling destroy on NULL drawable!", MSG_ERROR));
}

} // namespace
} // namespace kelvo
