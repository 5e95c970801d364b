// The ".nvrc" parser's state, shared by its scanner (gl_nvrc_lexer.l) and grammar
// (gl_nvrc_grammar.y), and the building of the upload record from what it reduces.
#pragma once

#include "gl/lang/gl_lang_source.h"
#include "gl/lang/nvrc/gl_nvrc.h"
#include "gl/module/gl_api.h"

#include <cstdint>

namespace kelvo {

// Register values of the scanner: the GL register in the low 16 bits, the selector above it
// (FRC_SEL_*). "ONE" is FRC_REG_ONE until it becomes GL_ZERO with the complementary mapping.
inline constexpr uint32_t FRC_SEL_RGB = 0;
inline constexpr uint32_t FRC_SEL_ALPHA = 1;
inline constexpr uint32_t FRC_SEL_BLUE = 2;
inline constexpr uint32_t FRC_SEL_NONE = 3;
inline constexpr uint32_t FRC_REG_ONE = 0xFFFF;

inline constexpr uint32_t frc_reg(uint32_t gl_register, uint32_t selector) {
    return gl_register | selector << 16;
}

// A register with its mapping, before the portion decides the default component.
struct frc_mreg_t {
    uint32_t value;
    uint32_t mapping;
};

// A portion's function before its header is known: inputs A-D and the outputs.
struct frc_draft_t {
    frc_mreg_t inputs[4];
    uint32_t ab_output;
    uint32_t cd_output;
    uint32_t sum_output;
    uint8_t ab_dot;
    uint8_t cd_dot;
    uint8_t mux;
};

// An AB or CD operation: dot or product of two inputs into a register.
struct frc_op_t {
    frc_mreg_t a;
    frc_mreg_t b;
    uint32_t destination;
    uint8_t dot;
};

struct frc_portions_t {
    uint32_t count;
    uint8_t first_alpha; // the first portion's header is ALPHA
    frc_portion_t first;
    frc_portion_t second;
};

struct frc_parser_t {
    gl_lang_scan_t scan;
    frc_upload_t* upload = nullptr;
    float eye[3] = {}; // of the last constant-eye first step
};

inline constexpr frc_mreg_t FRC_ONE = {frc_reg(FRC_REG_ONE, FRC_SEL_NONE), GL_SIGNED_IDENTITY_NV};

frc_draft_t frc_draft();
// The draft with the operation as AB (cd false) or CD.
void frc_draft_op(frc_draft_t& draft, const frc_op_t& op, bool cd);
// The draft of the one-line forms: AB = a x b, CD = c x d, sum or mux to r.
frc_draft_t frc_draft_sum(frc_mreg_t a, frc_mreg_t b, frc_mreg_t c, frc_mreg_t d, uint32_t r,
                          bool mux);
// The portion of a draft under its header, with the bias-scale keyword's pair (index, -1: none).
frc_portion_t frc_portion(const frc_draft_t& draft, bool alpha, int bias_scale);
frc_portion_t frc_default_portion(bool alpha);
// A final-combiner input (g: variable G, whose default component is alpha).
frc_input_t frc_final_input(frc_mreg_t m, bool g);

// Appends a stage, a texture-shader instruction; false (logged) past the limits.
bool frc_add_stage(frc_parser_t& p, const frc_constants_t& constants,
                   const frc_portions_t& portions);
bool frc_add_shader(frc_parser_t& p, const frc_shader_t& shader);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::frc_parser_t* frc_get_extra(void* scanner);
