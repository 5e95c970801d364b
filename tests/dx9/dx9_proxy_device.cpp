// The proxy device and its vertex and index buffers.
#include "dx9/dx9_proxy_local.h"

#include <map>
#include <tuple>
#include <type_traits>

namespace kelvo::dx9_proxy {

namespace {

// Live buffer proxies by their real buffer, so that buffers handed to the device are unwrapped
// and buffers the device answers are wrapped again.
std::map<IUnknown*, IUnknown*>& buffer_proxies() {
    // Built on the first call and shared by vertex and index buffers alike. The map holds no
    // references of its own: a proxy enters itself when it is made and takes itself out before it
    // lets go of the real buffer, so a key stands for a real buffer that is still alive.
    static std::map<IUnknown*, IUnknown*> proxies;
    return proxies;
}

// The real buffer of a buffer handed in (a proxy, or a real buffer passed through as it is).
template <class I>
I* unwrap(I* buffer);

// Trades the reference that a real getter has just added for one on the proxy, so the caller still
// owns exactly one reference, now on the object it knows. A real buffer without a live proxy comes
// back untouched, with its reference.
template <class I>
I* wrapped(I* real) {
    auto found = buffer_proxies().find(real);
    if (found == buffer_proxies().end())
        return real;
    // This can't be the last reference, since a registered proxy holds one on its real buffer
    // until it has left the map.
    real->Release();
    found->second->AddRef();
    // The cast down from IUnknown holds because a proxy is registered under a real buffer of its
    // own interface, so an index buffer's address can't lead to a vertex buffer's proxy.
    return static_cast<I*>(found->second);
}

// What differs between the two buffer interfaces, for buffer_proxy_t to share one body. The
// general template has no definition, so a proxy over another interface fails to compile.
template <class I>
struct buffer_kind;
template <>
struct buffer_kind<IDirect3DVertexBuffer9> {
    using desc_t = D3DVERTEXBUFFER_DESC;
    // Begins the method's name in the call lines and is also part of the name a failure is
    // scripted under, as in "VertexBuffer.Lock". A change here has to be made in the tests'
    // strings as well.
    static constexpr const char* prefix = "VertexBuffer.";
};
template <>
struct buffer_kind<IDirect3DIndexBuffer9> {
    using desc_t = D3DINDEXBUFFER_DESC;
    static constexpr const char* prefix = "IndexBuffer.";
};

// A vertex or index buffer over the real one; keeps its proxy device alive, as a real buffer
// keeps its device.
template <class I>
class buffer_proxy_t final : public I {
    using desc_t = typename buffer_kind<I>::desc_t;

  public:
    // Takes over the reference that came with the creation of the real buffer, hence no AddRef on
    // it. The device given is the proxy, not the real device, and gets a reference because the
    // caller keeps its own.
    buffer_proxy_t(I* real, IDirect3DDevice9* device) : real_(real), device_(device) {
        device_->AddRef();
        buffer_proxies()[real_] = this;
        // Counted down in Release, so the number is zero again once the last buffer proxy is gone.
        ++state().buffers;
    }

    // Lends the pointer without adding a reference; it holds as long as the proxy does.
    I* real() const { return real_; }

    // Answered here and not forwarded, since the real object would hand out itself and the caller
    // would then get round the proxy. The three interfaces known give one and the same pointer,
    // and any other id clears the output. Reference counting and this method leave no call line.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDirect3DResource9) ||
            iid == __uuidof(I)) {
            AddRef();
            *out = static_cast<I*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts the proxy's own users. The real buffer's count is left alone: the proxy holds a
    // single reference there for its whole life.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The last reference undoes the constructor's work. The order matters: the map entry goes
    // while the real address is still valid, as an entry left behind could match a later buffer
    // made at the same address.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) {
            buffer_proxies().erase(real_);
            real_->Release();
            // May destroy the device proxy, when the caller had already released the device and
            // this buffer was what kept it.
            device_->Release();
            --state().buffers;
            delete this;
        }
        // The count was copied to a local because the member is gone once the proxy has deleted
        // itself.
        return left;
    }

