// The extension probe on a recording GL table with scripted strings: logged lines,
// capabilities, entry points, quirks, offered render paths and the multisample mask.
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "kernel/cvar/cvar.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/front/gfx_front.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// A name matches only where spaces or the ends of the list bound it on both sides, so a longer
// name holding it as its head or tail does not count. Runs of spaces are skipped. A null or empty
// list has no match, and neither has an empty name, which a plain substring search would find at
// once.
TEST(GlExtensionMatchTest, OnlyWholeWordsMatch) {
    struct match_case_t {
        const char* list;
        const char* name;
        bool found;
    };
    const match_case_t cases[] = {
        {"GL_ARB_multitexture GL_EXT_blend_color", "GL_ARB_multitexture", true},
        {"GL_EXT_blend_color GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"  GL_A   GL_ARB_multitexture  ", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_extra", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexturex GL_EXT_blend_color", "GL_ARB_multitexture", false},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_ARB", "GL_ARB_multitexture", false},
        {"", "GL_ARB_multitexture", false},
        {nullptr, "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture", "", false},
    };
    for (const match_case_t& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "(null)");
        EXPECT_EQ(gl_extension_in(c.list, c.name), c.found);
    }
}

// The two fields are whole integers, not a decimal fraction: "1.10" is minor 10, so it ranks above
// 1.5. A missing minor field reads as 0, whatever follows the second field is ignored, and a null
// string gives 0.0, which is below every real version.
TEST(GlExtensionMatchTest, VersionIsTheFirstTwoDecimalFields) {
    struct version_case_t {
        const char* text;
        int32_t major, minor;
    };
    const version_case_t cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
        {"2.1 Mesa 7.0", 2, 1},
        {"1.5.0", 1, 5},
        {"3", 3, 0},
        {"1.10", 1, 10},
        {nullptr, 0, 0},
    };
    for (const version_case_t& c : cases) {
        const gl_version_t v = gl_parse_version(c.text);
        EXPECT_EQ(v.major, c.major) << (c.text ? c.text : "(null)");
        EXPECT_EQ(v.minor, c.minor) << (c.text ? c.text : "(null)");
    }
    // The major number decides first and the minor counts only when the majors are equal. So 2.0
    // satisfies 1.3 although 0 < 3, and 0.9 fails 1.0 although 9 > 0.
    EXPECT_TRUE((gl_version_t{2, 0}).at_least(1, 3));
    EXPECT_TRUE((gl_version_t{1, 3}).at_least(1, 3));
    EXPECT_FALSE((gl_version_t{1, 2}).at_least(1, 3));
    EXPECT_FALSE((gl_version_t{0, 9}).at_least(1, 0));
}

// The words "Mesa" and "LLVM" alone must not decide: hardware drivers carry them too, as the Intel
// and AMD strings show. An empty or null renderer counts as hardware.
TEST(GlExtensions, RendererNamesASoftwareRasteriser) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Gallium 0.4 on softpipe", true},
        {"Mesa DRI SWRAST", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gl_renderer_is_software(c.renderer), c.software)
            << (c.renderer ? c.renderer : "(null)");
}

// The fake plays the driver: its maps and lists are the answers the probe reads, and filling a
// device's API table routes that device's calls to it. One fake can serve several devices, so what
// a test leaves in it stays in force for the next probe of the same test.
class GlProbeTest : public testing::Test {
  protected:
    void SetUp() override { fake.fill(device.api); }

    // Call this before changing single answers, since it overwrites vendor, renderer, version and
    // the limits. A null extensions argument leaves the GL_EXTENSIONS entry untouched, whereas ""
    // sets an empty list. The WGL extension string and the pixel formats are not touched here.
    void script(const char* version, const char* extensions, int32_t samplers = 4) {
        fake.strings[GL_VENDOR] = "Vendor";
        fake.strings[GL_RENDERER] = "Renderer";
        fake.strings[GL_VERSION] = version;
        if (extensions)
            fake.strings[GL_EXTENSIONS] = extensions;
        fake.integers[GL_MAX_TEXTURE_SIZE] = 2048;
        fake.integers[GL_MAX_TEXTURE_UNITS] = samplers;
        fake.integers[GL_MAX_TEXTURE_COORDS] = 8;
        fake.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
    }
    void probe() { gl_probe_extensions(&device, nullptr); }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
};

