// The parameter setters of each program kind and their choosers. A value is one row of 1 to 4
// floats (types 1-4) or a square matrix of 2 to 4 rows (types 13-15); the kinds that take
// four-float registers get every row padded with zeros. Each setter goes through all bindings
// of the parameter and skips the unbound ones (index -1).
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "render/front/r_types.h"

#include <cstring>

namespace kelvo {
namespace {

// Serves as a template argument, so it must stay a plain structure with public members. The width
// is also the stride of the source values: rows lie packed, with no gap between them.
struct value_shape_t {
    uint32_t rows;
    uint32_t width;
};

struct row4_t {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Row 1 of a 3x3 matrix starts at values[3] and gives {values[3], values[4], values[5], 0}. The
// row must be below shape.rows and the width at most 4, or the copy runs past one of the arrays.
row4_t padded_row(const float* values, value_shape_t shape, uint32_t row) {
    row4_t out;
    memcpy(out.v, values + row * shape.width, shape.width * sizeof(float));
    return out;
}

// The reference points into the item's own table, so it must not be held across a change of that
// table.
const r_param_t& param_at(c_item_t* item, uint32_t index) {
    // An item without a table (a kind-10 item of the texture-shader class) has no index.
    array_t<r_param_t>* params = gl_item_params(item);
    K_ASSERT(params, "Index outside array boundaries.");
    return (*params)[index];
}

// Calls send (binding index, row, padded row) for every row of the value at every bound
// binding of the parameter.
template <value_shape_t Shape, typename Send>
void for_each_bound_row(c_item_t* item, uint32_t index, const float* values, Send send) {
    for (const r_param_t::binding_t& binding : param_at(item, index).bindings) {
        // The setters turn the index into an unsigned register or unit number, where -1 would
        // become 4294967295.
        if (binding.index == -1)
            continue;
        for (uint32_t row = 0; row < Shape.rows; ++row)
            send(binding, row, padded_row(values, Shape, row));
    }
}

// One setter per value type from a template on the shape: the chooser's table.
template <template <value_shape_t> class Setter>
gl_uniform_setter_t setter_by_type(uint32_t type) {
    // Each case names a separate static function with its shape compiled in, so the setter needs
    // no type argument when it is called. The caller's values must therefore hold rows times width
    // floats: 9 for PARAM_MATRIX3.
    switch (type) {
    case shader::PARAM_FLOAT1:
        return &Setter<value_shape_t{1, 1}>::set;
    case shader::PARAM_FLOAT2:
        return &Setter<value_shape_t{1, 2}>::set;
    case shader::PARAM_FLOAT3:
        return &Setter<value_shape_t{1, 3}>::set;
    case shader::PARAM_FLOAT4:
        return &Setter<value_shape_t{1, 4}>::set;
    case shader::PARAM_MATRIX2:
        return &Setter<value_shape_t{2, 2}>::set;
    case shader::PARAM_MATRIX3:
        return &Setter<value_shape_t{3, 3}>::set;
    case shader::PARAM_MATRIX4:
        return &Setter<value_shape_t{4, 4}>::set;
    default:
        return nullptr;
    }
}

// Only logs; the null still reaches the caller of the chooser, which has to test for it before
// calling the setter.
gl_uniform_setter_t chosen(gl_uniform_setter_t setter, const char* unhandled) {
    if (!setter)
        msg_error("%s", unhandled);
    return setter;
}

// The target sits on the outer template and the shape on the inner one because setter_by_type
// accepts a template that takes a shape alone.
template <GLenum Target>
struct arb_setter_t {
    template <value_shape_t Shape>
    struct of {
        static void set(gl_context_t& context, c_item_t* item, uint32_t index,
                        const float* values) {
            for_each_bound_row<Shape>(
                item, index, values, [&](const r_param_t::binding_t& b, uint32_t row, row4_t v) {
                    // A matrix fills consecutive registers: a 4x4 value bound at 10 goes to local
                    // parameters 10 to 13. The call goes through the context, which also has
                    // forget_local_params for when a program is loaded or freed.
                    context.send_local_param(Target, item, GLuint(b.index) + row, v.v);
                });
        }
    };
};

// The texture-environment colour of the unit the binding names; a matrix leaves its last row.
// The unit comes from the file: one the device lacks is refused.
template <value_shape_t Shape>
struct ffix_setter_t {
    static void set(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
        for_each_bound_row<Shape>(
            item, index, values, [&](const r_param_t::binding_t& b, uint32_t row, row4_t v) {
                // The unsigned comparison refuses negative indices other than -1 along with those
                // that are too high. The message is tied to row 0, so a matrix reports a bad unit
                // once per binding and not once per row.
                if (uint32_t(b.index) >= context.sampler_units()) {
                    if (row == 0)
                        msg_error("[gl:ffix] texture unit %d out of range in (%s)", b.index,
                                  item->name());
                    return;
                }
                // glTexEnvfv acts on the active texture unit, so the unit has to be selected
                // first.
                context.select_unit(uint32_t(b.index));
                context.gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, v.v);
            });
    }
};

// Constants 0 and 1 are the global combiner colours; 2 + 2s + c is colour c of general stage s.
template <value_shape_t Shape>
struct nvrc_setter_t {
    static void set(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
        const gl_api_t& gl = context.gl;
        for_each_bound_row<Shape>(
            item, index, values, [&](const r_param_t::binding_t& b, uint32_t row, row4_t v) {
                // Adding the row first lets a matrix run from the global colours into the stages:
                // a 4x4 value bound at 0 sets global colours 0 and 1 with rows 0 and 1, then both
                // colours of stage 0 with rows 2 and 3.
                const uint32_t constant = uint32_t(b.index) + row;
                // The global colours belong to the base extension, so they are set without asking
                // for GLCAP_NV_REGISTER_COMBINERS2.
                if (constant < 2) {
                    gl.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV + constant, v.v);
                } else if (!context.gl_device()->has(GLCAP_NV_REGISTER_COMBINERS2)) {
                    msg_error("[gl:nvrc] stage constant %u of (%s) needs per-stage constants",
                              constant, item->name());
                } else {
                    // Constant 5 gives stage (5 - 2) / 2 = 1 and colour (5 - 2) % 2 = 1.
                    const uint32_t stage = (constant - 2) / 2;
                    gl.glCombinerStageParameterfvNV(
                        GL_COMBINER0_NV + stage, GL_CONSTANT_COLOR0_NV + (constant - 2) % 2, v.v);
                }
            });
    }
};

// The binding's index counts from GL_CON_0_ATI and each row takes the next constant: a 2x2 value
// bound at 2 sets constants 2 and 3, padded with zeros.
template <value_shape_t Shape>
struct atifs_setter_t {
    static void set(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
        for_each_bound_row<Shape>(item, index, values,
                                  [&](const r_param_t::binding_t& b, uint32_t row, row4_t v) {
                                      context.gl.glSetFragmentShaderConstantATI(
                                          GL_CON_0_ATI + uint32_t(b.index) + row, v.v);
                                  });
    }
};

// Named parameters: only the first binding's text; row i of a matrix goes to the name whose
// last character is raised by i.
template <value_shape_t Shape>
struct nvfp_setter_t {
    // Addresses the program by its hw_object, so it need not be bound, but it must be loaded.
    static void set(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
        const r_param_t& param = param_at(item, index);
        const r_param_t::binding_t& first = param.bindings[0];
        // An empty name has to stop here, because name[length - 1] below would fall before the
        // buffer.
        if (first.index == -1 || first.length == 0)
            return;
        char name[64];
        // Keeps one byte for the closing null, so at most 63 characters of the name are used. The
        // raised character is then the last one kept.
        const uint32_t length = first.length < sizeof name ? first.length : sizeof name - 1;
        memcpy(name, first.text.c_str(), length);
        name[length] = 0;
        // Saved because the loop overwrites that place. Each row counts from the original
        // character, so a 3x3 value bound to "m0" sets "m0", "m1" and "m2"; a single row leaves
        // the name unchanged.
        const char last = name[length - 1];
        for (uint32_t row = 0; row < Shape.rows; ++row) {
            name[length - 1] = char(last + row);
            const row4_t v = padded_row(values, Shape, row);
            context.gl.glProgramNamedParameter4fvNV(GLuint(item->hw_object), GLsizei(length),
                                                    reinterpret_cast<const GLubyte*>(name), v.v);
        }
    }
};

// The index is the uniform's GL location.
template <value_shape_t Shape>
struct glsl_setter_t {
    // The glUniform calls act on the program in use and the item is ignored, so glsl_program_bind
    // must have made the right program current. The parameter table and its bindings play no part
    // here.
    static void set(gl_context_t& context, c_item_t*, uint32_t index, const float* values) {
        const gl_api_t& gl = context.gl;
        // A -1 from glsl_uniform_location that was stored as an unsigned index turns back into -1
        // here, and GL silently ignores a set to that location.
        const GLint location = GLint(index);
        // The values go to GL unpadded, because each call reads exactly as many floats as the
        // uniform type has.
        if (Shape.rows == 1) {
            switch (Shape.width) {
            case 1:
                gl.glUniform1fv(location, 1, values);
                break;
            case 2:
                gl.glUniform2fv(location, 1, values);
                break;
            case 3:
                gl.glUniform3fv(location, 1, values);
                break;
            default:
                gl.glUniform4fv(location, 1, values);
                break;
            }
            return;
        }
        // The engine's matrices are row after row: GL transposes them.
        switch (Shape.rows) {
        case 2:
            gl.glUniformMatrix2fv(location, 1, GL_TRUE, values);
            break;
        case 3:
            gl.glUniformMatrix3fv(location, 1, GL_TRUE, values);
            break;
        default:
            gl.glUniformMatrix4fv(location, 1, GL_TRUE, values);
            break;
        }
    }
};

// vgl parameters drive fixed-function state through the context's own operations, by the
// code of their named binding (vgl_binding_names).
void vgl_texgen_rows(gl_context_t& context, uint32_t unit, texgen_mode_t mode, texgen_plane_t plane,
                     const float* rows, uint32_t first, uint32_t count) {
    // The coordinate starts at first, but the source starts at rows[0]. A vector thus sets one
    // chosen coordinate from its four floats, and a matrix sets coordinates 0 to 3 from its four
    // rows. The sum of first and count must not pass 4.
    for (uint32_t j = 0; j < count; ++j) {
        const texgen_coord_t coord = texgen_coord_t(first + j);
        const float* row = rows + 4 * j;
        context.gfx_texgen(unit, coord, mode);
        context.gfx_texgen_plane(unit, coord, plane, vec4_t{row[0], row[1], row[2], row[3]});
    }
}

// Sets no state: it logs once for each bound binding, so a parameter with no bound binding stays
// silent.
void vgl_set_unsupported(gl_context_t&, c_item_t* item, uint32_t index, const float*) {
    for (const r_param_t::binding_t& binding : param_at(item, index).bindings)
        if (binding.index != -1)
            msg_error("[vgl] unsupported paramater %s", item->name());
}

void vgl_set_vector(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
    for (const r_param_t::binding_t& binding : param_at(item, index).bindings) {
        const int32_t code = binding.index;
        if (code == -1)
            continue;
        // Four codes per unit, one for each coordinate: code 13 gives unit (13 - 6) / 4 = 1 and
        // coordinate (13 - 6) % 4 = 3. The eye-plane range from 26 is laid out the same way. Codes
        // that stand for a whole matrix, such as 22 to 25, end in the message.
        if (code >= 6 && code <= 21)
            vgl_texgen_rows(context, uint32_t(code - 6) / 4, TEXGEN_OBJECT_LINEAR,
                            TEXGEN_OBJECT_PLANE, values, uint32_t(code - 6) % 4, 1);
        else if (code >= 26 && code <= 41)
            vgl_texgen_rows(context, uint32_t(code - 26) / 4, TEXGEN_EYE_LINEAR, TEXGEN_EYE_PLANE,
                            values, uint32_t(code - 26) % 4, 1);
        else
            msg_error("[vgl] vector of unrecognized semantics supplied with (%s)", item->name());
    }
}

// One value can drive several pieces of state, since every bound binding is handled in turn. The
// values must hold 16 floats.
void vgl_set_matrix(gl_context_t& context, c_item_t* item, uint32_t index, const float* values) {
    // The copy gives gfx_matrix_load its matrix type; the texgen branches read their rows straight
    // from values.
    mat4_t matrix;
    memcpy(matrix.m, values, sizeof matrix.m);
    for (const r_param_t::binding_t& binding : param_at(item, index).bindings) {
        const int32_t code = binding.index;
        if (code == -1)
            continue;
        // The texture and texgen ranges hold one code per unit: 43 loads the texture matrix of
        // unit 1, and 4 sets all four object planes of unit 2, the same planes that vector codes
        // 14 to 17 set singly. The texture case needs the modes from MATRIX_TEXTURE0 on to be
        // consecutive.
        if (code == 0)
            context.gfx_matrix_load(MATRIX_PROJECTION, matrix);
        else if (code == 1)
            context.gfx_matrix_load(MATRIX_MODELVIEW, matrix);
        else if (code >= 42 && code <= 45)
            context.gfx_matrix_load(matrix_mode_t(MATRIX_TEXTURE0 + uint32_t(code - 42)), matrix);
        else if (code >= 2 && code <= 5)
            vgl_texgen_rows(context, uint32_t(code - 2), TEXGEN_OBJECT_LINEAR, TEXGEN_OBJECT_PLANE,
                            values, 0, 4);
        else if (code >= 22 && code <= 25)
            vgl_texgen_rows(context, uint32_t(code - 22), TEXGEN_EYE_LINEAR, TEXGEN_EYE_PLANE,
                            values, 0, 4);
        else
            msg_error("[vgl] matrix of unrecognized semantics supplied with (%s)", item->name());
    }
}

} // namespace

