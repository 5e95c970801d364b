// The Direct3D 9 proxy on the system's real objects: the entry points it installs, its call
// lines, scripted failures and answers, and the reference counts of its wrappers.
#include "dx9/dx9_proxy.h"

#include "kernel/module/dl_library.h"
#include "platform/plat_library.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using proxy_test_create9_ex_fn = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
using proxy_test_create9_fn = IDirect3D9*(WINAPI*)(UINT);

// A plain shown window of the system's, which the devices present to.
HWND proxy_test_window() {
    // Made on the first call and kept for the rest of the run, so the tests share one window and
    // the class is registered once.
    static HWND window = [] {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"dx9_proxy_test";
        RegisterClassW(&window_class);
        HWND made = CreateWindowExW(0, L"dx9_proxy_test", L"dx9 proxy", WS_OVERLAPPEDWINDOW, 0, 0,
                                    64, 48, nullptr, nullptr, window_class.hInstance, nullptr);
        ShowWindow(made, SW_SHOW);
        return made;
    }();
    return window;
}

// Filled anew for each creation, since Direct3D writes the sizes it chose back into the structure.
// Width and height stay 0, which in windowed mode means the window's client area. In the text
// below, 21 is D3DFMT_A8R8G8B8, 75 is D3DFMT_D24S8, the window shows as "ptr", and 2147483648 is
// 0x80000000, the immediate interval.
D3DPRESENT_PARAMETERS proxy_test_parameters() {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = proxy_test_window();
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// The line of these parameters, as the proxy writes them.
const char* const proxy_test_parameters_text = "0,0,21,1,0,0,1,ptr,1,1,75,0,0,2147483648";

// Gives each test a fresh api proxy and checks afterwards that no wrapper is left over. The proxy
// is installed once for the whole suite, so a test that uninstalls it has to install it again.
class Dx9Proxy : public testing::Test {
  protected:
    static void SetUpTestSuite() { dx9_proxy::install(); }
    static void TearDownTestSuite() { dx9_proxy::uninstall(); }

    // Reads the entry point from the import table each time, as a test may have changed the table.
    // The log is emptied last, so that a test's lines begin with its own calls.
    void SetUp() override {
        dx9_proxy::reset();
        auto create = reinterpret_cast<proxy_test_create9_ex_fn>(dl_imports().direct3d_create9_ex);
        ASSERT_TRUE(create != nullptr);
        ASSERT_EQ(create(D3D_SDK_VERSION, &api), D3D_OK);
        dx9_proxy::log().clear();
    }
    // Releases the members that are set, the buffer before its device and the device before the
    // api. The counts are read after that, so a reference forgotten in a test shows up here as a
    // wrapper still alive.
    void TearDown() override {
        for (IUnknown* object : {static_cast<IUnknown*>(buffer), static_cast<IUnknown*>(device),
                                 static_cast<IUnknown*>(api)})
            if (object)
                object->Release();
        // Every wrapper went with its last reference.
        EXPECT_EQ(dx9_proxy::live_buffers(), 0u);
        EXPECT_EQ(dx9_proxy::live_devices(), 0u);
        EXPECT_EQ(dx9_proxy::live_api_objects(), 0u);
        dx9_proxy::reset();
    }

    // Writes straight into the fixture's device, over whatever it held. A test that creates a
    // second time has to put the first pointer aside.
    HRESULT create_device(DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
                          D3DDEVTYPE type = D3DDEVTYPE_HAL, UINT adapter = 0) {
        D3DPRESENT_PARAMETERS p = proxy_test_parameters();
        return api->CreateDevice(adapter, type, proxy_test_window(), flags, &p, &device);
    }

    // Each pointer that is set stands for one reference which TearDown gives back. A test that
    // releases one itself must set it to null.
    IDirect3D9Ex* api = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
};

// Makes one call of each kind of log line and compares the whole log, then asks for the objects
// back and expects the proxies.
TEST_F(Dx9Proxy, LogsCallsAndAnswersItsOwnObjects) {
    ASSERT_EQ(create_device(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    D3DVIEWPORT9 viewport = {2, 3, 40, 30, 0.0f, 0.5f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    D3DRECT rect = {1, 2, 3, 4};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // Eight values for two registers of four, with a fraction and a negative to show how floats
    // are written.
    const float constants[8] = {1, 2, 3, 4, 0.5f, -1, 0, 8};
    ASSERT_EQ(device->SetVertexShaderConstantF(4, constants, 2), D3D_OK);
    ASSERT_EQ(
        device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
        D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    ASSERT_TRUE(data != nullptr);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, 16), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Numbers are the decimal values of the constants: 80 is hardware vertex processing (64) plus
    // pure device (16), 27 is D3DRS_ALPHABLENDENABLE, 8 is D3DUSAGE_WRITEONLY and 8192 is
    // D3DLOCK_DISCARD. The comparison is exact, so an additional or reordered line fails it.
    const std::vector<std::string> expected = {
        "Direct3D.CreateDevice 0 1 ptr 80 " + std::string(proxy_test_parameters_text) + " ptr",
        "SetRenderState 27 1",
        "SetViewport 2,3,40,30,0,0.5",
        "Clear 1 1,2,3,4 1 4278190335 1 0",
        "SetVertexShaderConstantF 4 1,2,3,4,0.5,-1,0,8 2",
        "CreateVertexBuffer 64 8 0 0 ptr null",
        "VertexBuffer.Lock 0 0 ptr 8192",
        "VertexBuffer.Unlock",
        "SetStreamSource 0 ptr 0 16",
        "Present null null null null",
    };
    EXPECT_EQ(dx9_proxy::log().calls, expected);

    // The objects handed back are the proxies, never the real ones behind them.
    IDirect3D9* answered_api = nullptr;
    ASSERT_EQ(device->GetDirect3D(&answered_api), D3D_OK);
    EXPECT_EQ(answered_api, static_cast<IDirect3D9*>(api));
    answered_api->Release();
    IDirect3DVertexBuffer9* answered_buffer = nullptr;
    UINT offset = 1, stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &answered_buffer, &offset, &stride), D3D_OK);
    EXPECT_EQ(answered_buffer, buffer);
    EXPECT_EQ(stride, 16u);
    // The getter added a reference to the proxy. Without this release the buffer would outlive
    // TearDown and its count would not return to zero.
    answered_buffer->Release();
    IDirect3DDevice9* answered_device = nullptr;
    ASSERT_EQ(buffer->GetDevice(&answered_device), D3D_OK);
    EXPECT_EQ(answered_device, device);
    answered_device->Release();
    // The buffer keeps the device alive, as a real one does.
    device->Release();
    // Keeps TearDown from releasing the device a second time; the one reference left is the
    // buffer's, and it goes with the buffer.
    device = nullptr;
    EXPECT_EQ(dx9_proxy::live_devices(), 1u);
}

// Follows one scripted failure through its count: with 2 as the position, the first call passes,
// the second fails and the third passes again.
TEST_F(Dx9Proxy, FailsTheNthCallsOfAMethodWithoutForwarding) {
    ASSERT_EQ(create_device(), D3D_OK);
    dx9_proxy::fail_call("SetRenderState", 2, E_FAIL);
    EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), E_FAIL);
    // Starts at a value that neither state has, so a getter that wrote nothing would be noticed.
    DWORD value = 99;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DZB_FALSE)); // the failed call never reached the device
    EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    // The failed call is logged like any other.
    EXPECT_EQ(dx9_proxy::log().named("SetRenderState").size(), 3u);

    // Failing from the nth call on, and a failed Lock hands out no pointer.
    ASSERT_EQ(
        device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr),
        D3D_OK);
    // The last argument is how many calls fail in a row; the maximum makes it every call the loop
    // makes.
    dx9_proxy::fail_call("VertexBuffer.Lock", 1, D3DERR_INVALIDCALL, UINT32_MAX);
    for (int i = 0; i < 3; ++i) {
        // A pointer that isn't null, so that the null seen afterwards must have been written by
        // the failed Lock.
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(data, nullptr);
    }

    // A refused creation hands out no object; the reset forgets the failures.
    dx9_proxy::fail_call("Direct3D.CreateDevice", 1, D3DERR_OUTOFVIDEOMEMORY);
    // create_device writes to the member, so the live device is put aside and set back below.
    // Otherwise its reference would be lost to TearDown.
    IDirect3DDevice9* first = device;
    device = nullptr;
    EXPECT_EQ(create_device(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device, nullptr);
    device = first;
    dx9_proxy::reset();
    // The buffer made before the reset still works: the failure is forgotten, while the live
    // proxies stay.
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
}