// Each path needs its own mix of version, extensions and sampler count. ARB1, for example, is
// offered at 2.1 with four samplers but not with two, and the combine4 case shows that three are
// enough. GL1X is offered in every case, even when nothing else is.
TEST_F(GlProbeTest, OfferedPathsFollowVersionAndExtensions) {
    struct path_case_t {
        const char* name;
        const char* version;
        const char* extensions;
        int32_t samplers;
        const char* paths;
    };
    const path_case_t cases[] = {
        {"2.1 without the ARB vertex program", "2.1", "GL_ARB_multisample", 4, "GL1X ARB1 GL2X"},
        {"2.1 with two samplers", "2.1", "", 2, "GL1X GL2X"},
        {"1.2 without combine: no ARB1, no GL2X", "1.2", "GL_ARB_texture_cube_map", 4, "GL1X"},
        {"1.3 with ARB programs", "1.3", "GL_ARB_vertex_program GL_ARB_fragment_program", 4,
         "GL1X ARB1 ARB2"},
        {"ARB programs but no cube maps", "1.2",
         "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program", 4, "GL1X"},
        {"cube map by extension, ATI shader", "1.2",
         "GL_EXT_texture_cube_map GL_ARB_vertex_program GL_ATI_fragment_shader", 4, "GL1X R2XX"},
        {"the NV family", "1.5",
         "GL_NV_register_combiners GL_NV_register_combiners2 GL_ARB_vertex_program "
         "GL_NV_texture_shader GL_NV_fragment_program GL_NV_vertex_program2_option "
         "GL_NV_vertex_program3 GL_NV_fragment_program_option GL_NV_fragment_program2",
         4, "GL1X ARB1 NV1X NV2X NV3X NV4X"},
        {"combine4 stands in for crossbar", "1.2",
         "GL_ARB_texture_env_combine GL_ARB_texture_cube_map GL_NV_texture_env_combine4 "
         "GL_ARB_multitexture",
         3, "GL1X ARB1"},
        {"shader objects by extension", "1.5", "GL_ARB_shader_objects GL_ARB_vertex_shader", 4,
         "GL1X ARB1 GL2X"},
    };
    for (const path_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case keeps capabilities and paths found by one probe out of the
        // next. SetUp filled only the fixture's own device, so this one needs its table filled
        // before it is probed.
        gl_device_t fresh;
        fake.fill(fresh.api);
        script(c.version, c.extensions, c.samplers);
        gl_probe_extensions(&fresh, nullptr);
        std::string offered;
        // Joining the names in list order makes the comparison check the order of the paths as
        // well as their presence.
        for (gfx_path_t path : fresh.paths)
            offered += (offered.empty() ? "" : " ") + std::string(gfx_path_name(path));
        EXPECT_EQ(offered, c.paths);
    }
}

// The whole list of info lines is compared, so an extra, missing or reordered line fails. Several
// names are taken up without being in the extension string, such as 'GL_draw_range_elements' and
// 'GL_texture3D'.
TEST_F(GlProbeTest, LogsStringsAndTheNamesItTakesAdvantageOf) {
    script("1.2.1", "GL_ARB_multitexture GL_EXT_texture_edge_clamp GL_NV_fragment_program");
    // Erased after script(), which would set it again. The probe then gets no renderer string and
    // logs <null> in its place.
    fake.strings.erase(GL_RENDERER);
    fake.integers[GL_MAX_TEXTURE_UNITS] = 3;
    fake.wgl_extensions = "WGL_EXT_swap_control";
    probe();
    const strings info = messages.texts(MSG_INFO);
    const strings expected_start = {
        "[gl] driver: <null>",
        "[gl] vendor: Vendor",
        "[gl] version: 1.2.1",
        "[gl] GL extensions: GL_ARB_multitexture GL_EXT_texture_edge_clamp "
        "GL_NV_fragment_program",
        "[gl] GL_max_texture_size: 2048",
        "[gl] taking advantage of 'GL_ARB_multitexture'",
        "[gl] Sampler count: 3",
        "[gl] taking advantage of 'GL_texture_border_clamp'",
        "[gl] taking advantage of 'GL_fragment_shader'",
        "[gl] taking advantage of 'GL_draw_range_elements'",
        "[gl] taking advantage of 'GL_rescale_normal'",
        "[gl] taking advantage of 'GL_separate_spcular_color'",
        "[gl] taking advantage of 'GL_texture3D'",
        "[gl] taking advantage of 'GL_texture_edge_clamp'",
        "[gl] taking advantage of 'GL_NV_fragment_program'",
        "[gl] taking advantage of 'WGL_ARB_extensions_string'",
        "[gl] WGL extensions: WGL_EXT_swap_control",
        "[gl] taking advantage of 'WGL_EXT_swap_control'",
        "[gl-quirk] Enabling workaround for alpha-testing overoptimization.",
        "Rendering path available: GL1X",
    };
    EXPECT_EQ(info, expected_start);
    // Both counts are 3, the scripted number of texture units, although GL_MAX_TEXTURE_COORDS
    // still answers 8.
    EXPECT_EQ(device.sampler_count, 3);
    EXPECT_EQ(device.texcoord_count, 3);
    EXPECT_TRUE(device.alpha_test_quirk);
    EXPECT_TRUE(device.has(GLCAP_BORDER_CLAMP));
    EXPECT_FALSE(device.has(GLCAP_CUBE_MAP));
    // Bit n of the mask stands for n samples, so 1 is bit 0 alone: no multisampling.
    EXPECT_EQ(device.multisample_mask, 1u);
    // The ARB suffix below 1.3; the entry points answer.
    EXPECT_EQ(fake.named("wglGetProcAddress")[0], "wglGetProcAddress glActiveTextureARB");
    ASSERT_NE(device.api.glActiveTexture, nullptr);
    ASSERT_NE(device.api.glDrawRangeElements, nullptr);
    EXPECT_NE(device.api.wglSwapIntervalEXT, nullptr);
}

