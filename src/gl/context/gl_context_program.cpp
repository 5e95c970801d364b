// The GL context's program binding: vertex and fragment shaders with the GL capability of each
// kind, GLSL program creation and use, uniform addresses and setters, and the hardware loads
// and frees dispatched on the item's kind.
//
// The *_bound flags of the context record which program targets are enabled; every enable and
// disable of those targets goes through program_target, so reset_state can trust them.
#include "gl/context/gl_context.h"
#include "gl/lang/atifs/gl_atifs.h"
#include "gl/lang/ffix/gl_ffix.h"
#include "gl/lang/nvrc/gl_nvrc.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "gl/resources/gl_texture.h"
#include "kernel/msg.h"

namespace kelvo {
namespace {

void switch_cap(const gl_api_t& gl, GLenum cap, bool on) {
    if (on)
        gl.glEnable(cap);
    else
        gl.glDisable(cap);
}

// Pass as enabled the context flag that belongs to target. It is written on each call with no look
// at its old value, so callers save GL calls by acting only when the shader kind changes.
void program_target(gl_context_t& context, GLenum target, uint8_t& enabled, bool on) {
    switch_cap(context.gl, target, on);
    enabled = on ? 1 : 0;
}

// Turns the capability of a vertex kind on or off; false for a kind the slot does not know.
bool vertex_capability(gl_context_t& context, uint32_t kind, bool on) {
    switch (kind) {
    case GL_ITEM_VERTEX_OTHER:
    case GL_ITEM_VP:
        program_target(context, GL_VERTEX_PROGRAM_ARB, context.arb_vertex_program_bound, on);
        return true;
    // The parameters of this kind act on fixed-function state: there is no target to switch, yet
    // the kind counts as known.
    case GL_ITEM_VGL:
        return true;
    default:
        return false;
    }
}

// Returns false for a kind that is not listed. The old kind has to go off before the new one comes
// on: from GL_ITEM_NVRC_TS to GL_ITEM_NVRC the first call disables texture shaders and combiners,
// and the second enables the combiners again. In the other order the combiners would end up off.
bool fragment_capability(gl_context_t& context, uint32_t kind, bool on) {
    switch (kind) {
    case GL_ITEM_FFIX:
        return true;
    case GL_ITEM_ATIFS:
        program_target(context, GL_FRAGMENT_SHADER_ATI, context.ati_fragment_shader_bound, on);
        return true;
    case GL_ITEM_NVFP:
        program_target(context, GL_FRAGMENT_PROGRAM_NV, context.nv_fragment_program_bound, on);
        return true;
    case GL_ITEM_NVRC_TS:
        switch_cap(context.gl, GL_TEXTURE_SHADER_NV, on);
        switch_cap(context.gl, GL_REGISTER_COMBINERS_NV, on);
        return true;
    case GL_ITEM_NVRC:
        switch_cap(context.gl, GL_REGISTER_COMBINERS_NV, on);
        return true;
    case GL_ITEM_FP:
        program_target(context, GL_FRAGMENT_PROGRAM_ARB, context.arb_fragment_program_bound, on);
        return true;
    default:
        return false;
    }
}

// Returns false both for a kind with no case here and for a bind that fails, so the caller reports
// the two with one message.
bool fragment_bind(gl_context_t& context, c_item_t* item) {
    switch (item->hw_kind) {
    case GL_ITEM_FFIX:
    case GL_ITEM_NVRC:
    case GL_ITEM_NVRC_TS:
        return list_program_bind(context, item);
    case GL_ITEM_ATIFS:
        return atifs_bind(context, item);
    case GL_ITEM_NVFP:
        return nvfp_bind(context, item);
    case GL_ITEM_FP:
        return fp_bind(context, item);
    default:
        return false;
    }
}

bool is_glsl_source(const c_item_t* item) {
    return item && (item->hw_kind == GL_ITEM_GLSL || item->hw_kind == GL_ITEM_CG);
}

using gl_setter_chooser_t = gl_uniform_setter_t (*)(uint32_t type);

// First half of picking a setter: the kind gives a chooser, and gfx_uniform then asks that chooser
// for the setter of the parameter type. GL_ITEM_GLSL and GL_ITEM_CG get null, while the program
// linked from them has a chooser.
gl_setter_chooser_t setter_chooser_of(uint32_t kind) {
    switch (kind) {
    case GL_ITEM_FFIX:
        return &ffix_setter_for;
    case GL_ITEM_ATIFS:
        return &atifs_setter_for;
    case GL_ITEM_NVFP:
        return &nvfp_setter_for;
    case GL_ITEM_NVRC:
    case GL_ITEM_NVRC_TS:
        return &nvrc_setter_for;
    case GL_ITEM_VP:
        return &vp_setter_for;
    case GL_ITEM_FP:
        return &fp_setter_for;
    case GL_ITEM_GLSL_PROGRAM:
        return &glsl_setter_for;
    case GL_ITEM_VGL:
        return &vgl_setter_for;
    default:
        return nullptr;
    }
}

} // namespace

bool gl_kind_supported(const gl_device_t& device, uint32_t kind) {
    // The ARB program calls (names, binding, local parameters) come with the vertex program
    // extension; NV fragment programs use them too.
    switch (kind) {
    case GL_ITEM_VERTEX_OTHER:
    case GL_ITEM_VP:
        return device.has(GLCAP_ARB_VERTEX_PROGRAM);
    case GL_ITEM_FP:
        return device.has(GLCAP_ARB_FRAGMENT_PROGRAM) && device.has(GLCAP_ARB_VERTEX_PROGRAM);
    case GL_ITEM_NVFP:
        return device.has(GLCAP_NV_FRAGMENT_PROGRAM) && device.has(GLCAP_ARB_VERTEX_PROGRAM);
    case GL_ITEM_NVRC:
        return device.has(GLCAP_NV_REGISTER_COMBINERS);
    case GL_ITEM_NVRC_TS:
        return device.has(GLCAP_NV_REGISTER_COMBINERS) && device.has(GLCAP_NV_TEXTURE_SHADER);
    case GL_ITEM_ATIFS:
        return device.has(GLCAP_ATI_FRAGMENT_SHADER);
    case GL_ITEM_GLSL:
    case GL_ITEM_CG:
    case GL_ITEM_GLSL_PROGRAM:
        return device.has(GLCAP_SHADER_OBJECTS);
    default:
        return true;
    }
}

// Reads the item's kind, so item must not be null. Callers add no message of their own and just
// give up.
bool gl_item_supported(const gl_context_t& context, const c_item_t* item, const char* action) {
    if (gl_kind_supported(*context.gl_device(), item->hw_kind))
        return true;
    msg_error("[gl] %s: the device lacks the extension of (%s)", action, item->name());
    return false;
}

// Binds first, then changes capabilities, then records the item. A failed check or bind returns
// before the last two steps, so bound_vertex_shader still names the previous shader and its target
// stays enabled. Null skips both checks and only switches off what the old kind had on.
void gl_context_t::gfx_vertex_shader(c_item_t* item) {
    c_item_t* previous = bound_vertex_shader.get();
    if (item == previous)
        return;
    if (item && !gl_item_supported(*this, item, "vertex shader"))
        return;
    // Passes a GL_ITEM_VGL item, which has nothing to bind, and a GL_ITEM_VP item whose vp_bind
    // succeeds. The short circuit keeps vp_bind from seeing another kind; GL_ITEM_VERTEX_OTHER
    // ends in the error although vertex_capability knows it.
    if (item && item->hw_kind != GL_ITEM_VGL &&
        !(item->hw_kind == GL_ITEM_VP && vp_bind(*this, item))) {
        msg_error("[gl] vertex shader setup error - unknown state.bound.v_shader type (%s)",
                  item->name());
        return;
    }
    const uint32_t old_kind = previous ? previous->hw_kind : 0;
    const uint32_t new_kind = item ? item->hw_kind : 0;
    // Replacing one GL_ITEM_VP by another leaves the target enabled, because the bind above has
    // already swapped the program under it.
    if (old_kind != new_kind) {
        if (previous && !vertex_capability(*this, old_kind, false))
            msg_error("[gl] unknown state.bound.v_shader type (%s)", previous->name());
        if (item)
            vertex_capability(*this, new_kind, true);
    }
    bound_vertex_shader = item;
}

void gl_context_t::gfx_fragment_shader(c_item_t* item) {
    c_item_t* previous = bound_fragment_shader.get();
    if (item == previous)
        return;
    if (item && !gl_item_supported(*this, item, "fragment shader"))
        return;
    if (item && !fragment_bind(*this, item)) {
        msg_error("[gl] texture shader setup error - unknown state.bound.f_shader type (%s)",
                  item->name());
        return;
    }
    // Read after the bind: an nvrc item learns its kind while it loads.
    const uint32_t old_kind = previous ? previous->hw_kind : 0;
    const uint32_t new_kind = item ? item->hw_kind : 0;
    if (old_kind != new_kind) {
        if (previous && !fragment_capability(*this, old_kind, false))
            msg_error("[gl] texture shader setup error - unknown state.bound.f_shader type (%s)",
                      previous->name());
        if (item && !fragment_capability(*this, new_kind, true))
            msg_error("[gl] texture shader setup error - unknown item type (%s)", item->name());
    }
    bound_fragment_shader = item;
}

// Compiles the stages that are GLSL or CG source and links those that compiled. A stage that fails
// is left out without ending the call: if the vertex stage fails and the fragment stage compiles,
// count is 1 and compiled[0] holds the fragment item. With no such source among the arguments the
// result is null and nothing is linked.
c_item_t* gl_context_t::gfx_program_create(c_item_t* vertex, c_item_t* fragment) {
    c_item_t* compiled[2];
    uint32_t count = 0;
    // Set even if the compile fails, which separates no source given from nothing compiled: in the
    // second case glsl_link_program still runs, with a count of 0.
    bool given = false;
    if (is_glsl_source(vertex)) {
        given = true;
        if (gl_item_supported(*this, vertex, "program create") &&
            glsl_compile_vertex(*this, vertex))
            compiled[count++] = vertex;
    }
    if (is_glsl_source(fragment)) {
        given = true;
        if (gl_item_supported(*this, fragment, "program create") &&
            glsl_compile_fragment(*this, fragment))
            compiled[count++] = fragment;
    }
    return given ? glsl_link_program(*this, count, compiled) : nullptr;
}

// Makes the new program active before taking the old one down, and records it last, so an item
// that is refused leaves bound_program alone. Null takes the previous program down and leaves
// nothing bound.
void gl_context_t::gfx_program_use(c_item_t* item) {
    c_item_t* previous = bound_program.get();
    if (item == previous)
        return;
    if (item) {
        if (item->hw_kind == GL_ITEM_GLSL_PROGRAM) {
            if (!glsl_program_bind(*this, item)) {
                msg_error("[gl] can't use program (%s)", item->name());
                return;
            }
            // A linked program replaces both stages: the separately bound shaders and their
            // targets go.
            gfx_vertex_shader(nullptr);
            gfx_fragment_shader(nullptr);
        } else if (item->hw_kind == GL_ITEM_SHADER_PAIR) {
            // The guard stays open until both shaders are bound, since the two pointers are read
            // out of its data.
            c_item_guard_t pair(item);
            if (!pair.data) {
                msg_error("[gl] can't use program (%s)", item->name());
                return;
            }
            const auto* shaders = static_cast<const gl_shader_pair_t*>(pair.data);
            gfx_vertex_shader(shaders->vertex);
            gfx_fragment_shader(shaders->fragment);
        } else {
            msg_error("[gl] can't use program (%s)", item->name());
            return;
        }
    }
    const uint32_t old_kind = previous ? previous->hw_kind : 0;
    const uint32_t new_kind = item ? item->hw_kind : 0;
    // Two programs of the same kind need no teardown: a new pair has already gone through both
    // stage setters, and a new linked program has already been bound over the old one.
    if (previous && old_kind != new_kind) {
        // Matters when the new item is null. If a linked program follows the pair, both stages are
        // already empty and the calls return at once.
        if (old_kind == GL_ITEM_SHADER_PAIR) {
            gfx_vertex_shader(nullptr);
            gfx_fragment_shader(nullptr);
        } else if (old_kind == GL_ITEM_GLSL_PROGRAM) {
            // A program left in use would go on overriding every later draw.
            gl.glUseProgramObject(0);
        } else {
            msg_error("[gl] program setup error - unknown state.bound.program type (%s)",
                      previous->name());
        }
    }
    bound_program = item;
}

// Looks the name up in the parsed parameter table, or through glsl_uniform_location for a linked
// program. Failures are logged and come back as -1; a source kind such as GL_ITEM_GLSL has no case
// and ends there too.
int32_t gl_context_t::gfx_uniform_address(c_item_t* program, const char* name) {
    if (!program) {
        msg_error("[gl] get binding address (gfx_uniform_address) - NULL program item!!!");
        return -1;
    }
    int32_t found = -1;
    switch (program->hw_kind) {
    case GL_ITEM_FFIX:
    case GL_ITEM_ATIFS:
    case GL_ITEM_NVFP:
    case GL_ITEM_NVRC:
    case GL_ITEM_NVRC_TS:
    case GL_ITEM_VP:
    case GL_ITEM_FP:
    case GL_ITEM_VGL:
        // The table is parsed with the source: a program asked before its first use loads now.
        program->make_valid();
        if (const array_t<r_param_t>* params = gl_item_params(program))
            found = r_param_find(*params, name);
        break;
    case GL_ITEM_GLSL_PROGRAM:
        found = glsl_uniform_location(*this, program, name);
        break;
    default:
        break;
    }
    if (found < 0)
        msg_error("[gl] get binding address - binding [%s] not found in (%s)", name,
                  program->name());
    return found < 0 ? -1 : found;
}

// Dispatches twice, by the program's kind and then by the parameter type, and either step may come
// back empty. The setter gets the program explicitly, and nothing here asks whether that program
// is the bound one.
void gl_context_t::gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                               const void* value) {
    if (!program) {
        msg_error("[gl] gfx_uniform: NULL program object!");
        return;
    }
    if (!gl_item_supported(*this, program, "uniform"))
        return;
    const gl_setter_chooser_t chooser = setter_chooser_of(program->hw_kind);
    if (!chooser) {
        msg_error("[gl] uniform setup error - unknown state.bound.program type (%s)",
                  program->name());
        return;
    }
    const gl_uniform_setter_t setter = chooser(type);
    if (!setter) {
        msg_error("[gl] unable to resolve uniform setup for (%s)", program->name());
        return;
    }
    setter(*this, program, location, static_cast<const float*>(value));
}