// Changes the script while the api object is already in use and expects the next answers to follow
// it, then expects the real ones after a reset.
TEST_F(Dx9Proxy, AnswersScriptedAdaptersCapsAndRefusals) {
    // Settles the real answers first, so that the differences below can come from the script
    // alone. The machine must have one adapter and support four samples.
    ASSERT_EQ(api->GetAdapterCount(), 1u);
    D3DCAPS9 real_caps = {};
    ASSERT_EQ(api->GetDeviceCaps(0, D3DDEVTYPE_HAL, &real_caps), D3D_OK);
    ASSERT_EQ(api->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3D_OK);

    dx9_proxy::script_t& script = dx9_proxy::script();
    script.adapter_count = 2;
    script.descriptions[1] = "PerfHUD";
    script.caps.vertex_shader_version = D3DVS_VERSION(2, 0);
    script.caps.pixel_shader_version = D3DPS_VERSION(2, 0);
    // Starts from the real caps and takes out one bit, so the other raster caps stay as they are.
    script.caps.raster_caps = real_caps.RasterCaps & ~DWORD(D3DPRASTERCAPS_ANISOTROPY);
    script.caps.max_anisotropy = 4;
    script.caps.dev_caps2 = 0;
    script.refused_formats.insert(D3DFMT_A16B16G16R16F);
    script.refused_multisample.insert(D3DMULTISAMPLE_4_SAMPLES);
    // The whole combination is what gets refused, not its single flags: pure device passes further
    // down together with mixed vertex processing.
    script.refused_behaviours.insert(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);

    EXPECT_EQ(api->GetAdapterCount(), 2u);
    // The extra adapter stands for the real adapter 0.
    D3DADAPTER_IDENTIFIER9 first = {}, second = {};
    ASSERT_EQ(api->GetAdapterIdentifier(0, 0, &first), D3D_OK);
    ASSERT_EQ(api->GetAdapterIdentifier(1, 0, &second), D3D_OK);
    EXPECT_STRNE(first.Description, "PerfHUD");
    EXPECT_STREQ(second.Description, "PerfHUD");
    // The same vendor on both shows that just the description was replaced.
    EXPECT_EQ(first.VendorId, second.VendorId);

    D3DCAPS9 caps = {};
    ASSERT_EQ(api->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(2, 0)));
    EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(2, 0)));
    EXPECT_EQ(caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY, 0u);
    EXPECT_EQ(caps.MaxAnisotropy, 4u);
    EXPECT_EQ(caps.DevCaps2, 0u);
    EXPECT_EQ(caps.MaxTextureWidth, real_caps.MaxTextureWidth); // unscripted fields stay real

    EXPECT_EQ(api->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(api->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8R8G8B8),
              D3D_OK);
    EXPECT_EQ(api->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3DERR_NOTAVAILABLE);

    // Creation: the refused flag set fails, another one on the extra adapter succeeds, and the
    // device's own caps answer the script too.
    EXPECT_EQ(create_device(), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(
        create_device(D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, D3DDEVTYPE_HAL, 1),
        D3D_OK);
    // Asks the device and not the api object, which is the other place where scripted caps are
    // written in.
    D3DCAPS9 device_caps = {};
    ASSERT_EQ(device->GetDeviceCaps(&device_caps), D3D_OK);
    EXPECT_EQ(device_caps.VertexShaderVersion, DWORD(D3DVS_VERSION(2, 0)));
    EXPECT_EQ(device_caps.MaxAnisotropy, 4u);

    // The reset restores the real answers.
    dx9_proxy::reset();
    EXPECT_EQ(api->GetAdapterCount(), 1u);
    ASSERT_EQ(api->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxAnisotropy, real_caps.MaxAnisotropy);
    EXPECT_EQ(api->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3D_OK);
}

