// The recording and failing Direct3D 9 proxy: the shared state, the call lines, the entry points
// and the API object. The device and the buffers are in dx9_proxy_device.cpp.
#include "dx9/dx9_proxy_local.h"

#include "kernel/module/dl_library.h"
#include "platform/plat_library.h"

#include <cstdio>
#include <cstring>

namespace kelvo::dx9_proxy {

namespace {

using create9_fn = IDirect3D9*(WINAPI*)(UINT);
using create9_ex_fn = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);

// Puts a recording layer between the code under test and the system's Direct3D 9. The library
// table is pointed at two entry functions that create the real API object and wrap it in
// api_proxy_t. A call on the wrapper is recorded first, may then be answered by a scripted failure
// or by the script, and otherwise goes on to the real object. Log, failures, script and live
// counts sit in one shared state, so tests have to reset it between them. The real entry points
// are kept here, null when the library or export is missing.
struct entry_points_t {
    create9_fn create9 = nullptr;
    create9_ex_fn create9_ex = nullptr;
};

// The system's entry points, looked up once in the real library (the library table of the
// platform layer answers the proxy's once installed).
const entry_points_t& real_entry_points() {
    // The module handle is not freed, so the pointers stay valid for the rest of the program.
    // Asking the system loader directly matters: a lookup through the library table would find the
    // proxy's own functions, and they would call themselves.
    static const entry_points_t entries = [] {
        entry_points_t e;
        if (HMODULE module = LoadLibraryW(L"d3d9.dll")) {
            e.create9 = reinterpret_cast<create9_fn>(
                reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9")));
            e.create9_ex = reinterpret_cast<create9_ex_fn>(
                reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9Ex")));
        }
        return e;
    }();
    return entries;
}

// The separator goes before each value but the first, so 1, 2, 3 gives "1,2,3" and a count of 0
// gives an empty string.
template <class T>
std::string joined(const T* values, size_t count, char separator = ',') {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += separator;
        out += text(values[i]);
    }
    return out;
}

} // namespace

// A function-local static is built on first use, so it is ready even for a caller running during
// static initialisation.
state_t& state() {
    static state_t s;
    return s;
}

std::string text(float v) {
    // %g keeps six significant digits: 1.0f logs as "1" and 0.1f as "0.1". Floats that differ only
    // beyond the sixth digit log alike. The longest output is far below 32 characters.
    char out[32];
    snprintf(out, sizeof out, "%g", double(v));
    return out;
}

// The contents are left out, so log lines cannot tell two interface ids apart.
std::string text(const GUID&) {
    return "guid";
}

std::string text(const RECT* r) {
    if (!r)
        return "null";
    return text(r->left) + "," + text(r->top) + "," + text(r->right) + "," + text(r->bottom);
}

std::string text(const D3DRECT* r) {
    if (!r)
        return "null";
    return text(r->x1) + "," + text(r->y1) + "," + text(r->x2) + "," + text(r->y2);
}

std::string text(const D3DVIEWPORT9* v) {
    if (!v)
        return "null";
    // A 640 by 480 viewport at the origin with depth 0 to 1 gives "0,0,640,480,0,1".
    return text(v->X) + "," + text(v->Y) + "," + text(v->Width) + "," + text(v->Height) + "," +
           text(v->MinZ) + "," + text(v->MaxZ);
}

std::string text(const D3DMATRIX* m) {
    if (!m)
        return "null";
    // The 4 by 4 array is contiguous, so it can be read as 16 floats from its first element; an
    // identity matrix starts "1,0,0,0,0,1".
    return joined(&m->m[0][0], 16);
}

std::string text(D3DPRESENT_PARAMETERS* p) {
    if (!p)
        return "null";
    // The window handle is cast to a plain pointer so that it logs as "ptr" or "null"; a real
    // handle value would change from run to run. Tests compare these lines by position, so the
    // order of the fields must stay as it is.
    return text(p->BackBufferWidth) + "," + text(p->BackBufferHeight) + "," +
           text(p->BackBufferFormat) + "," + text(p->BackBufferCount) + "," +
           text(p->MultiSampleType) + "," + text(p->MultiSampleQuality) + "," +
           text(p->SwapEffect) + "," + text(static_cast<const void*>(p->hDeviceWindow)) + "," +
           text(p->Windowed) + "," + text(p->EnableAutoDepthStencil) + "," +
           text(p->AutoDepthStencilFormat) + "," + text(p->Flags) + "," +
           text(p->FullScreen_RefreshRateInHz) + "," + text(p->PresentationInterval);
}

std::string text(const D3DGAMMARAMP* ramp) {
    if (!ramp)
        return "null";
    // The three channels follow one another, 768 values in all.
    return joined(ramp->red, 256) + "," + joined(ramp->green, 256) + "," + joined(ramp->blue, 256);
}

// A null array gives "null" whatever the count, while a non-null array with count 0 gives an empty
// string. Two rectangles give, for example, "0,0,8,8;8,8,16,16".
std::string rects_text(DWORD count, const D3DRECT* rects) {
    if (!rects)
        return "null";
    std::string out;
    for (DWORD i = 0; i < count; ++i) {
        if (i)
            out += ';';
        out += text(&rects[i]);
    }
    return out;
}

// The count is in single values, not registers: two registers of four floats need a count of 8.
template <class T>
std::string constants_text(const T* values, UINT count) {
    return values ? joined(values, count) : "null";
}
// The template's body is in this file, so other units can link just the element types instantiated
// here. A new element type needs its own line.
template std::string constants_text(const float*, UINT);
template std::string constants_text(const int*, UINT);

void append_line(std::string line) {
    state().log.calls.push_back(std::move(line));
}

// Counts a call to a scripted method and answers the result if the call falls in the failing
// window. With nth 2 and times 2, call 1 passes, calls 2 and 3 fail, and call 4 passes again. A
// method without an entry is not counted.
std::optional<HRESULT> scripted_failure(const std::string& method) {
    auto found = state().failures.find(method);
    if (found == state().failures.end())
        return std::nullopt;
    failure_t& f = found->second;
    ++f.calls;
    // Written as a subtraction because nth + times would overflow when times is UINT32_MAX. The
    // first test keeps the subtraction from going below zero.
    if (f.calls >= f.nth && f.calls - f.nth < f.times)
        return f.result;
    return std::nullopt;
}

// Each field is tested for presence, not for its value, so an override of 0 is written too. Fields
// without an override keep what the real device reported.
void apply_caps(D3DCAPS9* caps) {
    const caps_override_t& o = state().script.caps;
    if (o.vertex_shader_version)
        caps->VertexShaderVersion = *o.vertex_shader_version;
    if (o.pixel_shader_version)
        caps->PixelShaderVersion = *o.pixel_shader_version;
    if (o.raster_caps)
        caps->RasterCaps = *o.raster_caps;
    if (o.max_anisotropy)
        caps->MaxAnisotropy = *o.max_anisotropy;
    if (o.dev_caps2)
        caps->DevCaps2 = *o.dev_caps2;
    if (o.decl_types)
        caps->DeclTypes = *o.decl_types;
}

namespace {

// The API object: IDirect3D9Ex over the real one; made by the plain entry point, the extended
// methods answer D3DERR_INVALIDCALL and it does not answer the extended interface.
class api_proxy_t final : public IDirect3D9Ex {
  public:
    // Takes over the caller's one reference to the real object, which the last Release gives back.
    // real_ex is the same object under its wider type and carries no reference of its own.
    api_proxy_t(IDirect3D9* real, IDirect3D9Ex* real_ex) : real_(real), real_ex_(real_ex) {
        ++state().api_objects;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // The three ids get the same pointer, as COM's identity rule demands for IUnknown. An
        // object from the plain entry point has no real_ex_ and so refuses the extended id.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDirect3D9) ||
            (real_ex_ && iid == __uuidof(IDirect3D9Ex))) {
            AddRef();
            *out = static_cast<IDirect3D9Ex*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied out first, because the member is gone after delete this.
        ULONG left = --references_;
        if (left == 0) {
            real_->Release();
            --state().api_objects;
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* init) override {
        // The pattern of the methods below: record logs the arguments as the caller gave them and
        // yields a result if the call is scripted to fail. Returning at once then keeps the real
        // object untouched.
        if (auto failed = record("Direct3D.RegisterSoftwareDevice", init))
            return *failed;
        return real_->RegisterSoftwareDevice(init);
    }
    UINT STDMETHODCALLTYPE GetAdapterCount() override {
        // A count cannot carry the scripted result code, so the failure serves just as a signal to
        // answer 0.
        if (record("Direct3D.GetAdapterCount"))
            return 0;
        // A scripted 0 means the real count. To have a test see no adapters, script a failure of
        // "Direct3D.GetAdapterCount" instead.
        uint32_t scripted = state().script.adapter_count;
        return scripted ? scripted : real_->GetAdapterCount();
    }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override {
        if (auto failed = record("Direct3D.GetAdapterIdentifier", adapter, flags, identifier))
            return *failed;
        // The real object is asked with the mapped ordinal but the description is looked up by the
        // asked one. With one real adapter and three scripted, ordinals 0, 1 and 2 all read real
        // adapter 0 and can still carry three different names.
        HRESULT result = real_->GetAdapterIdentifier(real_adapter(adapter), flags, identifier);
        auto description = state().script.descriptions.find(adapter);
        if (SUCCEEDED(result) && identifier && description != state().script.descriptions.end()) {
            // snprintf cuts a long description to the field and terminates it; the "%s" keeps
            // percent signs in it literal.
            snprintf(identifier->Description, sizeof identifier->Description, "%s",
                     description->second.c_str());
        }
        return result;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        if (record("Direct3D.GetAdapterModeCount", adapter, format))
            return 0;
        return real_->GetAdapterModeCount(real_adapter(adapter), format);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode_index,
                                               D3DDISPLAYMODE* mode) override {
        if (auto failed = record("Direct3D.EnumAdapterModes", adapter, format, mode_index, mode))
            return *failed;
        return real_->EnumAdapterModes(real_adapter(adapter), format, mode_index, mode);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (auto failed = record("Direct3D.GetAdapterDisplayMode", adapter, mode))
            return *failed;
        return real_->GetAdapterDisplayMode(real_adapter(adapter), mode);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type,
                                              D3DFORMAT display_format, D3DFORMAT backbuffer_format,
                                              WINBOOL windowed) override {
        if (auto failed = record("Direct3D.CheckDeviceType", adapter, type, display_format,
                                 backbuffer_format, windowed))
            return *failed;
        return real_->CheckDeviceType(real_adapter(adapter), real_type(type), display_format,
                                      backbuffer_format, windowed);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type,
                                                D3DFORMAT adapter_format, DWORD usage,
                                                D3DRESOURCETYPE resource_type,
                                                D3DFORMAT format) override {
        if (auto failed = record("Direct3D.CheckDeviceFormat", adapter, type, adapter_format, usage,
                                 resource_type, format))
            return *failed;
        // The refusal comes after record, so the call is still logged and a scripted failure takes
        // precedence. It goes by the checked format alone, whatever the adapter, usage or resource
        // type.
        if (state().script.refused_formats.count(format))
            return D3DERR_NOTAVAILABLE;
        return real_->CheckDeviceFormat(real_adapter(adapter), real_type(type), adapter_format,
                                        usage, resource_type, format);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                                         D3DFORMAT surface_format, WINBOOL windowed,
                                                         D3DMULTISAMPLE_TYPE multisample,
                                                         DWORD* quality_levels) override {
        if (auto failed = record("Direct3D.CheckDeviceMultiSampleType", adapter, type,
                                 surface_format, windowed, multisample, quality_levels))
            return *failed;
        // Answered before forwarding, so quality_levels is left unwritten on a refusal.
        if (state().script.refused_multisample.count(multisample))
            return D3DERR_NOTAVAILABLE;
        return real_->CheckDeviceMultiSampleType(real_adapter(adapter), real_type(type),
                                                 surface_format, windowed, multisample,
                                                 quality_levels);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type,
                                                     D3DFORMAT adapter_format,
                                                     D3DFORMAT target_format,
                                                     D3DFORMAT depth_format) override {
        if (auto failed = record("Direct3D.CheckDepthStencilMatch", adapter, type, adapter_format,
                                 target_format, depth_format))
            return *failed;
        return real_->CheckDepthStencilMatch(real_adapter(adapter), real_type(type), adapter_format,
                                             target_format, depth_format);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type,
                                                          D3DFORMAT source_format,
                                                          D3DFORMAT target_format) override {
        if (auto failed = record("Direct3D.CheckDeviceFormatConversion", adapter, type,
                                 source_format, target_format))
            return *failed;
        return real_->CheckDeviceFormatConversion(real_adapter(adapter), real_type(type),
                                                  source_format, target_format);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type,
                                            D3DCAPS9* caps) override {
        if (auto failed = record("Direct3D.GetDeviceCaps", adapter, type, caps))
            return *failed;
        // The overrides go over a successful real answer; after a failure the structure is left as
        // the real call left it.
        HRESULT result = real_->GetDeviceCaps(real_adapter(adapter), real_type(type), caps);
        if (SUCCEEDED(result) && caps)
            apply_caps(caps);
        return result;
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override {
        if (record("Direct3D.GetAdapterMonitor", adapter))
            return nullptr;
        return real_->GetAdapterMonitor(real_adapter(adapter));
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window,
                                           DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                                           IDirect3DDevice9** device) override {
        // Cleared before anything can return, so a scripted failure or a refusal leaves null and
        // not a stale pointer.
        if (device)
            *device = nullptr;
        if (auto failed = record("Direct3D.CreateDevice", adapter, type,
                                 static_cast<const void*>(focus_window), flags, parameters, device))
            return *failed;
        // The flags are compared as one whole value, not bit by bit: refusing 64 does not refuse
        // 66.
        if (state().script.refused_behaviours.count(flags))
            return D3DERR_NOTAVAILABLE;
        // With nowhere to put a wrapper, the call goes on unchanged and the caller gets the real
        // object's own answer.
        if (!device)
            return real_->CreateDevice(real_adapter(adapter), real_type(type), focus_window, flags,
                                       parameters, device);
        // Received in a local, so the unwrapped device does not reach the caller. The wrapper is
        // given this object as well, which lets the device lead back to the proxy and not to the
        // real API object.
        IDirect3DDevice9* real_device = nullptr;
        HRESULT result = real_->CreateDevice(real_adapter(adapter), real_type(type), focus_window,
                                             flags, parameters, &real_device);
        if (SUCCEEDED(result))
            *device = wrap_device(real_device, this);
        return result;
    }

    UINT STDMETHODCALLTYPE GetAdapterModeCountEx(UINT adapter,
                                                 const D3DDISPLAYMODEFILTER* filter) override {
        // record stands first in the condition, so the call is logged even on an object without
        // the extended interface.
        if (record("Direct3D.GetAdapterModeCountEx", adapter, filter) || !real_ex_)
            return 0;
        return real_ex_->GetAdapterModeCountEx(real_adapter(adapter), filter);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModesEx(UINT adapter, const D3DDISPLAYMODEFILTER* filter,
                                                 UINT mode_index, D3DDISPLAYMODEEX* mode) override {
        if (auto failed = record("Direct3D.EnumAdapterModesEx", adapter, filter, mode_index, mode))
            return *failed;
        // Checked after record: on a plain object the call is still logged, and a scripted result
        // wins over D3DERR_INVALIDCALL.
        if (!real_ex_)
            return D3DERR_INVALIDCALL;
        return real_ex_->EnumAdapterModesEx(real_adapter(adapter), filter, mode_index, mode);
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayModeEx(UINT adapter, D3DDISPLAYMODEEX* mode,
                                                      D3DDISPLAYROTATION* rotation) override {
        if (auto failed = record("Direct3D.GetAdapterDisplayModeEx", adapter, mode, rotation))
            return *failed;
        if (!real_ex_)
            return D3DERR_INVALIDCALL;
        return real_ex_->GetAdapterDisplayModeEx(real_adapter(adapter), mode, rotation);
    }
    // Extended devices are not wrapped: the call is logged and refused.
    HRESULT STDMETHODCALLTYPE CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus_window,
                                             DWORD flags, D3DPRESENT_PARAMETERS* parameters,
                                             D3DDISPLAYMODEEX* mode,
                                             IDirect3DDevice9Ex** device) override {
        if (device)
            *device = nullptr;
        if (auto failed =
                record("Direct3D.CreateDeviceEx", adapter, type,
                       static_cast<const void*>(focus_window), flags, parameters, mode, device))
            return *failed;
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterLUID(UINT adapter, LUID* luid) override {
        if (auto failed = record("Direct3D.GetAdapterLUID", adapter, luid))
            return *failed;
        if (!real_ex_)
            return D3DERR_INVALIDCALL;
        return real_ex_->GetAdapterLUID(real_adapter(adapter), luid);
    }

  private:
    // Private, so the object can be neither placed on the stack nor deleted from outside; Release
    // is the way to end it.
    ~api_proxy_t() = default;

    // Scripted adapters past the real ones stand for the real adapter 0.
    UINT real_adapter(UINT adapter) { return adapter < real_->GetAdapterCount() ? adapter : 0; }
    // The log still shows the type as asked, because record is given the original and the mapping
    // is applied just to the forwarded call.
    static D3DDEVTYPE real_type(D3DDEVTYPE type) {
        return type == D3DDEVTYPE_REF ? D3DDEVTYPE_HAL : type;
    }

    // Holds the one reference that the last Release returns.
    IDirect3D9* real_;
    IDirect3D9Ex* real_ex_; // the same object when extended, else null
    // Starts at 1 for whoever receives the new object, so the creating functions do not call
    // AddRef.
    ULONG references_ = 1;
};

IDirect3D9* WINAPI proxy_create9(UINT sdk_version) {
    if (record("Direct3DCreate9", sdk_version))
        return nullptr;
    IDirect3D9* real = real_direct3d_create9(sdk_version);
    // The null second argument is what makes this a plain object: it switches off the extended
    // methods and the extended id.
    return real ? new api_proxy_t(real, nullptr) : nullptr;
}

HRESULT WINAPI proxy_create9_ex(UINT sdk_version, IDirect3D9Ex** out) {
    // Cleared ahead of record, so a scripted failure also leaves null behind.
    if (out)
        *out = nullptr;
    if (auto failed = record("Direct3DCreate9Ex", sdk_version, out))
        return *failed;
    if (!out)
        return D3DERR_INVALIDCALL;
    IDirect3D9Ex* real = nullptr;
    HRESULT result = real_direct3d_create9_ex(sdk_version, &real);
    // The same pointer goes in twice, but there is one reference to it and it is released once,
    // through real_.
    if (SUCCEEDED(result))
        *out = new api_proxy_t(real, real);
    return result;
}

// Imports are resolved after both exports are set, so callers are not bound to one proxied and one
// real function. Resolving again is needed because imports already bound would keep their earlier
// target.
void set_entry_points(void* create9, void* create9_ex) {
    plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", create9_ex);
    plat_library_set_export("d3d9.dll", "Direct3DCreate9", create9);
    dl_resolve_imports();
}

} // namespace

// The flag tells reset to set the entry points again; calling this repeatedly has the same effect
// as calling it once.
void install() {
    state().installed = true;
    set_entry_points(reinterpret_cast<void*>(&proxy_create9),
                     reinterpret_cast<void*>(&proxy_create9_ex));
}

// Changes the entry points and nothing else: objects created through the proxy stay wrapped, and
// they go on logging and following the script until released.
void uninstall() {
    state().installed = false;
    set_entry_points(reinterpret_cast<void*>(real_entry_points().create9),
                     reinterpret_cast<void*>(real_entry_points().create9_ex));
}

// The live counts are deliberately not cleared, since they belong to objects that may still exist
// and will count themselves down on release. A proxy that was not installed stays that way.
void reset() {
    if (state().installed)
        install();
    state().log.clear();
    state().failures.clear();
    state().script = script_t{};
}

// Returns the live log and not a copy, so calls made later show up through the same reference.
call_log_t& log() {
    return state().log;
}

script_t& script() {
    return state().script;
}

// The fresh record starts with 0 calls, which is why nth counts from now. nth has to be at least
// 1: with nth 0 and times 1 the first call tests 1 - 0 < 1 and nothing fails. Note that failure_t
// takes times before result, unlike the parameters.
void fail_call(const std::string& method, uint32_t nth, HRESULT result, uint32_t times) {
    state().failures[method] = failure_t{nth, times, result, 0};
}

// Raised in the api_proxy_t constructor and lowered by its last Release, so a value above 0 after
// a test's cleanup points to a reference still held.
uint32_t live_api_objects() {
    return state().api_objects;
}
uint32_t live_devices() {
    return state().devices;
}
uint32_t live_buffers() {
    return state().buffers;
}

// Goes straight to the system's function, so nothing is logged and scripted failures do not apply.
// proxy_create9 gets the object it wraps from here too.
IDirect3D9* real_direct3d_create9(UINT sdk_version) {
    create9_fn create = real_entry_points().create9;
    return create ? create(sdk_version) : nullptr;
}

HRESULT real_direct3d_create9_ex(UINT sdk_version, IDirect3D9Ex** out) {
    create9_ex_fn create = real_entry_points().create9_ex;
    // When the export is missing the out-pointer is nulled here, since no real call will do it; a
    // null out is accepted on this path.
    if (!create) {
        if (out)
            *out = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    return create(sdk_version, out);
}

} // namespace kelvo::dx9_proxy
