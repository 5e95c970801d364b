/*
 * Converts parsed combiner expressions into texture-environment state and records that state in a
 * display list. The parser passes each expression to ffix_build_combiner, which picks a GL
 * function and argument order, and adds finished blocks to the table through ffix_add_stage.
 * ffix_hw_load then parses an item, replays the table with record_stages inside a list and frees
 * the table. A stage's position in the table is its texture unit.
 */
#include "gl/lang/ffix/gl_ffix.h"

#include "gl/context/gl_context.h"
#include "gl/lang/ffix/gl_ffix_parse_local.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"

namespace kelvo {

// An argument pairs a source register with the operand that says how to read it: an inverted alpha
// argument uses GL_ONE_MINUS_SRC_ALPHA, a plain colour one GL_SRC_COLOR.
ffix_arg_t ffix_arg(uint32_t reg, bool alpha, bool inverted) {
    if (alpha)
        return {reg, uint32_t(inverted ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)};
    return {reg, uint32_t(inverted ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR)};
}

// Passes the previous unit's result through unchanged, which is what a stage does for a portion
// its block leaves out.
ffix_combiner_t ffix_default_combiner(bool alpha) {
    ffix_combiner_t c{};
    c.count = 1;
    const ffix_arg_t previous = ffix_arg(GL_PREVIOUS_ARB, alpha, false);
    c.args[0][0] = previous.source;
    c.args[0][1] = previous.operand;
    c.function = GL_REPLACE;
    c.scale = 1;
    return c;
}

uint32_t ffix_scale(float value) {
    // The negated comparison also catches NaN, which fails every ordered comparison. Clamping
    // comes before the conversion because converting an out-of-range float to an integer is
    // undefined; within range the fraction is cut, so 2.7 gives 2.
    if (!(value > -1e9f))
        return uint32_t(int32_t(-1000000000));
    if (value > 1e9f)
        return 1000000000u;
    return uint32_t(int32_t(value));
}

namespace {

// The other side of an operand: colour <-> one minus colour, alpha <-> one minus alpha.
ffix_arg_t inverse(ffix_arg_t a) {
    switch (a.operand) {
    case GL_SRC_COLOR: a.operand = GL_ONE_MINUS_SRC_COLOR; break;
    case GL_ONE_MINUS_SRC_COLOR: a.operand = GL_SRC_COLOR; break;
    case GL_SRC_ALPHA: a.operand = GL_ONE_MINUS_SRC_ALPHA; break;
    case GL_ONE_MINUS_SRC_ALPHA: a.operand = GL_SRC_ALPHA; break;
    default: break;
    }
    return a;
}

// List order becomes GL argument order. The combiner has room for the four arguments of the
// longest lists used here.
void set_args(ffix_combiner_t& c, uint32_t function, std::initializer_list<ffix_arg_t> args) {
    c.function = function;
    c.count = 0;
    for (const ffix_arg_t& a : args) {
        c.args[c.count][0] = a.source;
        c.args[c.count][1] = a.operand;
        ++c.count;
    }
}

// The four-argument form Arg0 x Arg1 + Arg2 x Arg3 of an expression.
bool build_combine4(const ffix_expression_t& e, bool alpha, ffix_combiner_t& c) {
    // This form always uses a scale of 1, so a scaled expression is refused rather than losing its
    // factor.
    if (e.scaled)
        return false;
    const ffix_arg_t zero = ffix_arg(GL_ZERO, alpha, false);
    // Reading GL_ZERO through a one-minus operand yields 1, which lets unused factors be filled: a
    // lone A becomes A x 1 + 0 x 0.
    const ffix_arg_t one = ffix_arg(GL_ZERO, alpha, true);
    const ffix_arg_t* a = e.args;
    switch (e.shape) {
    case FFIX_A: set_args(c, GL_ADD, {a[0], one, zero, zero}); break;
    case FFIX_A_MUL_B: set_args(c, GL_ADD, {a[0], a[1], zero, zero}); break;
    case FFIX_A_ADD_B: set_args(c, GL_ADD, {a[0], one, a[1], one}); break;
    case FFIX_A_ADD_B_SIGNED: set_args(c, GL_ADD_SIGNED_ARB, {a[0], one, a[1], one}); break;
    // The first argument is the weight. With weight 0.25 and values 0.8 and 0.4 this gives 0.8 x
    // 0.25 + 0.4 x 0.75 = 0.5.
    case FFIX_LERP: set_args(c, GL_ADD, {a[1], a[0], a[2], inverse(a[0])}); break;
    case FFIX_AB_ADD_C: set_args(c, GL_ADD, {a[0], a[1], a[2], one}); break;
    case FFIX_A_ADD_BC: set_args(c, GL_ADD, {a[0], one, a[1], a[2]}); break;
    case FFIX_AB_ADD_C_SIGNED: set_args(c, GL_ADD_SIGNED_ARB, {a[0], a[1], one, a[2]}); break;
    case FFIX_A_ADD_BC_SIGNED: set_args(c, GL_ADD_SIGNED_ARB, {a[0], one, a[1], a[2]}); break;
    case FFIX_AB_ADD_CD: set_args(c, GL_ADD, {a[0], a[1], a[2], a[3]}); break;
    case FFIX_AB_ADD_CD_SIGNED: set_args(c, GL_ADD_SIGNED_ARB, {a[0], a[1], a[2], a[3]}); break;
    // Subtractions and dot products do not fit a sum of two products, so they end here.
    default: return false;
    }
    c.scale = 1;
    return true;
}

bool build_combine(const ffix_expression_t& e, ffix_combiner_t& c) {
    const ffix_arg_t* a = e.args;
    switch (e.shape) {
    case FFIX_A: set_args(c, GL_REPLACE, {a[0]}); break;
    case FFIX_A_MUL_B: set_args(c, GL_MODULATE, {a[0], a[1]}); break;
    case FFIX_A_ADD_B: set_args(c, GL_ADD, {a[0], a[1]}); break;
    case FFIX_A_ADD_B_SIGNED: set_args(c, GL_ADD_SIGNED_ARB, {a[0], a[1]}); break;
    case FFIX_A_SUB_B: set_args(c, GL_SUBTRACT_ARB, {a[0], a[1]}); break;
    case FFIX_DOT: set_args(c, GL_DOT3_RGB_EXT, {a[0], a[1]}); break;
    // GL computes Arg0 x Arg2 + Arg1 x (1 - Arg2), so the weight moves from first place to last.
    case FFIX_LERP: set_args(c, GL_INTERPOLATE_ARB, {a[1], a[2], a[0]}); break;
    // The ATI functions multiply Arg0 by Arg2 and add or subtract Arg1, so the term outside the
    // product goes in the middle. For A + B x C that makes the order B, A, C.
    case FFIX_AB_ADD_C: set_args(c, GL_MODULATE_ADD_ATI, {a[0], a[2], a[1]}); break;
    case FFIX_A_ADD_BC: set_args(c, GL_MODULATE_ADD_ATI, {a[1], a[0], a[2]}); break;
    case FFIX_AB_ADD_C_SIGNED: set_args(c, GL_MODULATE_SIGNED_ADD_ATI, {a[0], a[2], a[1]}); break;
    case FFIX_A_ADD_BC_SIGNED: set_args(c, GL_MODULATE_SIGNED_ADD_ATI, {a[1], a[0], a[2]}); break;
    case FFIX_AB_SUB_C: set_args(c, GL_MODULATE_SUBTRACT_ATI, {a[0], a[2], a[1]}); break;
    // A sum of two products needs four arguments, which only the combine4 form offers.
    default: return false;
    }
    c.scale = e.scaled ? e.scale : 1;
    return true;
}

// The texture-environment calls of the stages, unit by unit, ending on unit 0. The units are
// selected unconditionally: the list runs whatever unit is active when it is called.
void record_stages(const gl_api_t& gl, const ffix_table_t& table) {
    for (uint32_t i = 0; i < table.count; ++i) {
        const ffix_stage_t& s = table.stages[i];
        if (gl.glActiveTexture)
            gl.glActiveTexture(GL_TEXTURE0 + i);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(s.mode));
        if (s.has_constant)
            gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, s.constant);
        // Other modes do not read the combiner state, so it is left alone for them.
        if (s.mode != GL_COMBINE_ARB && s.mode != GL_COMBINE4_NV)
            continue;
        for (uint32_t portion = 0; portion < 2; ++portion) {
            const ffix_combiner_t& c = portion ? s.alpha : s.rgb;
            gl.glTexEnvi(GL_TEXTURE_ENV, portion ? GL_COMBINE_ALPHA_ARB : GL_COMBINE_RGB_ARB,
                         GLint(c.function));
            for (uint32_t k = 0; k < c.count && k < 4; ++k) {
                // The alpha enums lie 8 above their colour counterparts, for sources and operands
                // alike: k = 1 in the alpha portion adds 9 and gives GL_SOURCE1_ALPHA_ARB.
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB + k + 8 * portion,
                             GLint(c.args[k][0]));
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB + k + 8 * portion,
                             GLint(c.args[k][1]));
            }
            gl.glTexEnvi(GL_TEXTURE_ENV, portion ? GL_ALPHA_SCALE : GL_RGB_SCALE_ARB,
                         GLint(c.scale));
        }
    }
    if (gl.glActiveTexture)
        gl.glActiveTexture(GL_TEXTURE0);
}

} // namespace

