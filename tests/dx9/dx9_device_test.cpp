// The dx9 device on Wine's Direct3D 9 through the recording proxy: the probe, device creation
// with its fall-backs, display modes, gamma, multisample formats, the frame calls and a context
// made again on the same window.
#include "dx9/buffer/dx9_buffer.h"
#include "dx9/device/dx9_driver.h"
#include "dx9/dx9_device_fixture.h"
#include "kernel/module/dl_library.h"
#include "kernel/sys_messages.h"
#include "platform/plat_library.h"
#include "render/front/gfx_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Runs the dx9 device against a Direct3D 9 whose answers a proxy can script, and judges it by the
// messages it logs, the calls the proxy recorded and the fields it leaves set. The fixture's
// device, the proxy and the library's exports are shared by the tests, so a test that needs other
// start conditions shuts the device down, changes the exports or the script, and then probes or
// initialises. Contexts come from open_window(), which uses whatever mode_init() stored before it.
// Call logs are cleared just before the step under test, so that exact counts can be expected.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

bool logged(const captured_messages_t& messages, const std::string& text, uint32_t level) {
    return messages.has(text, level);
}

// The numbers of a logged call after its name ("SetGammaRamp 0 0 1,2,3" -> 0, 0, 1, 2, 3).
std::vector<long long> call_numbers(const std::string& call) {
    std::vector<long long> numbers;
    // Without a space find() gives npos, and npos + 1 wraps to 0, so the whole text is then read.
    std::string text = call.substr(call.find(' ') + 1);
    // Stream extraction skips blanks but stops at a comma, so lists such as "1,2,3" have to be
    // split by blanks first.
    for (char& c : text)
        if (c == ',')
            c = ' ';
    std::istringstream in(text);
    long long value = 0;
    // The loop ends at the first text that is not a decimal number; whatever follows it is dropped
    // without an error.
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

// The multisample counts 2-16 that the system's own API object accepts for the back buffer and
// the depth buffer on adapter 0, as the device's mask.
uint64_t system_multisample_mask(DWORD* max_anisotropy) {
    IDirect3D9Ex* d3d = nullptr;
    // The ASSERT macros need a void function, so a failure is recorded here and the null check
    // below leaves early. *max_anisotropy is then not written, which is why the caller starts it
    // at 0.
    EXPECT_TRUE(SUCCEEDED(dx9_proxy::real_direct3d_create9_ex(32, &d3d)));
    if (!d3d)
        return 0;
    // Bit 0 stands for no multisampling and is set without asking. If only 2 and 4 samples are
    // accepted, the mask becomes 1 + 4 + 16 = 21.
    uint64_t mask = 1;
    for (int samples = 2; samples <= 16; ++samples) {
        // From 2 to 16 the enumeration's values equal the sample counts, so the loop counter
        // serves both as type and as bit number. Value 1 is the non-maskable type, not a count,
        // hence the start at 2.
        const auto type = D3DMULTISAMPLE_TYPE(samples);
        // A colour and a depth buffer used together must have the same multisample type, so a
        // count is set only if both formats accept it.
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                      type, nullptr)) &&
            SUCCEEDED(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, FALSE, type,
                                                      nullptr)))
            mask |= uint64_t(1) << samples;
    }
    D3DCAPS9 caps = {};
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    *max_anisotropy = caps.MaxAnisotropy;
    d3d->Release();
    return mask;
}

class Dx9DeviceTest : public dx9_device_fixture {};

