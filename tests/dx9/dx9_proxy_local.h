// The proxy's shared state and call lines, for its own files.
#pragma once

#include "dx9/dx9_proxy.h"

#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace kelvo::dx9_proxy {

struct failure_t {
    uint32_t nth = 1;
    uint32_t times = 1;
    HRESULT result = S_OK;
    uint32_t calls = 0; // calls of the method since the failure was scripted
};

struct state_t {
    call_log_t log;
    script_t script;
    std::map<std::string, failure_t> failures;
    uint32_t api_objects = 0;
    uint32_t devices = 0;
    uint32_t buffers = 0;
    bool installed = false;
};

state_t& state();

// Argument text of the call lines (see dx9_proxy.h).
std::string text(float v);
inline std::string text(const std::string& s) {
    return s;
}
std::string text(const GUID& guid);
std::string text(const RECT* r);
std::string text(const D3DRECT* r);
std::string text(const D3DVIEWPORT9* v);
std::string text(const D3DMATRIX* m);
std::string text(D3DPRESENT_PARAMETERS* p);
std::string text(const D3DGAMMARAMP* ramp);
template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T> std::string text(T v) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(v));
    else
        return std::to_string(v);
}
template <class T>
std::string text(T* p) {
    return p ? "ptr" : "null";
}
// Clear's rectangles, joined by ';'.
std::string rects_text(DWORD count, const D3DRECT* rects);
// Shader constants: count values, joined by ','.
template <class T>
std::string constants_text(const T* values, UINT count);

void append_line(std::string line);
// Counts a call of the method; its scripted result when this call fails.
std::optional<HRESULT> scripted_failure(const std::string& method);
// Writes the scripted caps over answered ones.
void apply_caps(D3DCAPS9* caps);

// Logs the call and answers its scripted failure, if any.
template <class... A>
std::optional<HRESULT> record(const char* method, const A&... args) {
    std::string line = method;
    ((line += ' ', line += text(args)), ...);
    append_line(std::move(line));
    return scripted_failure(method);
}

// A proxy device over a real one (whose reference it takes over), answering `api` from
// GetDirect3D.
IDirect3DDevice9* wrap_device(IDirect3DDevice9* real, IDirect3D9* api);

} // namespace kelvo::dx9_proxy