// A capability tells what the driver advertises, not that each of its entry points is there. Here
// GLCAP_ARB_VERTEX_PROGRAM is set while glBindProgram is null and its sibling glProgramString is
// resolved.
TEST_F(GlProbeTest, UnresolvedEntryPointsAreLoggedAndTheCapabilityStays) {
    script("1.3", "GL_ARB_vertex_program");
    fake.integers[GL_MAX_VERTEX_ATTRIBS] = 200;
    // These are the names as asked of the driver. glBindProgramARB fills the table's unsuffixed
    // glBindProgram, while glClientActiveTexture goes without a suffix because the version is 1.3.
    fake.unresolvable = {"glBindProgramARB", "glClientActiveTexture"};
    probe();
    EXPECT_TRUE(messages.has("[gl] Failed to resolve glBindProgramARB", MSG_ERROR));
    EXPECT_TRUE(messages.has("[gl] Failed to resolve glClientActiveTexture", MSG_ERROR));
    EXPECT_TRUE(device.has(GLCAP_ARB_VERTEX_PROGRAM));
    EXPECT_EQ(device.api.glBindProgram, nullptr);
    EXPECT_NE(device.api.glProgramString, nullptr);
    EXPECT_TRUE(messages.has("[gl] Vertex attribute count: 200", MSG_INFO));
    EXPECT_TRUE(
        messages.has("[gl] The attribute count limit clamped down to 16 from 200.", MSG_INFO));
    // The driver's 200 is logged as it came, then cut to 16 before it is stored.
    EXPECT_EQ(device.vertex_attrib_count, 16);
    // Without the window-system extension string nothing of it is granted.
    EXPECT_TRUE(messages.has("[gl] WGL extensions: <null>", MSG_INFO));
    EXPECT_EQ(device.api.wglSwapIntervalEXT, nullptr);
}

// The quirk has to act before capabilities are derived: multitexture comes from version 3.0 alone
// here, the extension string being empty, and is lost once the version is lowered to 1.1.
TEST_F(GlProbeTest, VersionQuirkOnlyWhileQuirksAreOn) {
    gfx_init();
    gfx_set_device(&device);
    for (const char* quirks : {"0", "1"}) {
        SCOPED_TRACE(quirks);
        // The variable is looked up after gfx_init() and the result is used directly, so it must
        // be registered by then.
        cvar_find("r_quirks")->set(quirks);
        gl_device_t probed;
        fake.fill(probed.api);
        script("3.0", "");
        // Set after script(), which writes its own vendor and renderer.
        fake.strings[GL_VENDOR] = "SiS";
        fake.strings[GL_RENDERER] = "630/730";
        // Without this, the quirk line of a run with quirks on would still be found by a later run
        // with them off.
        messages.lines.clear();
        gl_probe_extensions(&probed, nullptr);
        const bool on = quirks[0] == '1';
        EXPECT_EQ(probed.version.major, on ? 1 : 3);
        EXPECT_EQ(probed.version.minor, on ? 1 : 0);
        EXPECT_EQ(messages.has("[gl-quirk] setting gl_version to 1.1", MSG_INFO), on);
        EXPECT_EQ(probed.has(GLCAP_MULTITEXTURE), !on);
    }
    // Undone in reverse order of the set-up. The device is a member of the fixture, so the front
    // end must let go of it before the test object is destroyed.
    cvar_find("r_quirks")->set("0");
    gfx_set_device(nullptr);
    gfx_done();
}

