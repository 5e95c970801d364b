// The ".fgl" parser's state, shared by its scanner (gl_ffix_lexer.l) and grammar
// (gl_ffix_grammar.y), and the building of combiners from the parsed expression shapes.
#pragma once

#include "gl/lang/ffix/gl_ffix.h"
#include "gl/lang/gl_lang_source.h"
#include "gl/module/gl_api.h"

#include <cstdint>

namespace kelvo {

// The expression shapes of a portion; a, b, c, d are the arguments as written.
enum ffix_shape_t : uint32_t {
    FFIX_A,             // a
    FFIX_A_MUL_B,       // a * b
    FFIX_A_ADD_B,       // a + b
    FFIX_A_ADD_B_SIGNED, // a + b - f
    FFIX_A_SUB_B,       // a - b
    FFIX_DOT,           // DOT(a, b)
    FFIX_LERP,          // LERP(t, a, b): arguments t, a, b
    FFIX_AB_ADD_C,      // a * b + c
    FFIX_A_ADD_BC,      // a + b * c
    FFIX_AB_ADD_C_SIGNED, // a * b + c - f
    FFIX_A_ADD_BC_SIGNED, // a + b * c - f
    FFIX_AB_SUB_C,      // a * b - c
    FFIX_AB_ADD_CD,     // a * b + c * d (COMBINE4 only)
    FFIX_AB_ADD_CD_SIGNED, // a * b + c * d - f (COMBINE4 only)
};

struct ffix_arg_t {
    uint32_t source;
    uint32_t operand;
};

struct ffix_expression_t {
    uint32_t shape;
    ffix_arg_t args[4];
    uint8_t scaled; // a scale was written (COMBINE only)
    uint32_t scale;
};

struct ffix_block_t {
    uint8_t has_constant;
    float constant[4];
    uint8_t portions; // 0, 1 or 2
    uint8_t first_is_rgb;
    ffix_combiner_t first;
    ffix_combiner_t second;
};

struct ffix_parser_t {
    gl_lang_scan_t scan;
    ffix_table_t* table = nullptr;
    bool alpha_portion = false; // the current portion header
    bool combine4 = false;      // the current stage is COMBINE4
};

ffix_combiner_t ffix_default_combiner(bool alpha);
// The argument that reads reg with the portion's default operand (inverted: one minus it).
ffix_arg_t ffix_arg(uint32_t reg, bool alpha, bool inverted);
// The combiner of an expression; false when the form does not belong to the stage's kind.
bool ffix_build_combiner(const ffix_parser_t& p, const ffix_expression_t& e, uint32_t destination,
                         ffix_combiner_t& out);
// A written scale: truncated toward zero, out-of-range values clamped.
uint32_t ffix_scale(float value);
// Appends a stage; false (logged) past FFIX_MAX_STAGES.
bool ffix_add_stage(ffix_parser_t& p, uint32_t mode, const ffix_block_t* block);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::ffix_parser_t* ffix_get_extra(void* scanner);