TEST_F(Dx9DeviceTest, TheProbeReadsTheAdapterAndReleasesTheApiObject) {
    DWORD max_anisotropy = 0;
    const uint64_t expected_mask = system_multisample_mask(&max_anisotropy);
    // The fixture's SetUp() has initialised the shared device; its API object has to go first, or
    // the live count after the probe could not be expected to be 0.
    device->shutdown();
    ASSERT_EQ(dx9_proxy::live_api_objects(), 0u);

    captured_messages_t messages;
    // A separate device keeps the shared one's probe results out of the checks below.
    dx9::device_t probed;
    ASSERT_TRUE(probed.probe());
    const std::vector<std::string> info = messages.texts(MSG_INFO);
    // Stops the test here if there are too few messages, because the next checks index the list
    // directly. They also fix the order: API object, adapter count, adapter, then paths.
    ASSERT_GE(info.size(), 5u);
    EXPECT_EQ(info[0], "[dx9] Direct3D9Ex detected.");
    EXPECT_EQ(info[1], "[dx9] Number of adapters found: 1");
    EXPECT_TRUE(std::regex_match(
        info[2],
        std::regex(R"(\[dx9\] Adapter #0: .+ \(.+\) \[driver version: \d+\.\d+\.\d+\.\d+\])")))
        << info[2];
    EXPECT_EQ(info[3], "Rendering path available: SM2X");
    EXPECT_EQ(info[4], "Rendering path available: SM3X");
    // The device reads normalised byte colours: nothing to warn of.
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());
    EXPECT_EQ(probed.multisample_mask, expected_mask);
    EXPECT_TRUE(probed.anisotropy_supported);
    EXPECT_EQ(probed.anisotropy_min, 1.0f);
    EXPECT_EQ(probed.anisotropy_max, float(max_anisotropy));
    EXPECT_FALSE(probed.d3d);
    EXPECT_FALSE(probed.d3d_ex);
    // Checked while probed is still in scope, so the release must come from probe() itself and not
    // from the destructor.
    EXPECT_EQ(dx9_proxy::live_api_objects(), 0u);
    // Nothing of the probe stays: modes need init.
    EXPECT_EQ(probed.get_mode_count(), 0u);
    r_display_mode_t mode;
    EXPECT_FALSE(probed.get_mode(0, mode));
}

// One scripted system: arrange runs after the proxy's reset and before the probe, and check gets
// the probed device with the messages of that probe alone.
struct probe_case_t {
    const char* name;
    std::function<void()> arrange;
    std::function<void(const dx9::device_t&, const captured_messages_t&)> check;
};