// The log keeps the type the caller asked for, 2 for D3DDEVTYPE_REF, while the device underneath
// is made as hardware. The 64 is hardware vertex processing alone.
TEST_F(Dx9Proxy, PassesAReferenceDeviceOnAsHardware) {
    ASSERT_EQ(create_device(D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DDEVTYPE_REF), D3D_OK);
    EXPECT_EQ(dx9_proxy::log().named("Direct3D.CreateDevice"),
              std::vector<std::string>{"Direct3D.CreateDevice 0 2 ptr 64 " +
                                       std::string(proxy_test_parameters_text) + " ptr"});
    // These are forwarded to the real device, so they tell the type it was really made with.
    D3DDEVICE_CREATION_PARAMETERS parameters = {};
    ASSERT_EQ(device->GetCreationParameters(&parameters), D3D_OK);
    EXPECT_EQ(parameters.DeviceType, D3DDEVTYPE_HAL);
}

// Code may look for the extended interface by asking the plain object for it, and must be told
// there is none.
TEST_F(Dx9Proxy, ThePlainEntryPointGivesAnObjectWithoutTheExtendedInterface) {
    auto create = reinterpret_cast<proxy_test_create9_fn>(dl_imports().direct3d_create9);
    ASSERT_TRUE(create != nullptr);
    IDirect3D9* plain = create(D3D_SDK_VERSION);
    ASSERT_TRUE(plain != nullptr);
    // The fixture's api object and the plain one.
    EXPECT_EQ(dx9_proxy::live_api_objects(), 2u);
    void* extended = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->QueryInterface(__uuidof(IDirect3D9Ex), &extended), E_NOINTERFACE);
    EXPECT_EQ(extended, nullptr);
    EXPECT_EQ(plain->Release(), 0u);

    dx9_proxy::fail_call("Direct3DCreate9", 1, E_FAIL);
    // This entry point returns a pointer and no HRESULT, so the scripted E_FAIL can only show as
    // null.
    EXPECT_EQ(create(D3D_SDK_VERSION), nullptr);
}

