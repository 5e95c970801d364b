/*
 * Turns register-combiner and texture-shader text into an upload record, and the record into a
 * display list. Expressions are first held as drafts, whose inputs may still lack a component;
 * frc_portion settles them once RGB or alpha is known, and frc_add_stage and frc_add_shader append
 * the results to the record. nvrc_hw_load parses first, then checks the device against the item's
 * kind, which parsing may have changed, and last replays the record in a fixed order: shaders,
 * constants, stages, final combiner. It owns the record and frees it on each path after a
 * successful parse.
 */
#include "gl/lang/nvrc/gl_nvrc.h"

#include "gl/context/gl_context.h"
#include "gl/lang/nvrc/gl_nvrc_parse_local.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"

#include <cstring>

namespace kelvo {

namespace {

// ONE is GL_ZERO under the mapping that turns 0 into what the written mapping makes of 1.
uint32_t one_mapping(uint32_t mapping) {
    // The combiners have a zero register but none that holds 1, so the constant is made by the
    // mapping. Signed negate of 1 is -1, and expand normal of 0 is 2 x 0 - 1, also -1, so the
    // input reads the same.
    switch (mapping) {
    case GL_SIGNED_IDENTITY_NV:
        return GL_UNSIGNED_INVERT_NV; // 1
    case GL_SIGNED_NEGATE_NV:
        return GL_EXPAND_NORMAL_NV; // -1
    case GL_EXPAND_NORMAL_NV:
        return GL_EXPAND_NEGATE_NV; // 1
    case GL_EXPAND_NEGATE_NV:
        return GL_EXPAND_NORMAL_NV; // -1
    case GL_HALF_BIAS_NORMAL_NV:
        return GL_HALF_BIAS_NEGATE_NV; // 0.5
    case GL_HALF_BIAS_NEGATE_NV:
        return GL_HALF_BIAS_NORMAL_NV; // -0.5
    case GL_UNSIGNED_IDENTITY_NV:
        return GL_UNSIGNED_INVERT_NV; // 1
    default:
        return GL_UNSIGNED_IDENTITY_NV; // 1 - 1
    }
}

// Unpacks a scanner value: register in the low 16 bits, selector in the two above. FRC_ONE is
// 0x3FFFF, so its register part 0xFFFF matches FRC_REG_ONE and becomes GL_ZERO, while selector 3
// falls through to the default component, alpha or RGB as the caller asks.
frc_input_t input_of(frc_mreg_t m, bool alpha_default) {
    frc_input_t in{m.value & 0xFFFF, m.mapping, 0};
    if (in.reg == FRC_REG_ONE) {
        in.reg = GL_ZERO;
        in.mapping = one_mapping(m.mapping);
    }
    switch (m.value >> 16 & 3) {
    case FRC_SEL_RGB:
        in.usage = GL_RGB;
        break;
    case FRC_SEL_ALPHA:
        in.usage = GL_ALPHA;
        break;
    case FRC_SEL_BLUE:
        in.usage = GL_BLUE;
        break;
    default:
        in.usage = alpha_default ? GL_ALPHA : GL_RGB;
        break;
    }
    return in;
}

// (scale, bias) of the bias-scale keywords.
constexpr uint32_t BIAS_SCALES[5][2] = {
    {GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
    {GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
    {GL_SCALE_BY_ONE_HALF_NV, GL_NONE},
    {GL_SCALE_BY_TWO_NV, GL_NONE},
    {GL_SCALE_BY_FOUR_NV, GL_NONE},
};

// The offset operations share one set of parameters, so record_shader sends matrix, bias and scale
// for each of them, including those without SCALE in the name.
bool is_offset(uint32_t operation) {
    switch (operation) {
    case GL_OFFSET_TEXTURE_2D_NV:
    case GL_OFFSET_TEXTURE_RECTANGLE_NV:
    case GL_OFFSET_TEXTURE_2D_SCALE_NV:
    case GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV:
    case GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV:
    case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV:
    case GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV:
    case GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV:
    case GL_OFFSET_HILO_TEXTURE_2D_NV:
    case GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV:
    case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV:
    case GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV:
        return true;
    default:
        return false;
    }
}

// These need just the previous texture input beside the operation itself.
bool is_dependent(uint32_t operation) {
    switch (operation) {
    case GL_DEPENDENT_AR_TEXTURE_2D_NV:
    case GL_DEPENDENT_GB_TEXTURE_2D_NV:
    case GL_DEPENDENT_RGB_TEXTURE_3D_NV:
    case GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV:
    case GL_DEPENDENT_HILO_TEXTURE_2D_NV:
        return true;
    default:
        return false;
    }
}

// These need the dot-product mapping and the previous input; the constant-eye reflection takes its
// eye vector as well.
bool is_dot_product(uint32_t operation) {
    switch (operation) {
    case GL_DOT_PRODUCT_NV:
    case GL_DOT_PRODUCT_PASS_THROUGH_NV:
    case GL_DOT_PRODUCT_TEXTURE_1D_NV:
    case GL_DOT_PRODUCT_TEXTURE_2D_NV:
    case GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV:
    case GL_DOT_PRODUCT_DEPTH_REPLACE_NV:
    case GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV:
    case GL_DOT_PRODUCT_TEXTURE_3D_NV:
    case GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV:
    case GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV:
    case GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV:
    case GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV:
        return true;
    default:
        return false;
    }
}

// Operations complete without further parameters. An operation missing from this list and from the
// other groups is logged as unknown by record_shader. GL_NONE belongs here because units without
// an instruction are recorded too.
bool is_plain(uint32_t operation) {
    switch (operation) {
    case GL_NONE:
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE_NV:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_CUBE_MAP_ARB:
    case GL_PASS_THROUGH_NV:
        return true;
    default:
        return false;
    }
}

// The texture-shader state of the active unit.
void record_shader(const gl_api_t& gl, const frc_shader_t& s) {
    // Sent before the operation is classified, so an unknown one still reaches the list; the
    // message below does not stop the recording.
    gl.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, GLint(s.operation));
    if (is_offset(s.operation)) {
        gl.glTexEnvfv(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, s.matrix);
        gl.glTexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, s.bias);
        gl.glTexEnvf(GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_SCALE_NV, s.scale);
        gl.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, GLint(s.previous));
    } else if (is_dependent(s.operation)) {
        gl.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, GLint(s.previous));
    } else if (is_dot_product(s.operation)) {
        if (s.operation == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV) {
            const float eye[4] = {s.eye[0], s.eye[1], s.eye[2], 0.0f};
            gl.glTexEnvfv(GL_TEXTURE_SHADER_NV, GL_CONST_EYE_NV, eye);
        }
        gl.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                     GLint(s.mapping));
        gl.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, GLint(s.previous));
    } else if (s.operation == GL_CULL_FRAGMENT_NV) {
        // The record keeps the modes unsigned, while glTexEnviv reads GLint, hence the copy.
        const GLint modes[4] = {GLint(s.cull_modes[0]), GLint(s.cull_modes[1]),
                                GLint(s.cull_modes[2]), GLint(s.cull_modes[3])};
        gl.glTexEnviv(GL_TEXTURE_SHADER_NV, GL_CULL_MODES_NV, modes);
    } else if (!is_plain(s.operation)) {
        msg_error("[gl_nvrc] unknown texture shader instruction encountered 0x%x", s.operation);
    }
}

