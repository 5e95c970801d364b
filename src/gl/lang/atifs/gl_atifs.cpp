/*
 * Turns the text of an item into an ATI fragment shader and manages that shader's binding and
 * lifetime. The parser calls the add functions to fill a temporary program record, which
 * atifs_hw_load replays as GL calls and then frees. The GL shader name is kept in the item's
 * hw_object, valid while C_ITEM_HW_VALID is set. Binding loads on demand, and current_atifs in the
 * context follows what atifs_bind bound, so that freeing can unbind it first.
 */
#include "gl/lang/atifs/gl_atifs.h"

#include "gl/context/gl_context.h"
#include "gl/lang/atifs/gl_atifs_parse_local.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"

namespace kelvo {

bool atifs_add_suffix(atifs_suffixes_t& to, atifs_suffix_t suffix) {
    // Ranks must strictly rise, which refuses both a wrong order and a repeat: after ranks 1 and
    // 3, another 3 or a 2 fails.
    if (suffix.rank <= to.last_rank)
        return false;
    to.last_rank = suffix.rank;
    // Rank 1 is the mask or replicate and is stored whole; later ranks are modifier bits and
    // accumulate.
    if (suffix.rank == 1)
        to.component = suffix.value;
    else
        to.modifiers |= suffix.value;
    return true;
}

void atifs_add_instruction(atifs_parser_t& p, const atifs_instruction_t& instruction) {
    if (p.program->instruction_count == ATIFS_MAX_INSTRUCTIONS) {
        msg_error("[atifs] max instruction limit exceeded");
        return;
    }
    p.program->instructions[p.program->instruction_count++] = instruction;
}

void atifs_add_constant(atifs_parser_t& p, const atifs_constant_t& constant) {
    if (p.program->constant_count == ATIFS_MAX_CONSTANTS) {
        msg_error("[atifs] max constant limit exceeded");
        return;
    }
    p.program->constants[p.program->constant_count++] = constant;
}

bool atifs_parse_source(c_item_t* item, atifs_program_t& out) {
    // The parser reads through source.text, so source has to stay in scope until the call returns.
    const gl_lang_source_t source(item);
    return source.valid && atifs_parse_text(source.text, source.length, item->name(), out);
}

namespace {

// One ALU instruction as the colour or the alpha operation of its argument count.
void record_alu(const gl_api_t& gl, const atifs_instruction_t& i, bool alpha) {
    const atifs_arg_t* a = i.args;
    if (alpha) {
        switch (i.count) {
        case 1:
            gl.glAlphaFragmentOp1ATI(i.operation, i.destination, i.modifiers, a[0].reg,
                                     a[0].replicate, a[0].modifiers);
            break;
        case 2:
            gl.glAlphaFragmentOp2ATI(i.operation, i.destination, i.modifiers, a[0].reg,
                                     a[0].replicate, a[0].modifiers, a[1].reg, a[1].replicate,
                                     a[1].modifiers);
            break;
        default:
            gl.glAlphaFragmentOp3ATI(i.operation, i.destination, i.modifiers, a[0].reg,
                                     a[0].replicate, a[0].modifiers, a[1].reg, a[1].replicate,
                                     a[1].modifiers, a[2].reg, a[2].replicate, a[2].modifiers);
            break;
        }
        return;
    }
    // Colour operations take only the r, g and b bits: a mask of 10 (g and a) becomes 2, and the
    // alpha bit is served by the separate alpha call. A mask of 0 tells GL to write all three.
    const GLuint mask = i.mask & 7;
    switch (i.count) {
    case 1:
        gl.glColorFragmentOp1ATI(i.operation, i.destination, mask, i.modifiers, a[0].reg,
                                 a[0].replicate, a[0].modifiers);
        break;
    case 2:
        gl.glColorFragmentOp2ATI(i.operation, i.destination, mask, i.modifiers, a[0].reg,
                                 a[0].replicate, a[0].modifiers, a[1].reg, a[1].replicate,
                                 a[1].modifiers);
        break;
    default:
        gl.glColorFragmentOp3ATI(i.operation, i.destination, mask, i.modifiers, a[0].reg,
                                 a[0].replicate, a[0].modifiers, a[1].reg, a[1].replicate,
                                 a[1].modifiers, a[2].reg, a[2].replicate, a[2].modifiers);
        break;
    }
}

} // namespace

bool atifs_hw_load(gl_context_t& context, c_item_t* item) {
    // The record takes about 4.5 KB, so it is allocated rather than put on the stack; each path
    // after this must free it.
    auto* program = static_cast<atifs_program_t*>(mm_sys_alloc(sizeof(atifs_program_t)));
    if (!program)
        return false;
    // Parsing comes before the first GL call, so a bad source leaves no shader name behind.
    if (!atifs_parse_source(item, *program)) {
        mm_sys_free(program);
        return false;
    }
    const gl_api_t& gl = context.gl;
    const GLuint shader = gl.glGenFragmentShadersATI(1);
    gl.glBindFragmentShaderATI(shader);
    gl.glBeginFragmentShaderATI();
    // Constants set between begin and end belong to this shader; set outside, they would be global
    // to all fragment shaders.
    for (uint32_t c = 0; c < program->constant_count; ++c)
        gl.glSetFragmentShaderConstantATI(program->constants[c].reg, program->constants[c].value);
    for (uint32_t n = 0; n < program->instruction_count; ++n) {
        const atifs_instruction_t& i = program->instructions[n];
        if (i.kind == ATIFS_SAMPLE_MAP) {
            gl.glSampleMapATI(i.destination, i.source, i.swizzle);
        } else if (i.kind == ATIFS_PASS_TEX_COORD) {
            gl.glPassTexCoordATI(i.destination, i.source, i.swizzle);
        } else {
            // A mask of 0 issues both operations, 5 (r and b) only the colour one, 8 only the
            // alpha one, and 9 both. Colour goes first because GL pairs an alpha operation with
            // the colour operation just before it.
            if (i.mask == 0 || (i.mask & 7))
                record_alu(gl, i, false);
            if (i.mask == 0 || (i.mask & 8))
                record_alu(gl, i, true);
        }
    }
    gl.glEndFragmentShaderATI();
    mm_sys_free(program);
    gl_item_mark_loaded(item, shader);
    return true;
}

void atifs_hw_free(gl_context_t& context, c_item_t* item) {
    // An item that is not loaded has no shader name to delete, so a second free does nothing.
    if (!(item->flags & C_ITEM_HW_VALID))
        return;
    if (context.current_atifs == item) {
        context.gl.glBindFragmentShaderATI(0);
        context.current_atifs = nullptr;
    }
    context.gl.glDeleteFragmentShaderATI(GLuint(item->hw_object));
    gl_item_mark_freed(item);
}

bool atifs_bind(gl_context_t& context, c_item_t* item) {
    // Only the already loaded case needs a bind call, because atifs_hw_load leaves its new shader
    // bound.
    if (item->flags & C_ITEM_HW_VALID)
        context.gl.glBindFragmentShaderATI(GLuint(item->hw_object));
    else if (!atifs_hw_load(context, item))
        return false;
    context.current_atifs = item;
    return true;
}

} // namespace kelvo