gl_uniform_setter_t vgl_setter_for(uint32_t type) {
    gl_uniform_setter_t setter = nullptr;
    // These two types get a setter that complains when it is used, while PARAM_FLOAT1 and the
    // smaller matrices get null and a message already at the choosing.
    if (type == shader::PARAM_FLOAT2 || type == shader::PARAM_FLOAT3)
        setter = &vgl_set_unsupported;
    else if (type == shader::PARAM_FLOAT4)
        setter = &vgl_set_vector;
    else if (type == shader::PARAM_MATRIX4)
        setter = &vgl_set_matrix;
    return chosen(setter, "[gl:vgl] unhandled uniform type");
}

gl_uniform_setter_t ffix_setter_for(uint32_t type) {
    return chosen(setter_by_type<ffix_setter_t>(type), "[gl:ffix] unhandled uniform type");
}

// Differs from fp_setter_for in the target compiled into the setter: GL keeps the local parameters
// of vertex and fragment programs apart, so a setter from the wrong chooser would write to the
// other kind.
gl_uniform_setter_t vp_setter_for(uint32_t type) {
    return chosen(setter_by_type<arb_setter_t<GL_VERTEX_PROGRAM_ARB>::of>(type),
                  "[gl] (vp) unhandled uniform type");
}

gl_uniform_setter_t fp_setter_for(uint32_t type) {
    return chosen(setter_by_type<arb_setter_t<GL_FRAGMENT_PROGRAM_ARB>::of>(type),
                  "[gl] (fp) unhandled uniform type");
}

gl_uniform_setter_t nvrc_setter_for(uint32_t type) {
    return chosen(setter_by_type<nvrc_setter_t>(type), "[gl:nvrc] unhandled uniform type");
}

gl_uniform_setter_t atifs_setter_for(uint32_t type) {
    return chosen(setter_by_type<atifs_setter_t>(type), "[gl:atifs] unhandled uniform type");
}

gl_uniform_setter_t nvfp_setter_for(uint32_t type) {
    return chosen(setter_by_type<nvfp_setter_t>(type), "[gl:nvfp] unhandled uniform type");
}

// Takes the same seven types as the register kinds, but the setter it returns expects a uniform
// location where theirs expect an index into the parameter table.
gl_uniform_setter_t glsl_setter_for(uint32_t type) {
    return chosen(setter_by_type<glsl_setter_t>(type), "[gl:fp] unhandled uniform type");
}

} // namespace kelvo