void record_portion(const gl_api_t& gl, GLenum stage, GLenum portion, const frc_portion_t& p) {
    // The variable names are consecutive enumerants, so v = 0 to 3 addresses A, B, C and D in the
    // order of the inputs array.
    for (uint32_t v = 0; v < 4; ++v)
        gl.glCombinerInputNV(stage, portion, GL_VARIABLE_A_NV + v, p.inputs[v].reg,
                             p.inputs[v].mapping, p.inputs[v].usage);
    gl.glCombinerOutputNV(stage, portion, p.ab_output, p.cd_output, p.sum_output, p.scale, p.bias,
                          p.ab_dot, p.cd_dot, p.mux);
}

void record_upload(const gl_api_t& gl, const frc_upload_t& up, bool combiners2) {
    if (up.shader_count) {
        // Once a program has any shader instruction, all four units are written. With two
        // instructions, units 2 and 3 get GL_NONE, so operations left there by another program do
        // not stay in force.
        for (uint32_t unit = 0; unit < FRC_MAX_SHADERS; ++unit) {
            if (gl.glActiveTexture)
                gl.glActiveTexture(GL_TEXTURE0 + unit);
            record_shader(gl, up.shaders[unit]);
        }
    }
    // The loop above ends on unit 3, and the active unit is part of what the list changes when it
    // runs, so it is put back to unit 0.
    if (gl.glActiveTexture)
        gl.glActiveTexture(GL_TEXTURE0);
    for (uint32_t c = 0; c < up.constants.count; ++c)
        gl.glCombinerParameterfvNV(up.constants.regs[c], up.constants.values[c]);
    // Both portions of a stage are written in full, so nothing from an earlier program remains in
    // the stages that are in use.
    for (uint32_t s = 0; s < up.stage_count; ++s) {
        const frc_stage_t& stage = up.stages[s];
        if (combiners2)
            for (uint32_t c = 0; c < stage.constants.count; ++c)
                gl.glCombinerStageParameterfvNV(GL_COMBINER0_NV + s, stage.constants.regs[c],
                                                stage.constants.values[c]);
        record_portion(gl, GL_COMBINER0_NV + s, GL_RGB, stage.rgb);
        record_portion(gl, GL_COMBINER0_NV + s, GL_ALPHA, stage.alpha);
    }
    for (uint32_t v = 0; v < 7; ++v)
        gl.glFinalCombinerInputNV(GL_VARIABLE_A_NV + v, up.final_inputs[v].reg,
                                  up.final_inputs[v].mapping, up.final_inputs[v].usage);
    gl.glCombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, GLint(up.color_sum_clamp));
    // Limits the hardware to the stages written above; later combiners may hold old state but do
    // not take part.
    gl.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, GLint(up.stage_count));
}

