// A recording OpenGL entry-point table for tests of the GL driver. `gl_fake_t::fill` points
// every slot of a `gl_api_t` (window-system, OpenGL 1.1, extension and system calls) at a
// recorder that appends one line to `calls`: the function's name and its arguments separated
// by blanks ("glEnable 3042", "glBlendFunc 770 771", "glClearColor 0.2 0.4 0.8 1"). Integers
// are decimal, floats %g, strings as they are, float arrays as their first four values joined
// by ",", other pointers "ptr" or "null". `line("glEnable", GL_BLEND)` formats an expected line
// the same way, so tests compare whole call sequences as string tables.
//
// Answers are scripted through public fields: the GL strings, integer and float limits, the
// window-system extension string, the pixel formats that the attribute-list choice searches,
// which names "wglGetProcAddress" resolves, and the results of the system calls.
//
// The recorders are plain functions: one fake is current at a time (the last constructed).
//
// Header only: every GL test program includes it ("gl/gl_fake.h").
#pragma once

#include "gl/module/gl_api.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvo::gl_fake {

// One pixel format of the attribute-list choice: its sample buffers and samples.
struct fake_format_t {
    int32_t sample_buffers;
    int32_t samples;
};

struct gl_fake_t;
inline gl_fake_t* current = nullptr;

inline std::string arg_text(const char* v) {
    return v ? v : "null";
}
inline std::string arg_text(const GLubyte* v) {
    return v ? reinterpret_cast<const char*>(v) : "null";
}
inline std::string arg_text(const GLfloat* v) {
    if (!v)
        return "null";
    char text[96];
    snprintf(text, sizeof text, "%g,%g,%g,%g", double(v[0]), double(v[1]), double(v[2]),
             double(v[3]));
    return text;
}
inline std::string arg_text(GLfloat* v) {
    return arg_text(static_cast<const GLfloat*>(v));
}
template <typename T>
std::string arg_text(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        snprintf(text, sizeof text, "%g", double(v));
        return text;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        if constexpr (sizeof(T) == 1)
            return std::to_string(int(v));
        else
            return std::to_string(v);
    } else if constexpr (std::is_pointer_v<T>) {
        return v ? "ptr" : "null";
    } else {
        return "?";
    }
}

// An expected call line.
template <typename... A>
std::string line(const char* name, const A&... args) {
    std::string text = name;
    ((text += " " + arg_text(args)), ...);
    return text;
}

struct gl_fake_t {
    gl_fake_t() {
        current = this;
        int_answers["wglMakeCurrent"] = 1;
        int_answers["wglDeleteContext"] = 1;
        int_answers["wglSwapBuffers"] = 1;
        int_answers["wglSwapIntervalEXT"] = 1;
    }
    ~gl_fake_t() {
        if (current == this)
            current = nullptr;
    }
    gl_fake_t(const gl_fake_t&) = delete;
    gl_fake_t& operator=(const gl_fake_t&) = delete;

    // Points every slot of the table at the recorders.
    void fill(gl_api_t& api);

    // The calls whose name is name, in order.
    std::vector<std::string> named(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call == name || call.rfind(name + " ", 0) == 0)
                out.push_back(call);
        return out;
    }
    // The calls with the given prefix in their name ("gl" for the GL calls).
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        return out;
    }

    std::vector<std::string> calls;

    std::map<GLenum, std::string> strings;      // glGetString
    std::map<GLenum, GLint> integers;           // glGetIntegerv
    std::map<GLenum, GLfloat> floats;           // glGetFloatv
    std::map<std::string, int64_t> int_answers; // integer results by function name
    const char* wgl_extensions = nullptr; // wglGetExtensionsStringARB (null: no such function)
    std::set<std::string> unresolvable;   // names wglGetProcAddress does not find
    std::vector<fake_format_t> formats;   // pixel formats 1, 2, ... of the attribute choice
    bool choose_arb_fails = false;
    std::vector<std::vector<int32_t>> choose_arb_requests; // each attribute list asked for

    // The system calls.
    int32_t chosen_format = 7; // choose_pixel_format's answer
    bool set_format_ok = true;
    uint32_t described_flags = PLAT_PFD_DRAW_TO_WINDOW | PLAT_PFD_SUPPORT_OPENGL;
    bool describe_ok = true;
    bool gamma_get_ok = true;
    uint16_t gamma_on_display[768] = {};
    std::vector<std::vector<uint16_t>> gamma_written;
    bool display_change_ok = true;
    std::vector<plat_display_mode_t> display_modes;
    uint32_t last_error = 0x57;
};

