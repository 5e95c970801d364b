// Hardware loads, binds and frees of the program kinds whose source GL takes as it is (ARB
// vertex and fragment programs, NV fragment programs) and of the display-list kinds.
#include "gl/context/gl_context.h"
#include "gl/lang/ffix/gl_ffix.h"
#include "gl/lang/nvrc/gl_nvrc.h"
#include "gl/program/gl_program.h"
#include "kernel/msg.h"

namespace kelvo {
namespace {

// The texts of one ARB program kind.
struct arb_kind_t {
    GLenum target;
    const char* no_data;
    const char* pending_error;
};

const arb_kind_t vp_kind = {GL_VERTEX_PROGRAM_ARB, "[gl] unable to hw_load (%s), NULL shader data",
                            "[gl] .vp - error before program uploading"};
const arb_kind_t fp_kind = {GL_FRAGMENT_PROGRAM_ARB,
                            "[gl] (fp) unable to hw_load (%s), NULL shader data",
                            "[gl] (fp) - error before program uploading"};

// Reads the GL error flags until none is left. An implementation keeps a handful of flags at
// most: the bound only keeps a broken one from holding the driver here.
void drain_errors(const gl_api_t& gl) {
    for (int i = 0; i < 64 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// An error an earlier call left behind is logged and read away.
void clear_pending_errors(const gl_api_t& gl, const char* message) {
    if (gl.glGetError() == GL_NO_ERROR)
        return;
    msg_error("%s", message);
    drain_errors(gl);
}

// Logs where and why the implementation refused a program source.
void log_program_failure(const gl_api_t& gl, c_item_t* item, GLenum position_name,
                         GLenum string_name) {
    GLint position = -1;
    gl.glGetIntegerv(position_name, &position);
    const GLubyte* reason = gl.glGetString(string_name);
    msg_error("[gl] failed to hwload %s, failed at offset %d (%#x)", item->name(), position,
              unsigned(position));
    msg_error("[gl] - reason : %s", reason ? reinterpret_cast<const char*>(reason) : "");
}

bool arb_hw_load(gl_context_t& context, c_item_t* item, const arb_kind_t& kind) {
    const gl_api_t& gl = context.gl;
    c_item_guard_t guard(item);
    if (!guard.data || !gl.glGenPrograms || !gl.glBindProgram || !gl.glProgramString ||
        !gl.glDeletePrograms) {
        msg_error(kind.no_data, item->name());
        return false;
    }
    clear_pending_errors(gl, kind.pending_error);
    // A new program object starts with its local parameters at zero.
    context.forget_local_params(kind.target);
    GLuint name = 0;
    gl.glGenPrograms(1, &name);
    gl.glBindProgram(kind.target, name);
    gl.glProgramString(kind.target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(item->size), guard.data);
    if (gl.glGetError() != GL_NO_ERROR) {
        log_program_failure(gl, item, GL_PROGRAM_ERROR_POSITION_ARB, GL_PROGRAM_ERROR_STRING_ARB);
        gl.glBindProgram(kind.target, 0);
        gl.glDeletePrograms(1, &name);
        return false;
    }
    // The new program stays bound.
    gl_item_mark_loaded(item, name);
    return true;
}

bool loaded(const c_item_t* item) {
    return (item->flags & C_ITEM_HW_VALID) != 0;
}

void arb_hw_free(gl_context_t& context, c_item_t* item, GLenum target, c_item_t*& current) {
    if (!loaded(item))
        return;
    if (current == item) {
        context.gl.glBindProgram(target, 0);
        current = nullptr;
    }
    const GLuint name = GLuint(item->hw_object);
    context.gl.glDeletePrograms(1, &name);
    context.forget_local_params(target);
    gl_item_mark_freed(item);
}

bool arb_bind(gl_context_t& context, c_item_t* item, GLenum target, c_item_t*& current) {
    if (loaded(item))
        context.gl.glBindProgram(target, GLuint(item->hw_object));
    else
        context.hw_load(item); // binds the new program
    // A failed load left no program on the target.
    current = loaded(item) ? item : nullptr;
    return true;
}

} // namespace

bool vp_hw_load(gl_context_t& context, c_item_t* item) {
    return arb_hw_load(context, item, vp_kind);
}

bool fp_hw_load(gl_context_t& context, c_item_t* item) {
    return arb_hw_load(context, item, fp_kind);
}

void vp_hw_free(gl_context_t& context, c_item_t* item) {
    arb_hw_free(context, item, GL_VERTEX_PROGRAM_ARB, context.current_vp);
}

void fp_hw_free(gl_context_t& context, c_item_t* item) {
    arb_hw_free(context, item, GL_FRAGMENT_PROGRAM_ARB, context.current_fp);
}

bool vp_bind(gl_context_t& context, c_item_t* item) {
    return arb_bind(context, item, GL_VERTEX_PROGRAM_ARB, context.current_vp);
}

bool fp_bind(gl_context_t& context, c_item_t* item) {
    return arb_bind(context, item, GL_FRAGMENT_PROGRAM_ARB, context.current_fp);
}

bool nvfp_hw_load(gl_context_t& context, c_item_t* item) {
    const gl_api_t& gl = context.gl;
    c_item_guard_t guard(item);
    if (!guard.data || !gl.glGenPrograms || !gl.glLoadProgramNV || !gl.glDeletePrograms) {
        msg_error("[gl] unable to hw_load (%s)", item->name());
        return false;
    }
    clear_pending_errors(gl, "[gl] .nvfp - error before program uploading");
    GLuint name = 0;
    gl.glGenPrograms(1, &name);
    gl.glLoadProgramNV(GL_FRAGMENT_PROGRAM_NV, name, GLsizei(item->size),
                       static_cast<const GLubyte*>(guard.data));
    if (gl.glGetError() != GL_NO_ERROR) {
        log_program_failure(gl, item, GL_PROGRAM_ERROR_POSITION_NV, GL_PROGRAM_ERROR_STRING_NV);
        gl.glDeletePrograms(1, &name);
        return false;
    }
    // The implementation's remarks on a program it took.
    const GLubyte* remarks = gl.glGetString(GL_PROGRAM_ERROR_STRING_NV);
    if (remarks && remarks[0])
        msg_warning("[gl] [%s] %s", item->name(), reinterpret_cast<const char*>(remarks));
    gl_item_mark_loaded(item, name);
    return true;
}

void nvfp_hw_free(gl_context_t& context, c_item_t* item) {
    if (!loaded(item))
        return;
    const gl_api_t& gl = context.gl;
    if (context.current_nvfp) {
        gl.glBindProgram(GL_FRAGMENT_PROGRAM_NV, 0);
        context.current_nvfp = nullptr;
    }
    const GLuint name = GLuint(item->hw_object);
    gl.glDeleteProgramsNV(1, &name);
    gl_item_mark_freed(item);
}

bool nvfp_bind(gl_context_t& context, c_item_t* item) {
    if (!loaded(item))
        context.hw_load(item);
    if (!loaded(item))
        return false;
    context.gl.glBindProgram(GL_FRAGMENT_PROGRAM_NV, GLuint(item->hw_object));
    context.current_nvfp = item;
    return true;
}

bool list_program_bind(gl_context_t& context, c_item_t* item) {
    if (!loaded(item))
        context.hw_load(item);
    if (!loaded(item))
        return false;
    context.gl.glCallList(GLuint(item->hw_object));
    context.active_unit = 0;
    return true;
}

void ffix_hw_free(gl_context_t& context, c_item_t* item) {
    if (!loaded(item))
        return;
    context.gl.glDeleteLists(GLuint(item->hw_object), 1);
    gl_item_mark_freed(item);
}

} // namespace kelvo