bool uses_stage_constants(const frc_upload_t& up) {
    for (uint32_t s = 0; s < up.stage_count; ++s)
        if (up.stages[s].constants.count)
            return true;
    return false;
}

} // namespace

// The neutral starting point: each input reads zero and each output is discarded, with the dot and
// mux flags cleared by the initializer. Callers overwrite just what the expression uses.
frc_draft_t frc_draft() {
    frc_draft_t d{};
    for (frc_mreg_t& in : d.inputs)
        in = {frc_reg(GL_ZERO, FRC_SEL_NONE), GL_UNSIGNED_IDENTITY_NV};
    d.ab_output = d.cd_output = d.sum_output = GL_DISCARD_NV;
    return d;
}

// Fills one half of the draft, A and B or C and D, and leaves the other half alone. Two calls, one
// with cd false and one with cd true, therefore build a portion with both operations.
void frc_draft_op(frc_draft_t& draft, const frc_op_t& op, bool cd) {
    draft.inputs[cd ? 2 : 0] = op.a;
    draft.inputs[cd ? 3 : 1] = op.b;
    (cd ? draft.cd_output : draft.ab_output) = op.destination;
    (cd ? draft.cd_dot : draft.ab_dot) = op.dot;
}

frc_draft_t frc_draft_sum(frc_mreg_t a, frc_mreg_t b, frc_mreg_t c, frc_mreg_t d, uint32_t r,
                          bool mux) {
    // The AB and CD outputs keep GL_DISCARD_NV from frc_draft, so only the combined result is
    // written. A plain a + b fits this form as a x 1 + b x 1, with FRC_ONE for the second factors.
    frc_draft_t draft = frc_draft();
    draft.inputs[0] = a;
    draft.inputs[1] = b;
    draft.inputs[2] = c;
    draft.inputs[3] = d;
    draft.sum_output = r;
    draft.mux = mux ? 1 : 0;
    return draft;
}

// The point where a missing selector gets its meaning: the same draft register reads GL_ALPHA
// under an alpha header and GL_RGB under an RGB one.
frc_portion_t frc_portion(const frc_draft_t& draft, bool alpha, int bias_scale) {
    frc_portion_t p{};
    for (uint32_t v = 0; v < 4; ++v)
        p.inputs[v] = input_of(draft.inputs[v], alpha);
    p.ab_output = draft.ab_output;
    p.cd_output = draft.cd_output;
    p.sum_output = draft.sum_output;
    // The index must be below 5, the number of rows in BIAS_SCALES; a negative one means no
    // keyword. Index 1, for example, gives no scale and a bias of minus one half.
    p.scale = bias_scale >= 0 ? BIAS_SCALES[bias_scale][0] : GL_NONE;
    p.bias = bias_scale >= 0 ? BIAS_SCALES[bias_scale][1] : GL_NONE;
    p.ab_dot = draft.ab_dot;
    p.cd_dot = draft.cd_dot;
    p.mux = draft.mux;
    return p;
}

