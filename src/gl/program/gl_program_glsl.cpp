// GLSL: sources compiled into shader objects kept by their items, programs linked on anonymous
// items, their binding, uniform locations and frees.
#include "gl/context/gl_context.h"
#include "gl/program/gl_program.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"

#include <string>

namespace kelvo {
namespace {

// Goes by the flag, not by hw_object: glsl_link_program can return a program item that never
// received an object.
bool loaded(const c_item_t* item) {
    return (item->flags & C_ITEM_HW_VALID) != 0;
}

// Logs the compiler's or linker's log of object.
void glsl_log_info(const gl_api_t& gl, GLhandleARB object, c_item_t* item) {
    // GL's length counts the closing null and stays 0 when there is no log. The extra byte keeps
    // the buffer from being empty, and written, which leaves the null out, trims the string:
    // length 20 gives 21 bytes, and 19 written leaves 19 characters.
    GLint length = 0;
    gl.glGetObjectParameteriv(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    std::string log(size_t(length > 0 ? length : 0) + 1, '\0');
    GLsizei written = 0;
    gl.glGetInfoLog(object, GLsizei(log.size()), &written, log.data());
    log.resize(written > 0 && size_t(written) < log.size() ? size_t(written) : 0);
    msg_error("[gl] glsl error log -- %s", item->name());
    // The log goes through "%s" because compiler text may hold percent signs.
    msg_error("%s", log.c_str());
}

// Success leaves the shader object on the item; failure leaves the item unloaded, so a later call
// compiles again.
bool glsl_compile(gl_context_t& context, c_item_t* item, GLenum stage) {
    const gl_api_t& gl = context.gl;
    if (loaded(item)) {
        // Compiled before for the same stage: the object serves every program made from it.
        if (item->hw_extra == stage)
            return true;
        // The item has room for one object, so a source wanted for the other stage gives up its
        // old object before the new one overwrites hw_object.
        glsl_hw_free(context, item);
    }
    c_item_guard_t guard(item);
    if (!guard.data || !gl.glCreateShaderObject || !gl.glShaderSource || !gl.glCompileShader ||
        !gl.glGetObjectParameteriv || !gl.glDeleteObject) {
        msg_error("[gl] unable to hw_load (%s)", item->name());
        return false;
    }
    const GLhandleARB object = gl.glCreateShaderObject(stage);
    const GLcharARB* text = static_cast<const GLcharARB*>(guard.data);
    // The length is passed explicitly, so the source text needs no closing null.
    const GLint length = GLint(item->size);
    gl.glShaderSource(object, 1, &text, &length);
    gl.glCompileShader(object);
    GLint status = 0;
    gl.glGetObjectParameteriv(object, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    if (!status) {
        glsl_log_info(gl, object, item);
        gl.glDeleteObject(object);
        return false;
    }
    // A compiled source takes no hold on the module's guard: the programs linked from it do.
    item->hw_object = object;
    // Kept for the check at the top: a repeated request for this stage reuses the object, and one
    // for another stage replaces it.
    item->hw_extra = stage;
    item->flags |= C_ITEM_HW_VALID;
    return true;
}

} // namespace

bool glsl_compile_vertex(gl_context_t& context, c_item_t* item) {
    return glsl_compile(context, item, GL_VERTEX_SHADER_ARB);
}

bool glsl_compile_fragment(gl_context_t& context, c_item_t* item) {
    return glsl_compile(context, item, GL_FRAGMENT_SHADER_ARB);
}

// The items must be compiled already, since their hw_object values are attached as they stand. A
// non-null result does not mean a usable program: after a failed link, or without the GL entry
// points, the item comes back without C_ITEM_HW_VALID.
c_item_t* glsl_link_program(gl_context_t& context, uint32_t count, c_item_t* const* items) {
    const gl_api_t& gl = context.gl;
    c_item_t* program = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                        &glsl_program_u::descriptor, C_ITEM_DESTROY_AT_ONCE);
    if (!program)
        return nullptr;
    if (!gl.glCreateProgramObject || !gl.glAttachObject || !gl.glLinkProgram)
        return program;
    const GLhandleARB object = gl.glCreateProgramObject();
    for (uint32_t i = 0; i < count; ++i)
        gl.glAttachObject(object, GLhandleARB(items[i]->hw_object));
    gl.glLinkProgram(object);
    GLint status = 0;
    gl.glGetObjectParameteriv(object, GL_OBJECT_LINK_STATUS_ARB, &status);
    if (status) {
        gl_item_mark_loaded(program, object);
    } else {
        glsl_log_info(gl, object, program);
        gl.glDeleteObject(object);
    }
    return program;
}

// Builds nothing on demand, so an item whose link failed is refused at every bind and the program
// in use before stays in use.
bool glsl_program_bind(gl_context_t& context, c_item_t* item) {
    if (!loaded(item)) {
        msg_error("[gl] glsl: invalid program item (%s)", item->name());
        return false;
    }
    context.gl.glUseProgramObject(GLhandleARB(item->hw_object));
    return true;
}

// Gives -1 both for an unloaded program, silently, and for an unknown name, with a message. The
// result is what glsl_setter_t expects as its index.
int32_t glsl_uniform_location(gl_context_t& context, c_item_t* item, const char* name) {
    if (!loaded(item))
        return -1;
    const GLint location = context.gl.glGetUniformLocation(GLhandleARB(item->hw_object), name);
    if (location < 0) {
        msg_error("[gl] glsl: uniform (%s) not found in (%s)", name, item->name());
        return -1;
    }
    return location;
}

void glsl_hw_free(gl_context_t& context, c_item_t* item) {
    if (!loaded(item))
        return;
    // GL only flags a shader object for deletion while it is attached to a program, so freeing a
    // source does not break the programs already linked from it.
    context.gl.glDeleteObject(GLhandleARB(item->hw_object));
    if (item->hw_kind == GL_ITEM_GLSL_PROGRAM) {
        gl_item_mark_freed(item); // the link's hold
        return;
    }
    // Sources were marked loaded by hand in glsl_compile, without gl_item_mark_loaded, so they are
    // cleared by hand too. Calling gl_item_mark_freed here would release a hold that was never
    // taken.
    item->hw_object = 0;
    item->hw_extra = 0;
    item->flags &= ~C_ITEM_HW_VALID;
}

} // namespace kelvo