TEST_F(Dx9DeviceTest, TheProbeFollowsWhatTheSystemAnswers) {
    device->shutdown();
    const probe_case_t cases[] = {
        {"without the extended entry point the plain object and managed pools",
         [] {
             // Taking the export away is followed by resolving the imports again, so that the
             // program's entry points reflect the change. Later cases expect the extended entry
             // point back, so they depend on the reset at the head of the loop undoing this.
             plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr);
             dl_resolve_imports();
         },
         [](const dx9::device_t& probed, const captured_messages_t& messages) {
             EXPECT_TRUE(logged(messages, "[dx9] Direct3D9 detected.", MSG_INFO));
             EXPECT_EQ(probed.texture_pool, D3DPOOL_MANAGED);
             EXPECT_EQ(probed.static_vertex_pool, D3DPOOL_MANAGED);
             EXPECT_EQ(probed.static_index_pool, D3DPOOL_MANAGED);
         }},
        {"an extended entry point that fails gives way to the plain object",
         [] { dx9_proxy::fail_call("Direct3DCreate9Ex", 1, D3DERR_NOTAVAILABLE); },
         [](const dx9::device_t& probed, const captured_messages_t& messages) {
             // The entry point is present in this case but its call fails; the outcome must be the
             // same as when it is absent, managed pool included.
             EXPECT_TRUE(logged(messages, "[dx9] Direct3D9 detected.", MSG_INFO));
             EXPECT_EQ(probed.texture_pool, D3DPOOL_MANAGED);
         }},
        {"with the extended entry point the default pools", [] {},
         [](const dx9::device_t& probed, const captured_messages_t&) {
             EXPECT_EQ(probed.texture_pool, D3DPOOL_DEFAULT);
             EXPECT_EQ(probed.static_vertex_pool, D3DPOOL_DEFAULT);
             EXPECT_EQ(probed.static_index_pool, D3DPOOL_DEFAULT);
         }},
        {"two adapters, the first without caps",
         [] {
             dx9_proxy::script().adapter_count = 2;
             // Only the first capability query fails. With two adapters that is adapter 0, so the
             // probe has to go on and settle on ordinal 1.
             dx9_proxy::fail_call("Direct3D.GetDeviceCaps", 1, D3DERR_NOTAVAILABLE);
         },
         [](const dx9::device_t& probed, const captured_messages_t& messages) {
             EXPECT_TRUE(logged(messages, "[dx9] Number of adapters found: 2", MSG_INFO));
             EXPECT_TRUE(
                 logged(messages, "[dx9] Adapter #0: failed to query capabilities.", MSG_INFO));
             EXPECT_FALSE(
                 logged(messages, "[dx9] Adapter #1: failed to query capabilities.", MSG_INFO));
             EXPECT_EQ(probed.adapter.ordinal, 1u);
             EXPECT_TRUE(probed.has_path(GFX_PATH_SM3X));
         }},
        {"no adapter answering: kept without paths",
         [] { dx9_proxy::fail_call("Direct3D.GetDeviceCaps", 1, D3DERR_NOTAVAILABLE); },
         [](const dx9::device_t& probed, const captured_messages_t&) {
             // The same single failure as in the case before, but now no second adapter can
             // answer. The probe still returns true, as the loop asserts, and leaves the plain
             // defaults: no path, a mask with just bit 0, no anisotropy.
             EXPECT_FALSE(probed.has_path(GFX_PATH_SM2X));
             EXPECT_FALSE(probed.has_path(GFX_PATH_SM3X));
             EXPECT_EQ(probed.multisample_mask, 1u);
             EXPECT_FALSE(probed.anisotropy_supported);
         }},
        {"shader model 2 only",
         [] {
             // The pixel shader version stays at 3.0 so that the vertex shader version alone holds
             // SM3X back: the path needs both stages.
             dx9_proxy::script().caps.vertex_shader_version = D3DVS_VERSION(2, 0);
             dx9_proxy::script().caps.pixel_shader_version = D3DPS_VERSION(3, 0);
         },
         [](const dx9::device_t& probed, const captured_messages_t& messages) {
             EXPECT_TRUE(probed.has_path(GFX_PATH_SM2X));
             EXPECT_FALSE(probed.has_path(GFX_PATH_SM3X));
             EXPECT_FALSE(logged(messages, "Rendering path available: SM3X", MSG_INFO));
         }},
        {"no anisotropy",
         [] {
             // The raster caps lack the anisotropy flag, so the maximum of 8 set next must be
             // ignored and anisotropy_max stays 1.
             dx9_proxy::script().caps.raster_caps = D3DPRASTERCAPS_DITHER;
             dx9_proxy::script().caps.max_anisotropy = 8;
         },
         [](const dx9::device_t& probed, const captured_messages_t&) {
             EXPECT_FALSE(probed.anisotropy_supported);
             EXPECT_EQ(probed.anisotropy_max, 1.0f);
         }},
        {"refused multisample counts leave their bits clear",
         [] { dx9_proxy::script().refused_multisample = {D3DMULTISAMPLE_4_SAMPLES}; },
         [](const dx9::device_t& probed, const captured_messages_t&) {
             // Bit 4 is the bit of the refused 4 samples; bit 0 must survive, since it does not
             // depend on any multisample query.
             EXPECT_EQ(probed.multisample_mask & (uint64_t(1) << 4), 0u);
             EXPECT_EQ(probed.multisample_mask & 1, 1u);
         }},
    };
    for (const probe_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before arrange, as it would otherwise wipe the case's own script; it
        // also keeps one case's failures from reaching the next.
        dx9_proxy::reset();
        c.arrange();
        captured_messages_t messages;
        dx9::device_t probed;
        ASSERT_TRUE(probed.probe());
        c.check(probed, messages);
        EXPECT_EQ(dx9_proxy::live_api_objects(), 0u);
    }
}

