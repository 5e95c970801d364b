/* The ".nvrc" language: an optional texture-shader section ("TS", one instruction per texture
   unit) and the register-combiner section ("RC": up to two constants, general combiner stages
   and the final combiner), each with or without enclosing braces. No error rules: the first
   syntax error ends the parse.

   After "RC {" the brace may enclose the whole section or open its first general stage; both
   begin with up to two constant definitions, so they are told apart after those: a portion
   header continues a stage. */

%code requires {
#include "gl/lang/nvrc/gl_nvrc_parse_local.h"
}

%code {
int frc_lex(FRC_STYPE* value, void* scanner);
void frc_error(void* scanner, const char* message);

#define P (*frc_get_extra(scanner))
#define UPLOAD (*P.upload)

namespace {

kelvo::frc_mreg_t mreg(uint32_t value, uint32_t mapping) {
    return {value, mapping};
}

kelvo::frc_mreg_t plain(uint32_t value) {
    return {value, GL_UNSIGNED_IDENTITY_NV};
}

void set_final(void* scanner, uint32_t variable, kelvo::frc_mreg_t m) {
    UPLOAD.final_inputs[variable] = kelvo::frc_final_input(m, variable == 6);
}

// Final RGB inputs A, B, C, D.
void set_final_rgb(void* scanner, kelvo::frc_mreg_t a, kelvo::frc_mreg_t b, kelvo::frc_mreg_t c,
                   kelvo::frc_mreg_t d) {
    set_final(scanner, 0, a);
    set_final(scanner, 1, b);
    set_final(scanner, 2, c);
    set_final(scanner, 3, d);
}

} // namespace
}

%define api.token.prefix {FRC_TK_}
%param {void* scanner}

%union {
    uint32_t number;
    float real;
    kelvo::frc_mreg_t mreg;
    kelvo::frc_op_t op;
    kelvo::frc_draft_t draft;
    kelvo::frc_constants_t constants;
    kelvo::frc_portions_t portions;
    struct { uint32_t alpha; kelvo::frc_portion_t portion; } portion;
    struct { uint32_t count; float v[4]; } vector;
    struct { uint32_t unit; uint32_t mapping; } marg;
}

%token RC TS OUT_RGB OUT_A EXPAND HALF_BIAS UNSIGNED UNSIGNED_INVERT MUX SUM LERP CLAMP_COLOR_SUM
%token <number> REG CONST_REG DISCARD FINAL_PRODUCT COLOR_SUM HEADER BIAS_SCALE
%token <number> UNIT CULL SHADER_PLAIN SHADER_CULL SHADER_OFFSET SHADER_OFFSET_SCALE
%token <number> SHADER_DEPENDENT SHADER_DOT SHADER_DOT_EYE
%token <real> NUMBER
%type <number> reg dst freg
%type <real> number
%type <vector> numbers vec4
%type <mreg> mreg fmreg
%type <op> op dot product
%type <draft> function
%type <constants> constdefs constdefs_some constdef
%type <portions> portions
%type <portion> portion
%type <marg> marg

%%

file
    : rc_section
    | ts_section rc_section
    ;

/* Texture shaders */

ts_section
    : TS instructions
    | TS '{' instructions '}'
    ;

instructions
    : instruction
    | instructions instruction
    ;