    // Answers the proxy device, where the real buffer would name the real one. The call is
    // recorded before the null check, so a call with a null output is logged and counted too.
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        // The pattern of the methods below: record logs the call and may give a scripted result.
        // What is tested is whether there is a result, not its value, so a scripted S_OK would
        // stop the call just as an error does.
        if (auto failed = record(name("GetDevice").c_str(), device))
            return *failed;
        if (!device)
            return D3DERR_INVALIDCALL;
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size,
                                             DWORD flags) override {
        if (auto failed = record(name("SetPrivateData").c_str(), guid, data, size, flags))
            return *failed;
        return real_->SetPrivateData(guid, data, size, flags);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override {
        if (auto failed = record(name("GetPrivateData").c_str(), guid, data, size))
            return *failed;
        return real_->GetPrivateData(guid, data, size);
    }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override {
        if (auto failed = record(name("FreePrivateData").c_str(), guid))
            return *failed;
        return real_->FreePrivateData(guid);
    }
    // The return type has no room for an HRESULT, so a scripted failure shows as 0 and its own
    // code is lost. GetPriority does the same.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override {
        if (record(name("SetPriority").c_str(), priority))
            return 0;
        return real_->SetPriority(priority);
    }
    DWORD STDMETHODCALLTYPE GetPriority() override {
        if (record(name("GetPriority").c_str()))
            return 0;
        return real_->GetPriority();
    }
    // With nothing to return, a scripted failure shows only in the real buffer not being
    // preloaded; the call line is written either way.
    void STDMETHODCALLTYPE PreLoad() override {
        if (!record(name("PreLoad").c_str()))
            real_->PreLoad();
    }
    // The zero is none of the enumerators, so a scripted failure can't be taken for a real
    // resource type.
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override {
        if (record(name("GetType").c_str()))
            return D3DRESOURCETYPE(0);
        return real_->GetType();
    }
    // A scripted failure also clears the caller's pointer, so that code which ignores the result
    // meets a null instead of an address left from an earlier lock. The real buffer isn't locked
    // then, and no Unlock is due.
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        if (auto failed = record(name("Lock").c_str(), offset, size, data, flags)) {
            if (data)
                *data = nullptr;
            return *failed;
        }
        return real_->Lock(offset, size, data, flags);
    }
    // When this fails by script, the real buffer stays locked, because the call doesn't reach it.
    HRESULT STDMETHODCALLTYPE Unlock() override {
        if (auto failed = record(name("Unlock").c_str()))
            return *failed;
        return real_->Unlock();
    }
    // The parameter type comes from buffer_kind, as it has to match the interface's own signature
    // for the override to compile.
    HRESULT STDMETHODCALLTYPE GetDesc(desc_t* desc) override {
        if (auto failed = record(name("GetDesc").c_str(), desc))
            return *failed;
        return real_->GetDesc(desc);
    }

  private:
    // Private, so that Release is the one way to destroy a proxy: one on the stack or a delete
    // from outside doesn't compile.
    ~buffer_proxy_t() = default;

    // Gives a temporary string. Its c_str() is used within the same full expression as the record
    // call, which builds its line from it before the temporary goes.
    static std::string name(const char* method) {
        return std::string(buffer_kind<I>::prefix) + method;
    }

    I* real_;
    // The proxy device, with a reference held from the constructor to the last Release.
    IDirect3DDevice9* device_;
    // Starts at one for whoever made the proxy, so the result of new can be handed out without an
    // AddRef.
    ULONG references_ = 1;
};

// Searches by value, because the map is keyed by the real buffer, and casts only after a match, so
// a real buffer is never treated as a proxy. Null matches no entry and comes back as null, which
// lets a caller unbind a buffer. The definition stands below the class because it calls real().
template <class I>
I* unwrap(I* buffer) {
    for (const auto& [real, proxy] : buffer_proxies())
        if (proxy == buffer)
            return static_cast<buffer_proxy_t<I>*>(buffer)->real();
    return buffer;
}