TEST_F(Dx9DeviceTest, WithoutAnyEntryPointTheDriverKeepsNoDevice) {
    device->shutdown();
    // Both entry points have to go: with only the extended one missing, the device would fall back
    // to the plain object, as the probe cases show.
    plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr);
    plat_library_set_export("d3d9.dll", "Direct3DCreate9", nullptr);
    dl_resolve_imports();
    captured_messages_t messages;
    dx9::driver_t driver;
    driver.create_devices();
    EXPECT_EQ(driver.device_count(), 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[dx9] Failed to detect Direct3D9."});
    // A device that never ran probe() must refuse init() as well, here with both exports still
    // absent.
    dx9::device_t unprobed;
    EXPECT_FALSE(unprobed.init());
}

TEST_F(Dx9DeviceTest, StaticBuffersOfThePlainApiObjectAreManaged) {
    // The API object made in SetUp() came from the extended entry point; only a shutdown and a new
    // init() make the device choose again. No probe() runs in between, so the pools have to follow
    // the object that init() makes.
    device->shutdown();
    plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr);
    dl_resolve_imports();
    ASSERT_TRUE(device->init());
    EXPECT_FALSE(device->d3d_ex);
    ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
    ASSERT_NE(context, nullptr);
    gfx_buffer_t* fixed = gfx_buffer_create(64, GFX_BUFFER_VERTEX);
    gfx_buffer_t* dynamic = gfx_buffer_create(64, GFX_BUFFER_VERTEX | GFX_BUFFER_DYNAMIC);
    D3DVERTEXBUFFER_DESC desc = {};
    static_cast<dx9::vertex_buffer_t*>(fixed->storage)->buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    static_cast<dx9::vertex_buffer_t*>(dynamic->storage)->buffer->GetDesc(&desc);
    // Direct3D 9 does not allow dynamic usage in the managed pool, so a dynamic buffer belongs in
    // the default pool even with the plain object.
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    gfx_buffer_destroy(fixed);
    gfx_buffer_destroy(dynamic);
    close_window();
    // Made from the extended object again, static buffers are in the default pool.
    device->shutdown();
    dx9_proxy::reset();
    ASSERT_TRUE(device->init());
    EXPECT_EQ(device->static_vertex_pool, D3DPOOL_DEFAULT);
}

// The behaviour flags that the proxy turns down, and the message expected from the first
// combination it then lets through.
struct creation_case_t {
    std::set<DWORD> refused;
    const char* logged; // null: no device
};

TEST_F(Dx9DeviceTest, DeviceCreationFallsBackThroughTheBehaviourFlags) {
    // The device tries 0x50, then 0x90, then 0x30, and each row refuses one more of them. With
    // 0x50 and 0x90 refused, the third attempt succeeds, which gives 2 + 1 = 3 logged creations.
    const creation_case_t cases[] = {
        {{}, "[dx9] D3D9 device sucessfully created [HWVP]"},
        {{0x50}, "[dx9] D3D9 device sucessfully created [MXVP]"},
        {{0x50, 0x90}, "[dx9] D3D9 device sucessfully created [SWVP]"},
        {{0x50, 0x90, 0x30}, nullptr},
    };
    for (const creation_case_t& c : cases) {
        SCOPED_TRACE(c.logged ? c.logged : "none");
        dx9_proxy::reset();
        dx9_proxy::script().refused_behaviours = c.refused;
        // Remembered before the attempt, because a failed creation must leave the current device
        // as it was.
        r_device_t* current = gfx_get_device();
        captured_messages_t messages;
        ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
        const std::vector<std::string> creations = dx9_proxy::log().named("Direct3D.CreateDevice");
        if (c.logged) {
            ASSERT_NE(context, nullptr);
            EXPECT_TRUE(logged(messages, c.logged, MSG_INFO));
            EXPECT_EQ(creations.size(), c.refused.size() + 1);
            EXPECT_EQ(device->main_context, context);
            EXPECT_EQ(gfx_get_device(), device);
            EXPECT_TRUE(device->device);
            // Windowed: the back buffer takes the client area.
            dx9::com_pointer_t<IDirect3DSurface9> back;
            ASSERT_TRUE(SUCCEEDED(
                device->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.receive())));
            D3DSURFACE_DESC desc = {};
            back->GetDesc(&desc);
            EXPECT_EQ(desc.Width, 64u);
            EXPECT_EQ(desc.Height, 48u);
            EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        } else {
            EXPECT_EQ(context, nullptr);
            // All three combinations were tried once and no further attempt follows the last
            // refusal.
            EXPECT_EQ(creations.size(), 3u);
            EXPECT_EQ(messages.texts(MSG_ERROR),
                      std::vector<std::string>{"[dx9] Failed to create D3D9 device!"});
            EXPECT_EQ(device->main_context, nullptr);
            EXPECT_EQ(gfx_get_device(), current);
            EXPECT_FALSE(device->device);
        }
        // Closed inside the loop so that the live count below covers this case alone. In the
        // refused case the context is null and only the window is destroyed.
        close_window();
        EXPECT_EQ(dx9_proxy::live_devices(), 0u);
    }
}