instruction
    : SHADER_PLAIN '(' ')' ';'         {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_CULL '(' CULL ',' CULL ',' CULL ',' CULL ')' ';' {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.cull_modes[0] = $3;
        s.cull_modes[1] = $5;
        s.cull_modes[2] = $7;
        s.cull_modes[3] = $9;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_OFFSET '(' UNIT ',' number ',' number ',' number ',' number ')' ';' {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.previous = GL_TEXTURE0_ARB + $3;
        s.matrix[0] = $5;
        s.matrix[1] = $9;
        s.matrix[2] = $7;
        s.matrix[3] = $11;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_OFFSET_SCALE '(' UNIT ',' number ',' number ',' number ',' number ',' number ','
      number ')' ';' {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.previous = GL_TEXTURE0_ARB + $3;
        s.matrix[0] = $5;
        s.matrix[1] = $9;
        s.matrix[2] = $7;
        s.matrix[3] = $11;
        s.bias = $13;
        s.scale = $15;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_DEPENDENT '(' UNIT ')' ';' {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.previous = GL_TEXTURE0_ARB + $3;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_DOT '(' marg ')' ';'      {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.mapping = $3.mapping;
        s.previous = GL_TEXTURE0_ARB + $3.unit;
        // The reflecting step takes the eye of its sequence's first step.
        if ($1 == GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV)
            memcpy(s.eye, P.eye, sizeof s.eye);
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    | SHADER_DOT_EYE '(' marg ',' number ',' number ',' number ')' ';' {
        kelvo::frc_shader_t s{};
        s.operation = $1;
        s.mapping = $3.mapping;
        s.previous = GL_TEXTURE0_ARB + $3.unit;
        P.eye[0] = $5;
        P.eye[1] = $7;
        P.eye[2] = $9;
        if (!kelvo::frc_add_shader(P, s)) YYABORT;
    }
    ;

marg
    : UNIT                             { $$ = {$1, GL_UNSIGNED_IDENTITY_NV}; }
    | EXPAND '(' UNIT ')'              { $$ = {$3, GL_EXPAND_NORMAL_NV}; }
    ;

/* Register combiners */

rc_section
    : RC final
    | RC constdefs_some stages final   { UPLOAD.constants = $2; }
    | RC '{' constdefs portions '}' {
        if (!kelvo::frc_add_stage(P, $3, $4)) YYABORT;
    } stages final
    | RC '{' constdefs stages final '}' { UPLOAD.constants = $3; }
    ;

constdefs
    : %empty                           { $$ = {}; }
    | constdefs_some
    ;

constdefs_some
    : constdef
    | constdef constdef                {
        $$ = $1;
        $$.count = 2;
        $$.regs[1] = $2.regs[0];
        memcpy($$.values[1], $2.values[0], sizeof $$.values[1]);
    }
    ;

constdef
    : CONST_REG '=' vec4 ';'           {
        $$ = {};
        $$.count = 1;
        $$.regs[0] = $1 & 0xFFFF;
        memcpy($$.values[0], $3.v, sizeof $3.v);
    }
    ;

vec4
    : '{' numbers '}'                  { $$ = $2; }
    ;

numbers
    : number                           { $$ = {}; $$.count = 1; $$.v[0] = $1; }
    | numbers ',' number               {
        if ($1.count == 4) {
            frc_error(scanner, "syntax error");
            YYABORT;
        }
        $$ = $1;
        $$.v[$$.count++] = $3;
    }
    ;

number
    : NUMBER
    ;

stages
    : %empty
    | stages '{' constdefs portions '}' {
        if (!kelvo::frc_add_stage(P, $3, $4)) YYABORT;
    }
    ;

portions
    : portion                          {
        $$ = {};
        $$.count = 1;
        $$.first_alpha = uint8_t($1.alpha);
        $$.first = $1.portion;
    }
    | portion portion                  {
        $$ = {};
        $$.count = 2;
        $$.first_alpha = uint8_t($1.alpha);
        $$.first = $1.portion;
        $$.second = $2.portion;
    }
    ;

portion
    : HEADER '{' function '}'          { $$ = {$1, kelvo::frc_portion($3, $1 != 0, -1)}; }
    | HEADER '{' function BIAS_SCALE '(' ')' ';' '}' {
        $$ = {$1, kelvo::frc_portion($3, $1 != 0, int($4))};
    }
    ;

function
    : dst '=' mreg ';'                 {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, {$3, kelvo::FRC_ONE, $1, 0}, false);
    }
    | dot                              { $$ = kelvo::frc_draft(); kelvo::frc_draft_op($$, $1, false); }
    | product                          { $$ = kelvo::frc_draft(); kelvo::frc_draft_op($$, $1, false); }
    | dot op                           {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, $1, false);
        kelvo::frc_draft_op($$, $2, true);
    }
    | product dot                      {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, $1, false);
        kelvo::frc_draft_op($$, $2, true);
    }
    | product product                  {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, $1, false);
        kelvo::frc_draft_op($$, $2, true);
    }
    | product product dst '=' MUX '(' ')' ';' {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, $1, false);
        kelvo::frc_draft_op($$, $2, true);
        $$.sum_output = $3;
        $$.mux = 1;
    }
    | product product dst '=' SUM '(' ')' ';' {
        $$ = kelvo::frc_draft();
        kelvo::frc_draft_op($$, $1, false);
        kelvo::frc_draft_op($$, $2, true);
        $$.sum_output = $3;
    }
    | dst '=' mreg '*' mreg '+' mreg '*' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, $5, $7, $9, $1, false);
    }
    | dst '=' mreg '*' '(' mreg '+' mreg ')' ';' {
        $$ = kelvo::frc_draft_sum($3, $6, $3, $8, $1, false);
    }
    | dst '=' '(' mreg '+' mreg ')' '*' mreg ';' {
        $$ = kelvo::frc_draft_sum($4, $9, $6, $9, $1, false);
    }
    | dst '=' mreg '*' mreg '+' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, $5, $7, kelvo::FRC_ONE, $1, false);
    }
    | dst '=' mreg '+' mreg '*' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, kelvo::FRC_ONE, $5, $7, $1, false);
    }
    | dst '=' mreg '+' mreg ';'        {
        $$ = kelvo::frc_draft_sum($3, kelvo::FRC_ONE, $5, kelvo::FRC_ONE, $1, false);
    }
    | dst '=' mreg '*' mreg '?' mreg '*' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, $5, $7, $9, $1, true);
    }
    | dst '=' mreg '*' mreg '?' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, $5, $7, kelvo::FRC_ONE, $1, true);
    }
    | dst '=' mreg '?' mreg '*' mreg ';' {
        $$ = kelvo::frc_draft_sum($3, kelvo::FRC_ONE, $5, $7, $1, true);
    }
    | dst '=' mreg '?' mreg ';'        {
        $$ = kelvo::frc_draft_sum($3, kelvo::FRC_ONE, $5, kelvo::FRC_ONE, $1, true);
    }
    | dst '=' LERP '(' reg ',' mreg ',' mreg ')' ';' {
        $$ = kelvo::frc_draft_sum(mreg($5, GL_UNSIGNED_IDENTITY_NV), $7,
                                  mreg($5, GL_UNSIGNED_INVERT_NV), $9, $1, false);
    }
    ;

