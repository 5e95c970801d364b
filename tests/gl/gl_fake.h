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
// The recorders and the table filling are defined in gl_fake.cpp, built once into the test
// fakes library.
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

std::string arg_text(const char* v);
std::string arg_text(const GLubyte* v);
std::string arg_text(const GLfloat* v);
std::string arg_text(GLfloat* v);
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
    gl_fake_t();
    ~gl_fake_t();
    gl_fake_t(const gl_fake_t&) = delete;
    gl_fake_t& operator=(const gl_fake_t&) = delete;

    // Points every slot of the table at the recorders.
    void fill(gl_api_t& api);

    // The calls whose name is name, in order.
    std::vector<std::string> named(const std::string& name) const;
    // The calls with the given prefix in their name ("gl" for the GL calls).
    std::vector<std::string> starting(const std::string& prefix) const;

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

} // namespace detail

// Every extension slot pointed at its recorder, as a probe that found everything would leave
// it (for context tests that need no probe).
void fill_extensions(gl_api_t& api);

} // namespace kelvo::gl_fake