void gl_context_t::hw_load(c_item_t* item) {
    // Taken once at the start, because loading an nvrc item can change hw_kind; the switch works
    // on the kind the item came with.
    const uint32_t kind = item->hw_kind;
    // A program that has its copy keeps it: another load would leak a GL object and a hold.
    if (kind != GL_ITEM_TEXTURE && (item->flags & C_ITEM_HW_VALID))
        return;
    if (!gl_item_supported(*this, item, "hw_load"))
        return;
    switch (kind) {
    case GL_ITEM_TEXTURE:
        gl_texture_hw_load(*this, item);
        break;
    case GL_ITEM_FFIX:
        ffix_hw_load(*this, item);
        break;
    case GL_ITEM_ATIFS:
        atifs_hw_load(*this, item);
        break;
    case GL_ITEM_NVFP:
        nvfp_hw_load(*this, item);
        break;
    case GL_ITEM_NVRC:
    case GL_ITEM_NVRC_TS:
        nvrc_hw_load(*this, item);
        break;
    case GL_ITEM_VP:
        vp_hw_load(*this, item);
        break;
    case GL_ITEM_FP:
        fp_hw_load(*this, item);
        break;
    case GL_ITEM_VGL:
        // No GL object: the parameters act on fixed-function state.
        gl_item_mark_loaded(item, 0);
        break;
    default:
        // GLSL objects are made by program creation.
        break;
    }
}