// Checks both ways out of a changed import table: the reset restores the proxy's entries while it
// is installed and leaves the system's alone once it is not.
TEST_F(Dx9Proxy, ResetAndUninstallSetTheEntryPointsBack) {
    // A test that made the extended entry point missing gets the proxy's back with the reset.
    plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr);
    // The changed export takes effect in the import table only when the imports are resolved
    // again.
    dl_resolve_imports();
    EXPECT_EQ(dl_imports().direct3d_create9_ex, nullptr);
    dx9_proxy::reset();
    ASSERT_TRUE(dl_imports().direct3d_create9_ex != nullptr);

    // Uninstalled, the system's objects are made and nothing is logged.
    dx9_proxy::uninstall();
    // Read again after uninstalling, because a pointer fetched earlier would still lead to the
    // proxy.
    auto create = reinterpret_cast<proxy_test_create9_ex_fn>(dl_imports().direct3d_create9_ex);
    IDirect3D9Ex* real = nullptr;
    ASSERT_EQ(create(D3D_SDK_VERSION, &real), D3D_OK);
    EXPECT_EQ(dx9_proxy::live_api_objects(), 1u); // only the fixture's
    EXPECT_TRUE(dx9_proxy::log().calls.empty());
    real->Release();
    dx9_proxy::reset(); // leaves the system's entry points
    EXPECT_EQ(dl_imports().direct3d_create9_ex, reinterpret_cast<void*>(create));
    // The suite installs the proxy just once, so it has to be back for tests that run after this
    // one and for the uninstall at the suite's end.
    dx9_proxy::install();
}

} // namespace
} // namespace kelvo