TEST_F(Dx9DeviceTest, APerfHudAdapterIsUsedWithTheReferenceDeviceType) {
    dx9_proxy::script().adapter_count = 2;
    // Adapters are numbered from 0, so this names the second one; the default adapter 0 must be
    // passed over for it.
    dx9_proxy::script().descriptions[1] = "NVIDIA PerfHUD";
    captured_messages_t messages;
    ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(logged(messages, "[dx9] nVidia PerfHUD detected.", MSG_INFO));
    const std::vector<std::string> creations = dx9_proxy::log().named("Direct3D.CreateDevice");
    ASSERT_EQ(creations.size(), 1u);
    // rfind() with position 0 is a test for a prefix. The first number is the adapter and the
    // second the device type, where 2 is D3DDEVTYPE_REF; the closing blank keeps a longer number
    // from matching.
    EXPECT_EQ(creations[0].rfind("Direct3D.CreateDevice 1 2 ", 0), 0u) << creations[0];
}

TEST_F(Dx9DeviceTest, FullScreenTakesTheStoredMode) {
    ASSERT_GE(device->get_mode_count(), 1u);
    r_display_mode_t mode;
    ASSERT_TRUE(device->get_mode(0, mode));
    EXPECT_EQ(mode.bits_per_pixel, 32u);

    // A mode past the count: nothing is made.
    const uint32_t past = device->get_mode_count();
    // Modes run from 0 to the count less one, so the count itself is the first bad index.
    // mode_init() only stores it: the message is captured after this call, when the context is
    // created.
    device->mode_init(past, 0, true);
    {
        captured_messages_t messages;
        ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
        EXPECT_EQ(context, nullptr);
        EXPECT_TRUE(logged(messages,
                           "[dx9] Direct3D9 failed to query vmode #" + std::to_string(past) +
                               " in #mode_init.",
                           MSG_INFO));
        // The mode is checked before the device is made, so Direct3D never sees a creation call.
        EXPECT_TRUE(dx9_proxy::log().named("Direct3D.CreateDevice").empty());
        EXPECT_EQ(device->main_context, nullptr);
    }

    device->mode_init(0, 0, true);
    ASSERT_NO_FATAL_FAILURE(open_window(mode.width, mode.height, {0, 0}, true));
    ASSERT_NE(context, nullptr);
    dx9::com_pointer_t<IDirect3DSwapChain9> chain;
    ASSERT_TRUE(SUCCEEDED(device->device->GetSwapChain(0, chain.receive())));
    D3DPRESENT_PARAMETERS parameters = {};
    // Read back from the swap chain, so the checks see the parameters in force and not merely
    // those the device meant to pass.
    chain->GetPresentParameters(&parameters);
    EXPECT_FALSE(parameters.Windowed);
    EXPECT_EQ(parameters.BackBufferWidth, mode.width);
    EXPECT_EQ(parameters.BackBufferHeight, mode.height);
}

// The ramp a logged SetGammaRamp handed over, red, green and blue.
std::vector<long long> logged_ramp() {
    const std::vector<std::string> calls = dx9_proxy::log().named("SetGammaRamp");
    EXPECT_EQ(calls.size(), 1u);
    if (calls.size() != 1)
        return {};
    std::vector<long long> numbers = call_numbers(calls[0]);
    // Two leading numbers and then 256 entries for each of three channels.
    EXPECT_EQ(numbers.size(), 2u + 768u);
    EXPECT_EQ(numbers[0], 0);                     // swap chain
    EXPECT_EQ(numbers[1], D3DSGR_NO_CALIBRATION); // flags
    // With the two leading numbers gone, entry i of a channel is at channel * 256 + i.
    numbers.erase(numbers.begin(), numbers.begin() + 2);
    return numbers;
}