// Checks neither device support nor the valid flag and goes by the kind at the time of the call.
// An nvrc item may have changed kind while loading, but both combiner kinds lead to the same free.
void gl_context_t::hw_free(c_item_t* item) {
    switch (item->hw_kind) {
    case GL_ITEM_TEXTURE:
        gl_texture_hw_free(*this, item);
        break;
    case GL_ITEM_FFIX:
    case GL_ITEM_NVRC:
    case GL_ITEM_NVRC_TS:
        ffix_hw_free(*this, item);
        break;
    case GL_ITEM_ATIFS:
        atifs_hw_free(*this, item);
        break;
    case GL_ITEM_NVFP:
        nvfp_hw_free(*this, item);
        break;
    case GL_ITEM_VP:
        vp_hw_free(*this, item);
        break;
    case GL_ITEM_FP:
        fp_hw_free(*this, item);
        break;
    // hw_load makes nothing for these kinds; their objects come from program creation but are
    // released here.
    case GL_ITEM_GLSL:
    case GL_ITEM_CG:
    case GL_ITEM_GLSL_PROGRAM:
        glsl_hw_free(*this, item);
        break;
    case GL_ITEM_VGL:
        gl_item_mark_freed(item);
        break;
    default:
        break;
    }
}

} // namespace kelvo