namespace detail {

template <typename... A>
void record(const char* name, const A&... args) {
    if (current)
        current->calls.push_back(line(name, args...));
}

template <typename R>
R answer(const char* name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        // Handles (contexts, dcs) are never dereferenced by the driver: any non-null value.
        static char handle;
        return current && current->int_answers.count(name) && !current->int_answers[name]
                   ? nullptr
                   : reinterpret_cast<R>(&handle);
    } else {
        if (!current)
            return R{};
        auto found = current->int_answers.find(name);
        return found != current->int_answers.end() ? R(found->second) : R{};
    }
}

template <const char* Name, typename F>
struct recorder;
template <const char* Name, typename R, typename... A>
struct recorder<Name, R (*)(A...)> {
    static R call(A... args) {
        record(Name, args...);
        return answer<R>(Name);
    }
};

#define GL_FAKE_NAME(name, ...) inline constexpr char name_##name[] = #name;
GL_API_WGL(GL_FAKE_NAME)
GL_API_GL11(GL_FAKE_NAME)
GL_API_GL_EXPORTS(GL_FAKE_NAME)
GL_API_EXTENSIONS(GL_FAKE_NAME)
GL_API_WGL_EXTENSIONS(GL_FAKE_NAME)
#undef GL_FAKE_NAME