frc_portion_t frc_default_portion(bool alpha) {
    return frc_portion(frc_draft(), alpha, -1);
}

frc_input_t frc_final_input(frc_mreg_t m, bool g) {
    return input_of(m, g);
}

// Stores a stage with both portions filled, whichever were written, because record_upload sends
// both.
bool frc_add_stage(frc_parser_t& p, const frc_constants_t& constants,
                   const frc_portions_t& portions) {
    frc_upload_t& up = *p.upload;
    if (up.stage_count == FRC_MAX_STAGES) {
        gl_lang_parse_error("[frc_parse]", p.scan, "too many general combiners");
        return false;
    }
    frc_stage_t& s = up.stages[up.stage_count++];
    s.constants = constants;
    // With two portions, first is stored as RGB and second as alpha without a look at first_alpha,
    // so the caller must pass them in that order.
    if (portions.count == 2) {
        s.rgb = portions.first;
        s.alpha = portions.second;
    } else if (portions.first_alpha) {
        s.rgb = frc_default_portion(false);
        s.alpha = portions.first;
    } else {
        s.rgb = portions.first;
        s.alpha = frc_default_portion(true);
    }
    return true;
}

bool frc_add_shader(frc_parser_t& p, const frc_shader_t& shader) {
    frc_upload_t& up = *p.upload;
    if (up.shader_count == FRC_MAX_SHADERS) {
        gl_lang_parse_error("[frc_parse]", p.scan, "too many texture shader instructions");
        return false;
    }
    // The position in the array is the texture unit: the first instruction goes to unit 0, and a
    // fifth is refused above.
    up.shaders[up.shader_count++] = shader;
    return true;
}

// The lock ends on return, which the record outlives: it holds values only and no pointers into
// the text.
frc_upload_t* frc_parse_source(c_item_t* item) {
    const gl_lang_source_t source(item);
    if (!source.valid)
        return nullptr;
    frc_upload_t* upload = frc_parse_text(source.text, source.length, item->name());
    if (upload && upload->shader_count)
        item->hw_kind = GL_ITEM_NVRC_TS;
    return upload;
}

bool nvrc_hw_load(gl_context_t& context, c_item_t* item) {
    frc_upload_t* upload = frc_parse_source(item);
    if (!upload)
        return false;
    // A texture-shader section turned the kind into one that needs more of the device.
    if (!gl_item_supported(context, item, "hw_load")) {
        mm_sys_free(upload);
        return false;
    }
    const gl_api_t& gl = context.gl;
    // The entry point is tested beside the capability because record_upload calls through it
    // whenever this is true.
    const bool combiners2 =
        context.gl_device()->has(GLCAP_NV_REGISTER_COMBINERS2) && gl.glCombinerStageParameterfvNV;
    // The callback runs between glNewList and glEndList, before the call returns, so capturing by
    // reference is sound and the record must not be freed earlier. When no list name can be had,
    // the callback is not run and loaded is false.
    const bool loaded = gl_lang_compile_list(gl, item, [&] {
        record_upload(gl, *upload, combiners2);
        // Per-stage constants replace the global ones in every stage: on exactly when the
        // program has some.
        const bool per_stage = uses_stage_constants(*upload);
        // The switch is recorded in the list itself, so running the list also turns off what a
        // previous program enabled.
        if (combiners2) {
            if (per_stage)
                gl.glEnable(GL_PER_STAGE_CONSTANTS_NV);
            else
                gl.glDisable(GL_PER_STAGE_CONSTANTS_NV);
        } else if (per_stage) {
            // Logged without failing the load; record_upload has left the stage constants out of
            // the list.
            msg_error("[gl:nvrc] program (%s) is using per stage constants", item->name());
        }
    });
    mm_sys_free(upload);
    return loaded;
}

} // namespace kelvo