bool ffix_build_combiner(const ffix_parser_t& p, const ffix_expression_t& e, uint32_t destination,
                         ffix_combiner_t& out) {
    out = {};
    // combine4 is chosen by the parser's state, not by the expression, so the same expression can
    // succeed in one form and fail in the other.
    if (!(p.combine4 ? build_combine4(e, p.alpha_portion, out) : build_combine(e, out)))
        return false;
    out.destination = destination;
    return true;
}

bool ffix_add_stage(ffix_parser_t& p, uint32_t mode, const ffix_block_t* block) {
    ffix_table_t& table = *p.table;
    if (table.count == FFIX_MAX_STAGES) {
        gl_lang_parse_error("[ffix parse]", p.scan, "too many stages");
        return false;
    }
    ffix_stage_t& s = table.stages[table.count++];
    s = {};
    s.mode = mode;
    // Both portions start as pass-through, so a stage given only a mode, or a block with one
    // portion, is still fully defined.
    s.rgb = ffix_default_combiner(false);
    s.alpha = ffix_default_combiner(true);
    if (!block)
        return true;
    s.has_constant = block->has_constant;
    // Copied even when the block sets no constant; record_stages checks has_constant before using
    // it.
    memcpy(s.constant, block->constant, sizeof s.constant);
    // Portions are stored in the order they were written. With two portions and first_is_rgb
    // false, first goes to alpha and second to rgb; with one, the other side keeps its default.
    if (block->portions >= 1)
        (block->first_is_rgb ? s.rgb : s.alpha) = block->first;
    if (block->portions == 2)
        (block->first_is_rgb ? s.alpha : s.rgb) = block->second;
    return true;
}

ffix_table_t* ffix_parse_source(c_item_t* item) {
    const gl_lang_source_t source(item);
    // Null means the source could not be read or parsed. Otherwise the caller owns the table and
    // releases it with mm_sys_free.
    return source.valid ? ffix_parse_text(source.text, source.length, item->name()) : nullptr;
}

bool ffix_hw_load(gl_context_t& context, c_item_t* item) {
    ffix_table_t* table = ffix_parse_source(item);
    if (!table)
        return false;
    const gl_api_t& gl = context.gl;
    // The callback captures the table by reference, so the table is freed only after this call
    // returns. The display list keeps its own copy of the values, so nothing needs the table
    // later.
    const bool loaded = gl_lang_compile_list(gl, item, [&] { record_stages(gl, *table); });
    mm_sys_free(table);
    return loaded;
}

} // namespace kelvo