/* One or two operations feed AB and CD; a mux or sum after them takes two products only. */
op
    : dot
    | product
    ;

dot
    : dst '=' mreg '.' mreg ';'        { $$ = {$3, $5, $1, 1}; }
    ;

product
    : dst '=' mreg '*' mreg ';'        { $$ = {$3, $5, $1, 0}; }
    ;

dst
    : REG                              { $$ = $1 & 0xFFFF; }
    | DISCARD
    ;

reg
    : REG
    | CONST_REG
    ;

mreg
    : reg                              { $$ = mreg($1, GL_SIGNED_IDENTITY_NV); }
    | '-' reg                          { $$ = mreg($2, GL_SIGNED_NEGATE_NV); }
    | EXPAND '(' reg ')'               { $$ = mreg($3, GL_EXPAND_NORMAL_NV); }
    | '-' EXPAND '(' reg ')'           { $$ = mreg($4, GL_EXPAND_NEGATE_NV); }
    | HALF_BIAS '(' reg ')'            { $$ = mreg($3, GL_HALF_BIAS_NORMAL_NV); }
    | '-' HALF_BIAS '(' reg ')'        { $$ = mreg($4, GL_HALF_BIAS_NEGATE_NV); }
    | UNSIGNED '(' reg ')'             { $$ = mreg($3, GL_UNSIGNED_IDENTITY_NV); }
    | UNSIGNED_INVERT '(' reg ')'      { $$ = mreg($3, GL_UNSIGNED_INVERT_NV); }
    ;

/* The final combiner */

final
    : final_head final_functions
    ;

final_head
    : %empty
    | clamp
    | product
    | clamp product
    | product clamp
    ;

clamp
    : CLAMP_COLOR_SUM '(' ')' ';'      { UPLOAD.color_sum_clamp = GL_TRUE; }
    ;

product
    : FINAL_PRODUCT '=' fmreg '*' fmreg ';' {
        set_final(scanner, 4, $3);
        set_final(scanner, 5, $5);
    }
    ;

final_functions
    : rgb_function
    | alpha_function
    | rgb_function alpha_function
    | alpha_function rgb_function
    ;

alpha_function
    : OUT_A '=' fmreg ';'              { set_final(scanner, 6, $3); }
    ;

rgb_function
    : OUT_RGB '=' rgb_expression ';'
    ;

rgb_expression
    : LERP '(' fmreg ',' fmreg ',' fmreg ')' '+' fmreg { set_final_rgb(scanner, $3, $5, $7, $10); }
    | fmreg '+' LERP '(' fmreg ',' fmreg ',' fmreg ')' { set_final_rgb(scanner, $5, $7, $9, $1); }
    | LERP '(' fmreg ',' fmreg ',' fmreg ')' {
        set_final_rgb(scanner, $3, $5, $7, plain(kelvo::frc_reg(GL_ZERO, kelvo::FRC_SEL_NONE)));
    }
    | fmreg '*' fmreg '+' fmreg        {
        set_final_rgb(scanner, $1, $3, plain(kelvo::frc_reg(GL_ZERO, kelvo::FRC_SEL_NONE)), $5);
    }
    | fmreg '*' fmreg                  {
        const kelvo::frc_mreg_t zero = plain(kelvo::frc_reg(GL_ZERO, kelvo::FRC_SEL_NONE));
        set_final_rgb(scanner, $1, $3, zero, zero);
    }
    | fmreg '+' fmreg                  {
        set_final_rgb(scanner, $1, plain(kelvo::frc_reg(kelvo::FRC_REG_ONE, kelvo::FRC_SEL_NONE)),
                      plain(kelvo::frc_reg(GL_ZERO, kelvo::FRC_SEL_NONE)), $3);
    }
    | fmreg                            {
        const kelvo::frc_mreg_t zero = plain(kelvo::frc_reg(GL_ZERO, kelvo::FRC_SEL_NONE));
        set_final_rgb(scanner, zero, zero, zero, $1);
    }
    ;

fmreg
    : freg                             { $$ = plain($1); }
    | UNSIGNED '(' freg ')'            { $$ = plain($3); }
    | UNSIGNED_INVERT '(' freg ')'     { $$ = mreg($3, GL_UNSIGNED_INVERT_NV); }
    ;

freg
    : reg
    | COLOR_SUM
    | FINAL_PRODUCT
    ;

%%

void frc_error(void* scanner, const char* message) {
    kelvo::gl_lang_parse_error("[frc_parse]", P.scan, message);
}
