// Answers the recording GL table gives beyond its fixed ones, for tests that need GL objects
// with names and scripted errors: name generators that hand out 1, 2, 3 ... (recording
// "glGenTextures 1"), and a glGetError that reports the scripted codes in order, the last one
// again and again (as GL does for an error that never clears).
#pragma once

#include "gl/gl_fake.h"

#include <vector>

namespace kelvo::gl_fake {

inline GLuint next_name = 1;
inline std::vector<GLenum> errors_to_report;

template <const char* Name>
void gen_names(GLsizei, GLuint* names) {
    current->calls.push_back(line(Name, next_name));
    *names = next_name++;
}
inline constexpr char gen_textures_name[] = "glGenTextures";
inline constexpr char gen_buffers_name[] = "glGenBuffers";

inline GLenum scripted_error() {
    if (errors_to_report.empty())
        return GL_NO_ERROR;
    const GLenum code = errors_to_report.front();
    if (errors_to_report.size() > 1)
        errors_to_report.erase(errors_to_report.begin());
    return code;
}

// Points the name generators and glGetError of api at these answers and resets them.
inline void fill_answers(gl_api_t& api) {
    api.glGenTextures = gen_names<gen_textures_name>;
    api.glGenBuffers = gen_names<gen_buffers_name>;
    api.glGetError = scripted_error;
    next_name = 1;
    errors_to_report.clear();
}

} // namespace kelvo::gl_fake