// Logs the call, answers a scripted failure, else forwards with the same arguments.
#define FORWARD(method, params, args)                                                              \
    HRESULT STDMETHODCALLTYPE method params override {                                             \
        if (auto failed = record_call(#method, std::make_tuple args))                              \
            return *failed;                                                                        \
        return real_->method args;                                                                 \
    }

// Lets FORWARD write its argument list once, parentheses included, and use it twice. With (State,
// Value) the macro makes std::make_tuple (State, Value) for the log and real_->SetRenderState
// (State, Value) for the call; with () the tuple is empty and the line is the bare method name.
// The tuple keeps each argument's type, which picks the text overload: a const RECT* is sent to
// the rectangle's, while an interface pointer becomes "ptr" or "null".
template <class... A>
std::optional<HRESULT> record_call(const char* method, const std::tuple<A...>& args) {
    return std::apply([method](const A&... a) { return record(method, a...); }, args);
}

// A device over the real one that records its calls. Methods that merely pass on and return an
// HRESULT come from FORWARD; those written out return another type, translate buffers, log the
// contents of arrays or change the answer. Textures, surfaces, shaders and the other objects cross
// as the real ones, so they need no translation. A new method that takes or gives a vertex or
// index buffer must use unwrap or wrapped and can't be a plain FORWARD.
class device_proxy_t final : public IDirect3DDevice9 {
  public:
    // The api object gets a reference of its own, as the caller keeps the one it has; the real
    // device's is taken over.
    device_proxy_t(IDirect3DDevice9* real, IDirect3D9* api) : real_(real), api_(api) {
        api_->AddRef();
        ++state().devices;
    }

    // Other interfaces are refused without asking the real device, IDirect3DDevice9Ex among them,
    // so a caller can't reach the real device by this way.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDirect3DDevice9)) {
            AddRef();
            *out = static_cast<IDirect3DDevice9*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Buffer proxies hold references here, so this reaches zero only after the last of them has
    // gone. The real device is released before the api object it was made from.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) {
            real_->Release();
            api_->Release();
            --state().devices;
            delete this;
        }
        return left;
    }

    // A scripted failure can only show as 0 here, whatever result was scripted. The other methods
    // that return a plain value also fall back to zero or FALSE.
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override {
        if (record("GetAvailableTextureMem"))
            return 0;
        return real_->GetAvailableTextureMem();
    }
    // Clears the output first, so a scripted failure leaves null behind. The log is given the
    // address of the output and not its content, so it still says "ptr". The object answered is
    // the one the device was made with, not the real device's.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** api) override {
        if (api)
            *api = nullptr;
        if (auto failed = record("GetDirect3D", api))
            return *failed;
        if (!api)
            return D3DERR_INVALIDCALL;
        api_->AddRef();
        *api = api_;
        return D3D_OK;
    }
    // The script is written over the caps the real device has filled in, so fields without a
    // script keep their real values. A failed call is left alone, as there is nothing filled in to
    // change.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override {
        if (auto failed = record("GetDeviceCaps", caps))
            return *failed;
        HRESULT result = real_->GetDeviceCaps(caps);
        if (SUCCEEDED(result) && caps)
            apply_caps(caps);
        return result;
    }
    // A void method can't report a scripted failure; it just leaves the real cursor where it is.
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override {
        if (!record("SetCursorPosition", x, y, flags))
            real_->SetCursorPosition(x, y, flags);
    }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL show) override {
        if (record("ShowCursor", show))
            return FALSE;
        return real_->ShowCursor(show);
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override {
        if (record("GetNumberOfSwapChains"))
            return 0;
        return real_->GetNumberOfSwapChains();
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT swap_chain, DWORD flags,
                                        const D3DGAMMARAMP* ramp) override {
        if (!record("SetGammaRamp", swap_chain, flags, ramp))
            real_->SetGammaRamp(swap_chain, flags, ramp);
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT swap_chain, D3DGAMMARAMP* ramp) override {
        if (!record("GetGammaRamp", swap_chain, ramp))
            real_->GetGammaRamp(swap_chain, ramp);
    }
    // Shares create_buffer with the index buffers. The output's type selects the proxy and the
    // real call there, and the FVF travels in the place of the format.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer,
                                                 HANDLE* shared) override {
        return create_buffer("CreateVertexBuffer", length, usage, fvf, pool, buffer, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                                                HANDLE* shared) override {
        return create_buffer("CreateIndexBuffer", length, usage, format, pool, buffer, shared);
    }
    // Logs the rectangles by value where a plain forward would write "ptr". One rectangle {1, 2,
    // 3, 4} with D3DCLEAR_TARGET, colour 0xFF0000FF, depth 1 and stencil 0 gives "Clear 1 1,2,3,4
    // 1 4278190335 1 0".
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags,
                                    D3DCOLOR color, float z, DWORD stencil) override {
        if (auto failed = record("Clear", rect_count, rects_text(rect_count, rects), flags, color,
                                 z, stencil))
            return *failed;
        return real_->Clear(rect_count, rects, flags, color, z, stencil);
    }
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override {
        if (record("GetSoftwareVertexProcessing"))
            return FALSE;
        return real_->GetSoftwareVertexProcessing();
    }
    float STDMETHODCALLTYPE GetNPatchMode() override {
        if (record("GetNPatchMode"))
            return 0;
        return real_->GetNPatchMode();
    }
    // Logs the pointer as the caller gave it and unwraps only the target; the declaration is a
    // real object already.
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT source_start, UINT target_index, UINT count,
                                              IDirect3DVertexBuffer9* target,
                                              IDirect3DVertexDeclaration9* declaration,
                                              DWORD flags) override {
        if (auto failed = record("ProcessVertices", source_start, target_index, count, target,
                                 declaration, flags))
            return *failed;
        return real_->ProcessVertices(source_start, target_index, count, unwrap(target),
                                      declaration, flags);
    }
    // The real device has to be given a buffer of its own making, so the proxy is replaced by the
    // real one. A null buffer stays null and unbinds the stream.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer,
                                              UINT offset, UINT stride) override {
        if (auto failed = record("SetStreamSource", stream, buffer, offset, stride))
            return *failed;
        return real_->SetStreamSource(stream, unwrap(buffer), offset, stride);
    }
    // The real device answers its real buffer with a reference added; wrapped swaps both for the
    // proxy. A stream with nothing bound gives null and is passed on as it is.
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer,
                                              UINT* offset, UINT* stride) override {
        if (auto failed = record("GetStreamSource", stream, buffer, offset, stride))
            return *failed;
        HRESULT result = real_->GetStreamSource(stream, buffer, offset, stride);
        if (SUCCEEDED(result) && buffer && *buffer)
            *buffer = wrapped(*buffer);
        return result;
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* buffer) override {
        if (auto failed = record("SetIndices", buffer))
            return *failed;
        return real_->SetIndices(unwrap(buffer));
    }
    // The same exchange as in GetStreamSource, so a caller gets back the pointer it gave to
    // SetIndices while that proxy lives.
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** buffer) override {
        if (auto failed = record("GetIndices", buffer))
            return *failed;
        HRESULT result = real_->GetIndices(buffer);
        if (SUCCEEDED(result) && buffer && *buffer)
            *buffer = wrapped(*buffer);
        return result;
    }