TEST_F(Dx9DeviceTest, GammaIsSetInFullScreenOnly) {
    ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
    ASSERT_NE(context, nullptr);
    dx9_proxy::log().clear();
    device->set_gamma(1.0f);
    EXPECT_TRUE(dx9_proxy::log().named("SetGammaRamp").empty());

    r_display_mode_t mode;
    ASSERT_TRUE(device->get_mode(0, mode));
    // The stored mode is read when the context is created, so it has to be set before
    // open_window(), which also closes the windowed context.
    device->mode_init(0, 0, true);
    ASSERT_NO_FATAL_FAILURE(open_window(mode.width, mode.height, {0, 0}, true));
    ASSERT_NE(context, nullptr);

    dx9_proxy::log().clear();
    device->set_gamma(1.0f);
    std::vector<long long> ramp = logged_ramp();
    ASSERT_EQ(ramp.size(), 768u);
    // Gamma 1 is the straight line from 8 to 16 bits: 255 * 257 = 65535 and 128 * 257 = 32896, the
    // same in each channel.
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(ramp[i], (i % 256) * 257) << i;

    dx9_proxy::log().clear();
    device->set_gamma(2.2f);
    ramp = logged_ramp();
    ASSERT_EQ(ramp.size(), 768u);
    for (int i : {0, 1, 64, 128, 200, 255}) {
        // Each level is raised to 1 / gamma, so 2.2 brightens the middle: level 128 gives about
        // 47900 instead of 32896. The tolerance of 1 admits either rounding or truncation.
        const double expected = std::pow(i / 255.0, 1.0 / 2.2) * 65535.0;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(double(ramp[channel * 256 + i]), std::floor(expected), 1.0) << i;
    }
    EXPECT_EQ(ramp[255], 65535);
    EXPECT_EQ(ramp[256 + 128], ramp[128]);
    EXPECT_EQ(ramp[512 + 128], ramp[128]);
}

TEST_F(Dx9DeviceTest, PixelFormatsCarryTheOneRequestedSampleCount) {
    // Bit n of the requested mask asks for n samples, and only a mask with a single bit names a
    // count. Bit 0 gives 0 samples and bit 4 gives 4; two bits, or none, give -1, which still
    // makes a context but without multisampling.
    const struct {
        uint64_t mask;
        uint32_t samples;
        D3DMULTISAMPLE_TYPE back_buffer;
    } cases[] = {
        {1, 0, D3DMULTISAMPLE_NONE},
        {uint64_t(1) << 4, 4, D3DMULTISAMPLE_4_SAMPLES},
        {(uint64_t(1) << 2) | (uint64_t(1) << 4), uint32_t(-1), D3DMULTISAMPLE_NONE},
        {0, uint32_t(-1), D3DMULTISAMPLE_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        r_pixel_format_t request;
        request.sample_mask = c.mask;
        // Filled with 7 beforehand so that the checks prove both fields are written, even where
        // the expected value is 0.
        r_native_format_t format{7, 7};
        ASSERT_TRUE(device->pixelformat_choose(request, format));
        EXPECT_EQ(format.value, 0u);
        EXPECT_EQ(format.samples, c.samples);
        ASSERT_NO_FATAL_FAILURE(open_window(64, 48, format));
        ASSERT_NE(context, nullptr);
        dx9::com_pointer_t<IDirect3DSurface9> back;
        ASSERT_TRUE(SUCCEEDED(
            device->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.receive())));
        D3DSURFACE_DESC desc = {};
        back->GetDesc(&desc);
        EXPECT_EQ(desc.MultiSampleType, c.back_buffer);
        close_window();
    }
}

