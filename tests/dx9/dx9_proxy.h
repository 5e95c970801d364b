// A recording and failing proxy of Direct3D 9 for the tests of the dx9 driver (Windows only).
//
// `install` replaces the two entry points of "d3d9.dll" (plat_library_set_export, then
// dl_resolve_imports) with functions that create the system's real API object and wrap it. The
// wrapped API object (IDirect3D9Ex, or IDirect3D9 from the plain entry point) hands out wrapped
// devices (IDirect3DDevice9), which hand out wrapped vertex and index buffers; every other
// object (textures, surfaces, shaders, queries ...) is the real one. Each wrapper forwards to
// its real object, after:
//
// - logging the call as one line in the call-log form of the render fakes: the method name,
//   then its arguments separated by blanks. Device methods go by their bare name
//   ("SetRenderState 27 1"); the API object's by "Direct3D." + name
//   ("Direct3D.CreateDevice 0 1 ptr 80 ..."), the buffers' by "VertexBuffer." / "IndexBuffer."
//   + name ("VertexBuffer.Lock 0 0 ptr 8192"). Arguments: integers and enumerations in
//   decimal; floats as %g; pointers "null" or, when the pointee is not written out, "ptr";
//   these pointees are written out, their fields joined by ',' in declaration order: RECT,
//   D3DRECT (Clear writes its rect_count rectangles joined by ';'), D3DVIEWPORT9, D3DMATRIX
//   (16 floats, row by row), D3DPRESENT_PARAMETERS (the window handle as ptr/null),
//   D3DGAMMARAMP (256 red, 256 green, then 256 blue values), the constants of
//   Set*ShaderConstantF/I/B (count x 4 values; count values for B). QueryInterface, AddRef and
//   Release are not logged. The entry points log "Direct3DCreate9 32" and
//   "Direct3DCreate9Ex 32 ptr".
// - failing the call when it is scripted to fail (`fail_call`): the result is answered without
//   forwarding (the out-pointer of a creating call or of Lock nulled); methods without a result
//   code skip the call and answer 0, null or FALSE.
// - answering from the script: the adapter count (ordinals at or past the real count stand for
//   the real adapter 0 in every call), adapter descriptions, caps overrides (both GetDeviceCaps,
//   of the API object and of the device), refused formats (CheckDeviceFormat's checked format),
//   refused multisample types (CheckDeviceMultiSampleType, any surface format) and refused
//   behaviour-flag sets (CreateDevice with exactly those flags): all these answer
//   D3DERR_NOTAVAILABLE. A reference device type at CreateDevice is logged as asked (2) and
//   passed on as D3DDEVTYPE_HAL.
//
// The proxy device's GetDirect3D answers the proxy API object, and a buffer's GetDevice the proxy
// device. The shared state below is the program's one proxy; `reset` restores it between tests.
#pragma once

#include "render/render_fake.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace kelvo::dx9_proxy {

using render_fake::call_log_t;

// Values a scripted GetDeviceCaps writes over the real caps; empty fields keep the real value.
struct caps_override_t {
    std::optional<DWORD> vertex_shader_version; // e.g. D3DVS_VERSION(2, 0)
    std::optional<DWORD> pixel_shader_version;  // e.g. D3DPS_VERSION(2, 0)
    std::optional<DWORD> raster_caps;           // RasterCaps, whole
    std::optional<DWORD> max_anisotropy;
    std::optional<DWORD> dev_caps2;  // DevCaps2, whole (offset sharing bit)
    std::optional<DWORD> decl_types; // DeclTypes, whole (e.g. without D3DDTCAPS_UBYTE4N)
};

struct script_t {
    // GetAdapterCount's answer; 0 answers the real count.
    uint32_t adapter_count = 0;
    // Description of GetAdapterIdentifier by adapter ordinal; others stay real.
    std::map<UINT, std::string> descriptions;
    caps_override_t caps;
    std::set<D3DFORMAT> refused_formats;
    std::set<D3DMULTISAMPLE_TYPE> refused_multisample;
    std::set<DWORD> refused_behaviours;
};

// Replaces "d3d9.dll"'s Direct3DCreate9Ex and Direct3DCreate9 by the proxy's and resolves the
// imports again. `uninstall` sets the system's real entry points back the same way.
void install();
void uninstall();

// Empties the log, the failures and the script; when installed, sets the proxy's entry points
// again (a test may have overridden one).
void reset();

// The calls made through the proxy since the last clear.
call_log_t& log();

// The script the proxy answers from; change it directly.
script_t& script();

// The nth call (1-based, counted from now) of `method` (its log name, e.g. "Present" or
// "VertexBuffer.Lock") and the `times - 1` calls after it answer `result` without forwarding.
// UINT32_MAX times fails every call from the nth on. A second scripting of a method replaces
// the first.
void fail_call(const std::string& method, uint32_t nth, HRESULT result, uint32_t times = 1);

// Proxy objects alive now (API objects, devices, buffers), for reference-count checks.
uint32_t live_api_objects();
uint32_t live_devices();
uint32_t live_buffers();

// The system's own entry points, for tests that compare with unproxied answers; null when
// missing.
IDirect3D9* real_direct3d_create9(UINT sdk_version);
HRESULT real_direct3d_create9_ex(UINT sdk_version, IDirect3D9Ex** out);

} // namespace kelvo::dx9_proxy