// The recorder of every extension slot by its name without suffix, for wglGetProcAddress.
inline void* extension_recorder(const std::string& name) {
#define GL_FAKE_FIND(slot, type)                                                                   \
    if (name == #slot)                                                                             \
        return reinterpret_cast<void*>(&recorder<name_##slot, type>::call);
    GL_API_EXTENSIONS(GL_FAKE_FIND)
    GL_API_GL_EXPORTS(GL_FAKE_FIND)
    GL_API_WGL(GL_FAKE_FIND)
#undef GL_FAKE_FIND
    return nullptr;
}

inline const GLubyte* get_string(GLenum name) {
    record("glGetString", name);
    if (!current || !current->strings.count(name))
        return nullptr;
    return reinterpret_cast<const GLubyte*>(current->strings[name].c_str());
}

inline void get_integerv(GLenum name, GLint* out) {
    record("glGetIntegerv", name);
    if (current && current->integers.count(name))
        *out = current->integers[name];
}

inline void get_floatv(GLenum name, GLfloat* out) {
    record("glGetFloatv", name);
    if (current && current->floats.count(name))
        *out = current->floats[name];
}

inline void* get_proc_address(const char* name) {
    record("wglGetProcAddress", name);
    if (!current || current->unresolvable.count(name))
        return nullptr;
    const std::string text = name;
    if (text == "wglGetExtensionsStringARB")
        return current->wgl_extensions ? reinterpret_cast<void*>(+[](plat_dc_t*) {
            record("wglGetExtensionsStringARB");
            return current ? current->wgl_extensions : nullptr;
        })
                                       : nullptr;
    if (text == "wglGetExtensionsStringEXT")
        return nullptr;
    if (text == "wglGetPixelFormatAttribivARB")
        return reinterpret_cast<void*>(+[](plat_dc_t*, int32_t format, int32_t, uint32_t count,
                                           const int32_t* attributes, int32_t* values) -> int32_t {
            record("wglGetPixelFormatAttribivARB", format, count);
            if (!current || format < 1 || size_t(format) > current->formats.size())
                return 0;
            const fake_format_t& f = current->formats[size_t(format) - 1];
            for (uint32_t i = 0; i < count; ++i)
                values[i] = attributes[i] == WGL_SAMPLE_BUFFERS_ARB ? f.sample_buffers
                            : attributes[i] == WGL_SAMPLES_ARB      ? f.samples
                                                                    : 0;
            return 1;
        });
    if (text == "wglChoosePixelFormatARB")
        return reinterpret_cast<void*>(+[](plat_dc_t*, const int32_t* attributes, const float*,
                                           uint32_t max, int32_t* formats,
                                           uint32_t* count) -> int32_t {
            std::vector<int32_t> list;
            int32_t samples = 0;
            for (const int32_t* a = attributes; a[0]; a += 2) {
                list.push_back(a[0]);
                list.push_back(a[1]);
                if (a[0] == WGL_SAMPLES_ARB)
                    samples = a[1];
            }
            record("wglChoosePixelFormatARB", uint32_t(list.size() / 2), max);
            *count = 0;
            if (!current || current->choose_arb_fails)
                return 0;
            current->choose_arb_requests.push_back(list);
            // The format with the fewest samples not below the request.
            int32_t best = 0;
            for (size_t i = 0; i < current->formats.size(); ++i) {
                const fake_format_t& f = current->formats[i];
                if (f.samples >= samples &&
                    (!best || f.samples < current->formats[size_t(best) - 1].samples))
                    best = int32_t(i + 1);
            }
            if (best && max) {
                formats[0] = best;
                *count = 1;
            }
            return 1;
        });
    // Extension functions by their names, with or without an ARB, EXT or ATI suffix.
    if (void* found = extension_recorder(text))
        return found;
    for (const char* suffix : {"ARB", "EXT", "ATI"}) {
        const size_t length = strlen(suffix);
        if (text.size() > length && text.compare(text.size() - length, length, suffix) == 0)
            if (void* found = extension_recorder(text.substr(0, text.size() - length)))
                return found;
    }
    return nullptr;
}

inline plat_dc_t* dc_get(plat_window_t*) {
    record("dc_get");
    static char dc;
    return current && current->int_answers.count("dc_get") && !current->int_answers["dc_get"]
               ? nullptr
               : reinterpret_cast<plat_dc_t*>(&dc);
}
inline void dc_release(plat_dc_t*) {
    record("dc_release");
}
inline uint32_t last_error() {
    return current ? current->last_error : 0;
}
inline int32_t choose_pixel_format(plat_dc_t*, const plat_pixel_format_t* request) {
    record("choose_pixel_format", request->flags, request->color_bits, request->depth_bits,
           request->stencil_bits, request->accum_bits);
    return current ? current->chosen_format : 0;
}
inline bool set_pixel_format(plat_dc_t*, int32_t format, const plat_pixel_format_t*) {
    record("set_pixel_format", format);
    return current && current->set_format_ok;
}
inline int32_t describe_pixel_format(plat_dc_t*, int32_t format, uint32_t,
                                     plat_pixel_format_t* out) {
    record("describe_pixel_format", format);
    if (current && !current->describe_ok)
        return 0;
    if (out) {
        *out = plat_pixel_format_t{};
        out->flags = current ? current->described_flags : 0;
        out->color_bits = 32;
        out->depth_bits = 24;
    }
    return 10;
}
inline bool swap_buffers(plat_dc_t*) {
    record("swap_buffers");
    return true;
}
inline bool gamma_get(plat_dc_t*, uint16_t ramp[768]) {
    record("gamma_get");
    if (!current || !current->gamma_get_ok)
        return false;
    memcpy(ramp, current->gamma_on_display, sizeof current->gamma_on_display);
    return true;
}
inline bool gamma_set(plat_dc_t*, const uint16_t ramp[768]) {
    record("gamma_set", ramp[0], ramp[1], ramp[255]);
    if (current)
        current->gamma_written.emplace_back(ramp, ramp + 768);
    return true;
}
inline bool display_mode_get(uint32_t index, plat_display_mode_t& out) {
    if (!current || index >= current->display_modes.size())
        return false;
    out = current->display_modes[index];
    return true;
}
inline bool display_change(const plat_display_mode_t* mode) {
    if (mode)
        record("display_change", mode->width, mode->height, mode->bits_per_pixel, mode->refresh_hz);
    else
        record("display_change", "null");
    return current && current->display_change_ok;
}

} // namespace detail

inline void gl_fake_t::fill(gl_api_t& api) {
    using namespace detail;
#define GL_FAKE_TYPED(name, type) api.name = &recorder<name_##name, type>::call;
#define GL_FAKE_GL11(name) api.name = &recorder<name_##name, decltype(&::name)>::call;
    GL_API_WGL(GL_FAKE_TYPED)
    GL_API_GL11(GL_FAKE_GL11)
    GL_API_GL_EXPORTS(GL_FAKE_TYPED)
#undef GL_FAKE_TYPED
#undef GL_FAKE_GL11
    // The extension slots start null, as after loading the library; the probe resolves them.
    api.glGetString = detail::get_string;
    api.glGetIntegerv = detail::get_integerv;
    api.glGetFloatv = detail::get_floatv;
    api.wglGetProcAddress = detail::get_proc_address;
    api.sys.dc_get = detail::dc_get;
    api.sys.dc_release = detail::dc_release;
    api.sys.last_error = detail::last_error;
    api.sys.choose_pixel_format = detail::choose_pixel_format;
    api.sys.set_pixel_format = detail::set_pixel_format;
    api.sys.describe_pixel_format = detail::describe_pixel_format;
    api.sys.swap_buffers = detail::swap_buffers;
    api.sys.gamma_get = detail::gamma_get;
    api.sys.gamma_set = detail::gamma_set;
    api.sys.display_mode_get = detail::display_mode_get;
    api.sys.display_change = detail::display_change;
}

// Every extension slot pointed at its recorder, as a probe that found everything would leave
// it (for context tests that need no probe).
inline void fill_extensions(gl_api_t& api) {
    using namespace detail;
#define GL_FAKE_TYPED(name, type) api.name = &recorder<name_##name, type>::call;
    GL_API_EXTENSIONS(GL_FAKE_TYPED)
#undef GL_FAKE_TYPED
}

} // namespace kelvo::gl_fake