TEST_F(Dx9DeviceTest, FrameCallsLogAFailureOncePerRunOfFailures) {
    ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
    ASSERT_NE(context, nullptr);
    {
        // A scene begun on several frames and never ended.
        captured_messages_t messages;
        // The first call opens the scene and the other three fail because it is still open, yet
        // they give one message.
        for (int frame = 0; frame < 4; ++frame)
            device->begin_scene();
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  std::vector<std::string>{"[dx9] BeginScene failed! [0x8876086c]"});
        device->end_scene();
        device->begin_scene(); // succeeds: the next failure is news again
        device->begin_scene();
        EXPECT_EQ(messages.texts(MSG_ERROR).size(), 2u);
        // This closes the scene opened by the one successful begin_scene() above; the two calls
        // after it have no scene to end and share one message.
        device->end_scene();
        device->end_scene();
        device->end_scene();
        EXPECT_EQ(messages.count("[dx9] EndScene failed! [0x8876086c]", MSG_ERROR), 1u);
    }
    {
        captured_messages_t messages;
        // Fails three calls in a row, starting with the next one. Frames 0 to 2 give a single
        // warning, and the success of frame 3 makes the failure scripted afterwards count as a new
        // one.
        dx9_proxy::fail_call("Present", 1, D3DERR_DRIVERINTERNALERROR, 3);
        for (int frame = 0; frame < 4; ++frame)
            device->present(context);
        EXPECT_EQ(messages.texts(MSG_WARNING), std::vector<std::string>{"[dx9] Present failed."});
        dx9_proxy::fail_call("Present", 1, D3DERR_DRIVERINTERNALERROR);
        device->present(context);
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), 2u);
        EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    }
}

TEST_F(Dx9DeviceTest, AContextMadeAgainOnTheSameWindowGivesBuffersNewStorage) {
    ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
    ASSERT_NE(context, nullptr);
    // Static storage lets the callback below reach the counter without a capture.
    static int refills = 0;
    // The initialiser above runs only once per process, so a repeated run of the test needs this
    // assignment to start from 0.
    refills = 0;
    gfx_buffer_t* record = gfx_buffer_create(256, GFX_BUFFER_VERTEX);
    record->refill_callback = [](gfx_buffer_t*) { ++refills; };
    ASSERT_NE(record->storage, nullptr);

    dx9_proxy::log().clear();
    device->context_destroy(context);
    // The test destroyed the context itself; left set, the pointer would make close_window() in
    // TearDown() destroy it a second time.
    context = nullptr;
    // The buffer record outlives the context and loses just its storage, which lets the next
    // context supply it anew.
    EXPECT_EQ(record->storage, nullptr);
    EXPECT_EQ(dx9_proxy::live_buffers(), 0u);
    // The context was closed before its device went: it unbound the device's shaders.
    EXPECT_EQ(dx9_proxy::log().named("SetVertexShader"),
              std::vector<std::string>{"SetVertexShader null"});
    EXPECT_FALSE(device->device);
    EXPECT_EQ(device->main_context, nullptr);
    EXPECT_EQ(gfx_get_device(), nullptr);
    EXPECT_EQ(dx9_proxy::live_devices(), 0u);
    // The API object stays until shutdown.
    EXPECT_TRUE(device->d3d);

    // Created directly because open_window() would replace the window. Keeping the result in the
    // fixture's member leaves its destruction to TearDown().
    context = device->context_create(window, {0, 0});
    ASSERT_NE(context, nullptr);
    ASSERT_NE(record->storage, nullptr);
    // The callback was set after the buffer was first created, so this one call comes from the new
    // context restoring the storage.
    EXPECT_EQ(refills, 1);
    // The new storage takes data.
    const std::vector<uint8_t> data(256, 0x5A);
    // fill() is given no size, so the vector has to hold the buffer's full 256 bytes.
    record->storage->fill(data.data());
    // The log was last cleared before the context was destroyed and the callback only counts, so
    // the single unlock belongs to this fill.
    EXPECT_EQ(dx9_proxy::log().named("VertexBuffer.Unlock").size(), 1u);
    gfx_buffer_destroy(record);
}

} // namespace
} // namespace kelvo
