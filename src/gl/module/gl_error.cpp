/*
 * Drains the pending GL errors into the log and tells the caller only whether memory ran out: each
 * logged code goes through error_suffix for its name, into one formatted line, and out as an error
 * message.
 */
#include "gl/module/gl_error.h"

#include "gl/module/gl_api.h"
#include "kernel/msg.h"

#include <cstdio>

namespace kelvo {
namespace {

constexpr int MAX_ERRORS = 16;

// A code outside the list gets an empty suffix; its line still carries the hexadecimal number.
const char* error_suffix(GLenum code) {
    switch (code) {
    case GL_INVALID_ENUM:
        return " (invalid_enum)";
    case GL_INVALID_VALUE:
        return " (invalid_value)";
    case GL_INVALID_OPERATION:
        return " (invalid_operation)";
    case GL_STACK_OVERFLOW:
        return " (stack overflow)";
    case GL_STACK_UNDERFLOW:
        return " (stack_underflow)";
    case GL_OUT_OF_MEMORY:
        return " (out_of_memory)";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return " (invalid_framebuffer_operation)";
    case GL_TABLE_TOO_LARGE:
        return " (table_too_large)";
    default:
        return "";
    }
}

} // namespace

bool gl_check_error(const gl_api_t& gl, const char* text, const char* file, size_t line) {
    bool out_of_memory = false;
    // An invalid operation after an earlier one of this check is the same error seen again.
    bool invalid_operation_seen = false;
    for (int read = 0; read < MAX_ERRORS; ++read) {
        const GLenum code = gl.glGetError();
        if (code == GL_NO_ERROR)
            break;
        if (code == GL_INVALID_OPERATION) {
            if (invalid_operation_seen)
                break;
            invalid_operation_seen = true;
        }
        if (code == GL_OUT_OF_MEMORY)
            out_of_memory = true;
        char message[512];
        // A null file or text prints as empty, and snprintf cuts an overlong line at 511
        // characters plus the terminator.
        snprintf(message, sizeof message, "[gl]  %s:%zu %s - error %#x%s", file ? file : "", line,
                 text ? text : "", unsigned(code), error_suffix(code));
        for (char* c = message; *c; ++c)
            if (*c == '\\')
                *c = '/';
        // Passed as an argument so that a percent sign in the text is not read as a format.
        msg_error("%s", message);
    }
    return out_of_memory;
}

} // namespace kelvo