// The setters of shader constants, apart from FORWARD because the log shows the values and not
// just "ptr". The count stays in registers for the real call and for the end of the line, and is
// multiplied only to tell how many values to print.
#define CONSTANTS(method, type, per_register)                                                      \
    HRESULT STDMETHODCALLTYPE method(UINT start, const type* data, UINT count) override {          \
        if (auto failed =                                                                          \
                record(#method, start, constants_text(data, count * per_register), count))         \
            return *failed;                                                                        \
        return real_->method(start, data, count);                                                  \
    }
    // Float and integer registers hold four values and a boolean register one. Two float registers
    // from register 4 on therefore log 2 * 4 = 8 numbers between the 4 and the 2.
    CONSTANTS(SetVertexShaderConstantF, float, 4)
    CONSTANTS(SetVertexShaderConstantI, int, 4)
    CONSTANTS(SetVertexShaderConstantB, WINBOOL, 1)
    CONSTANTS(SetPixelShaderConstantF, float, 4)
    CONSTANTS(SetPixelShaderConstantI, int, 4)
    CONSTANTS(SetPixelShaderConstantB, WINBOOL, 1)
#undef CONSTANTS

    FORWARD(TestCooperativeLevel, (), ())
    FORWARD(EvictManagedResources, (), ())
    FORWARD(GetDisplayMode, (UINT iSwapChain, D3DDISPLAYMODE* pMode), (iSwapChain, pMode))
    FORWARD(GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS * pParameters), (pParameters))
    FORWARD(SetCursorProperties, (UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap),
            (XHotSpot, YHotSpot, pCursorBitmap))
    FORWARD(CreateAdditionalSwapChain,
            (D3DPRESENT_PARAMETERS * pPresentationParameters, IDirect3DSwapChain9** pSwapChain),
            (pPresentationParameters, pSwapChain))
    FORWARD(GetSwapChain, (UINT iSwapChain, IDirect3DSwapChain9** pSwapChain),
            (iSwapChain, pSwapChain))
    FORWARD(Reset, (D3DPRESENT_PARAMETERS * pPresentationParameters), (pPresentationParameters))
    FORWARD(Present,
            (const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
             const RGNDATA* dirty_region),
            (src_rect, dst_rect, dst_window_override, dirty_region))
    FORWARD(GetBackBuffer,
            (UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
             IDirect3DSurface9** ppBackBuffer),
            (iSwapChain, iBackBuffer, Type, ppBackBuffer))
    FORWARD(GetRasterStatus, (UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus),
            (iSwapChain, pRasterStatus))
    FORWARD(SetDialogBoxMode, (WINBOOL bEnableDialogs), (bEnableDialogs))
    FORWARD(CreateTexture,
            (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
             IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle),
            (Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle))
    FORWARD(CreateVolumeTexture,
            (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
             D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle),
            (Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle))
    FORWARD(CreateCubeTexture,
            (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
             IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle),
            (EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle))
    FORWARD(CreateRenderTarget,
            (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
             DWORD MultisampleQuality, WINBOOL Lockable, IDirect3DSurface9** ppSurface,
             HANDLE* pSharedHandle),
            (Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
             pSharedHandle))
    FORWARD(CreateDepthStencilSurface,
            (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
             DWORD MultisampleQuality, WINBOOL Discard, IDirect3DSurface9** ppSurface,
             HANDLE* pSharedHandle),
            (Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface,
             pSharedHandle))
    FORWARD(UpdateSurface,
            (IDirect3DSurface9 * src_surface, const RECT* src_rect, IDirect3DSurface9* dst_surface,
             const POINT* dst_point),
            (src_surface, src_rect, dst_surface, dst_point))
    FORWARD(UpdateTexture,
            (IDirect3DBaseTexture9 * pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture),
            (pSourceTexture, pDestinationTexture))
    FORWARD(GetRenderTargetData,
            (IDirect3DSurface9 * pRenderTarget, IDirect3DSurface9* pDestSurface),
            (pRenderTarget, pDestSurface))
    FORWARD(GetFrontBufferData, (UINT iSwapChain, IDirect3DSurface9* pDestSurface),
            (iSwapChain, pDestSurface))
    FORWARD(StretchRect,
            (IDirect3DSurface9 * src_surface, const RECT* src_rect, IDirect3DSurface9* dst_surface,
             const RECT* dst_rect, D3DTEXTUREFILTERTYPE filter),
            (src_surface, src_rect, dst_surface, dst_rect, filter))
    FORWARD(ColorFill, (IDirect3DSurface9 * surface, const RECT* rect, D3DCOLOR color),
            (surface, rect, color))
    FORWARD(CreateOffscreenPlainSurface,
            (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface,
             HANDLE* pSharedHandle),
            (Width, Height, Format, Pool, ppSurface, pSharedHandle))
    FORWARD(SetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget),
            (RenderTargetIndex, pRenderTarget))
    FORWARD(GetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget),
            (RenderTargetIndex, ppRenderTarget))
    FORWARD(SetDepthStencilSurface, (IDirect3DSurface9 * pNewZStencil), (pNewZStencil))
    FORWARD(GetDepthStencilSurface, (IDirect3DSurface9 * *ppZStencilSurface), (ppZStencilSurface))
    FORWARD(BeginScene, (), ())
    FORWARD(EndScene, (), ())
    FORWARD(SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix), (state, matrix))
    FORWARD(GetTransform, (D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix), (State, pMatrix))
    FORWARD(MultiplyTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix),
            (state, matrix))
    FORWARD(SetViewport, (const D3DVIEWPORT9* viewport), (viewport))
    FORWARD(GetViewport, (D3DVIEWPORT9 * pViewport), (pViewport))
    FORWARD(SetMaterial, (const D3DMATERIAL9* material), (material))
    FORWARD(GetMaterial, (D3DMATERIAL9 * pMaterial), (pMaterial))
    FORWARD(SetLight, (DWORD index, const D3DLIGHT9* light), (index, light))
    FORWARD(GetLight, (DWORD Index, D3DLIGHT9* a1), (Index, a1))
    FORWARD(LightEnable, (DWORD Index, WINBOOL Enable), (Index, Enable))
    FORWARD(GetLightEnable, (DWORD Index, WINBOOL* pEnable), (Index, pEnable))
    FORWARD(SetClipPlane, (DWORD index, const float* plane), (index, plane))
    FORWARD(GetClipPlane, (DWORD Index, float* pPlane), (Index, pPlane))
    FORWARD(SetRenderState, (D3DRENDERSTATETYPE State, DWORD Value), (State, Value))
    FORWARD(GetRenderState, (D3DRENDERSTATETYPE State, DWORD* pValue), (State, pValue))
    FORWARD(CreateStateBlock, (D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB), (Type, ppSB))
    FORWARD(BeginStateBlock, (), ())
    FORWARD(EndStateBlock, (IDirect3DStateBlock9 * *ppSB), (ppSB))
    FORWARD(SetClipStatus, (const D3DCLIPSTATUS9* clip_status), (clip_status))
    FORWARD(GetClipStatus, (D3DCLIPSTATUS9 * pClipStatus), (pClipStatus))
    FORWARD(GetTexture, (DWORD Stage, IDirect3DBaseTexture9** ppTexture), (Stage, ppTexture))
    FORWARD(SetTexture, (DWORD Stage, IDirect3DBaseTexture9* pTexture), (Stage, pTexture))
    FORWARD(GetTextureStageState, (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue),
            (Stage, Type, pValue))
    FORWARD(SetTextureStageState, (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value),
            (Stage, Type, Value))
    FORWARD(GetSamplerState, (DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue),
            (Sampler, Type, pValue))
    FORWARD(SetSamplerState, (DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value),
            (Sampler, Type, Value))
    FORWARD(ValidateDevice, (DWORD * pNumPasses), (pNumPasses))
    FORWARD(SetPaletteEntries, (UINT palette_idx, const PALETTEENTRY* entries),
            (palette_idx, entries))
    FORWARD(GetPaletteEntries, (UINT PaletteNumber, PALETTEENTRY* pEntries),
            (PaletteNumber, pEntries))
    FORWARD(SetCurrentTexturePalette, (UINT PaletteNumber), (PaletteNumber))
    FORWARD(GetCurrentTexturePalette, (UINT * PaletteNumber), (PaletteNumber))
    FORWARD(SetScissorRect, (const RECT* rect), (rect))
    FORWARD(GetScissorRect, (RECT * pRect), (pRect))
    FORWARD(SetSoftwareVertexProcessing, (WINBOOL bSoftware), (bSoftware))
    FORWARD(SetNPatchMode, (float nSegments), (nSegments))
    FORWARD(DrawPrimitive, (D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount),
            (PrimitiveType, StartVertex, PrimitiveCount))
    FORWARD(DrawIndexedPrimitive,
            (D3DPRIMITIVETYPE a0, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices,
             UINT startIndex, UINT primCount),
            (a0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount))
    FORWARD(DrawPrimitiveUP,
            (D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data, UINT stride),
            (primitive_type, primitive_count, data, stride))
    FORWARD(DrawIndexedPrimitiveUP,
            (D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count,
             UINT primitive_count, const void* index_data, D3DFORMAT index_format, const void* data,
             UINT stride),
            (primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
             index_format, data, stride))
    FORWARD(CreateVertexDeclaration,
            (const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration),
            (elements, declaration))
    FORWARD(SetVertexDeclaration, (IDirect3DVertexDeclaration9 * pDecl), (pDecl))
    FORWARD(GetVertexDeclaration, (IDirect3DVertexDeclaration9 * *ppDecl), (ppDecl))
    FORWARD(SetFVF, (DWORD FVF), (FVF))
    FORWARD(GetFVF, (DWORD * pFVF), (pFVF))
    FORWARD(CreateVertexShader, (const DWORD* byte_code, IDirect3DVertexShader9** shader),
            (byte_code, shader))
    FORWARD(SetVertexShader, (IDirect3DVertexShader9 * pShader), (pShader))
    FORWARD(GetVertexShader, (IDirect3DVertexShader9 * *ppShader), (ppShader))
    FORWARD(GetVertexShaderConstantF,
            (UINT StartRegister, float* pConstantData, UINT Vector4fCount),
            (StartRegister, pConstantData, Vector4fCount))
    FORWARD(GetVertexShaderConstantI, (UINT StartRegister, int* pConstantData, UINT Vector4iCount),
            (StartRegister, pConstantData, Vector4iCount))
    FORWARD(GetVertexShaderConstantB, (UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount),
            (StartRegister, pConstantData, BoolCount))
    FORWARD(SetStreamSourceFreq, (UINT StreamNumber, UINT Divider), (StreamNumber, Divider))
    FORWARD(GetStreamSourceFreq, (UINT StreamNumber, UINT* Divider), (StreamNumber, Divider))
    FORWARD(CreatePixelShader, (const DWORD* byte_code, IDirect3DPixelShader9** shader),
            (byte_code, shader))
    FORWARD(SetPixelShader, (IDirect3DPixelShader9 * pShader), (pShader))
    FORWARD(GetPixelShader, (IDirect3DPixelShader9 * *ppShader), (ppShader))
    FORWARD(GetPixelShaderConstantF, (UINT StartRegister, float* pConstantData, UINT Vector4fCount),
            (StartRegister, pConstantData, Vector4fCount))
    FORWARD(GetPixelShaderConstantI, (UINT StartRegister, int* pConstantData, UINT Vector4iCount),
            (StartRegister, pConstantData, Vector4iCount))
    FORWARD(GetPixelShaderConstantB, (UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount),
            (StartRegister, pConstantData, BoolCount))
    FORWARD(DrawRectPatch,
            (UINT handle, const float* segment_count, const D3DRECTPATCH_INFO* patch_info),
            (handle, segment_count, patch_info))
    FORWARD(DrawTriPatch,
            (UINT handle, const float* segment_count, const D3DTRIPATCH_INFO* patch_info),
            (handle, segment_count, patch_info))
    FORWARD(DeletePatch, (UINT Handle), (Handle))
    FORWARD(CreateQuery, (D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery), (Type, ppQuery))

  private:
    // Private for the same reason as the buffer's: a device goes through its last Release.
    ~device_proxy_t() = default;

    // The common body of both creations: log, create the real buffer, put a proxy over it. The
    // method name is passed in since it is both the call line's first word and the key for
    // scripted failures.
    template <class I, class F>
    HRESULT create_buffer(const char* method, UINT length, DWORD usage, F format, D3DPOOL pool,
                          I** buffer, HANDLE* shared) {
        // Done before anything can fail, so each path that makes no buffer leaves the caller with
        // null.
        if (buffer)
            *buffer = nullptr;
        if (auto failed = record(method, length, usage, format, pool, buffer, shared))
            return *failed;
        // Refused before the real device is asked, because a buffer made now could be handed to
        // nobody and would leak.
        if (!buffer)
            return D3DERR_INVALIDCALL;
        // Kept in a local so that the real pointer doesn't show up in the caller's variable, not
        // even for a moment.
        I* real = nullptr;
        HRESULT result;
        // Has to be decided at compile time: the format is a DWORD for a vertex buffer and a
        // D3DFORMAT for an index buffer, and a DWORD doesn't convert to the enumeration by itself.
        if constexpr (std::is_same_v<I, IDirect3DVertexBuffer9>)
            result = real_->CreateVertexBuffer(length, usage, format, pool, &real, shared);
        else
            result = real_->CreateIndexBuffer(length, usage, format, pool, &real, shared);
        // The proxy takes over the creation's reference and starts with a count of one, which
        // becomes the caller's. It is given this proxy as its device, so GetDevice leads back
        // here.
        if (SUCCEEDED(result))
            *buffer = new buffer_proxy_t<I>(real, this);
        return result;
    }

    // Owned: one reference, taken over in the constructor and given up at the last Release.
    IDirect3DDevice9* real_;
    IDirect3D9* api_;
    ULONG references_ = 1;
};

#undef FORWARD

} // namespace

// The class is local to these lines, so this is how the proxy's other code makes one. The result
// carries one reference, which belongs to the caller.
IDirect3DDevice9* wrap_device(IDirect3DDevice9* real, IDirect3D9* api) {
    return new device_proxy_t(real, api);
}

} // namespace kelvo::dx9_proxy