TEST_F(GlProbeTest, MultisampleMaskComesFromTheFormatsTheWindowSystemOffers) {
    script("2.1", "GL_ARB_multisample");
    fake.wgl_extensions = "WGL_ARB_pixel_format WGL_ARB_multisample";
    // Format 5 has more samples than a mask can hold: unusable.
    fake.formats = {{0, 0}, {1, 2}, {1, 4}, {1, 8}, {1, 64}};
    probe();
    EXPECT_TRUE(device.has(GLCAP_MULTISAMPLE));
    // Formats are numbered from 1, and the first has no sample buffers. Formats 2, 3 and 4 give
    // bits 2, 4 and 8, and with bit 0 for no multisampling the mask is 1 + 4 + 16 + 256 = 277.
    EXPECT_EQ(device.multisample_mask, (1u << 0) | (1u << 2) | (1u << 4) | (1u << 8));
    // The highest count comes first because the requests run downwards.
    const strings detected = {"[gl] Detected support for 8x anti-aliasing.",
                              "[gl] Detected support for 4x anti-aliasing.",
                              "[gl] Detected support for 2x anti-aliasing."};
    strings logged;
    for (const std::string& text : messages.texts(MSG_INFO))
        if (text.rfind("[gl] Detected", 0) == 0)
            logged.push_back(text);
    EXPECT_EQ(logged, detected);
    // 63 requests, from 63 samples down, each for full acceleration, GL, double buffering and
    // one sample buffer.
    ASSERT_EQ(fake.choose_arb_requests.size(), 63u);
    const std::vector<int32_t> first = {WGL_ACCELERATION_ARB,   WGL_FULL_ACCELERATION_ARB,
                                        WGL_SUPPORT_OPENGL_ARB, 1,
                                        WGL_DOUBLE_BUFFER_ARB,  1,
                                        WGL_SAMPLE_BUFFERS_ARB, 1,
                                        WGL_SAMPLES_ARB,        63};
    EXPECT_EQ(fake.choose_arb_requests.front(), first);
    // The sample count is the last recorded value of a request, so this reads the 1 that ends the
    // countdown.
    EXPECT_EQ(fake.choose_arb_requests.back().back(), 1);

    // The sample count of a format, as the window context asks it.
    EXPECT_EQ(gl_format_samples(&device, nullptr, 3), 4);
    // 0 means a format without multisampling, while -1 means one that cannot be used or queried.
    EXPECT_EQ(gl_format_samples(&device, nullptr, 1), 0);
    EXPECT_EQ(gl_format_samples(&device, nullptr, 5), -1);
    EXPECT_EQ(gl_format_samples(&device, nullptr, 9), -1); // the query fails
}

// Each case takes away one condition or sets the override, and any one of these is enough to turn
// multisampling off.
TEST_F(GlProbeTest, MultisamplingNeedsBothStringsAndNoOverride) {
    struct ms_case_t {
        const char* name;
        const char* gl_extensions;
        const char* wgl_extensions;
        const char* ignore_cvar;
    };
    const ms_case_t cases[] = {
        {"no GL string", "", "WGL_ARB_pixel_format WGL_ARB_multisample", nullptr},
        {"no WGL string", "GL_ARB_multisample", "WGL_ARB_pixel_format", nullptr},
        {"no WGL pixel formats", "GL_ARB_multisample", "WGL_ARB_multisample", nullptr},
        {"ignored by cvar", "GL_ARB_multisample", "WGL_ARB_pixel_format WGL_ARB_multisample", "1"},
    };
    for (const ms_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cvar_t ignore("gl_ignore_wgl_arb_pixelformat", c.ignore_cvar ? c.ignore_cvar : "0",
                      CVAR_INT, 0);
        // Only the last case registers the variable; the others run without it. It is a local of
        // the loop body, so it has to be unregistered before the iteration ends.
        if (c.ignore_cvar)
            cvar_register(&ignore, false);
        gl_device_t fresh;
        fake.fill(fresh.api);
        // The fake is shared by all cases, so its record is emptied for the check below that no
        // pixel format was asked for.
        fake.choose_arb_requests.clear();
        script("2.1", c.gl_extensions);
        fake.wgl_extensions = c.wgl_extensions;
        // A 4x format is on offer in every case, so a mask of 1 can't be put down to a lack of
        // formats.
        fake.formats = {{1, 4}};
        gl_probe_extensions(&fresh, nullptr);
        EXPECT_FALSE(fresh.has(GLCAP_MULTISAMPLE));
        EXPECT_EQ(fresh.multisample_mask, 1u);
        EXPECT_TRUE(fake.choose_arb_requests.empty());
        if (c.ignore_cvar)
            cvar_unregister(&ignore);
    }
}

} // namespace
} // namespace kelvo
