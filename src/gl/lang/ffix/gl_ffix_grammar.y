/* The ".fgl" language: an optional "FFIX { }" around up to eight stage lines, each a classic
   texture-environment mode or a COMBINE / COMBINE4 block of an optional constant colour and
   one or two portions. No error rules: the first syntax error ends the parse. */

%code requires {
#include "gl/lang/ffix/gl_ffix_parse_local.h"
}

%code {
#include "gl/lang/gl_lang_source.h"

int ffix_lex(FFIX_STYPE* value, void* scanner);
void ffix_error(void* scanner, const char* message);

#define P (*ffix_get_extra(scanner))
}

%define api.token.prefix {FFIX_TK_}
%param {void* scanner}

%union {
    uint32_t number;
    int integer;
    float real;
    kelvo::ffix_arg_t arg;
    kelvo::ffix_expression_t expression;
    kelvo::ffix_block_t block;
    struct { uint32_t selector; kelvo::ffix_combiner_t combiner; } portion;
    struct { uint32_t count; float v[4]; } vector;
}

%token FFIX REPLACE MODULATE ADD DECAL BLEND COMBINE COMBINE4 CONST RESULT TEX PREV PRIMARY ZERO
%token ONE UNSIGNED_INVERT DOT LERP UNUSED
%token <number> SELECTOR
%token <integer> INTEGER
%token <real> FLOAT
%type <number> reg result desc
%type <real> fnum
%type <arg> arg
%type <expression> expression plain scaled
%type <block> block
%type <portion> portion
%type <vector> numbers const

%%

file
    : FFIX '{' stages '}'
    | stages
    ;

stages
    : %empty
    | stages stage
    ;

stage
    : REPLACE '{' '}'                  { if (!kelvo::ffix_add_stage(P, GL_REPLACE, nullptr)) YYABORT; }
    | MODULATE '{' '}'                 { if (!kelvo::ffix_add_stage(P, GL_MODULATE, nullptr)) YYABORT; }
    | ADD '{' '}'                      { if (!kelvo::ffix_add_stage(P, GL_ADD, nullptr)) YYABORT; }
    | DECAL '{' '}'                    { if (!kelvo::ffix_add_stage(P, GL_DECAL, nullptr)) YYABORT; }
    | BLEND '{' '}'                    { if (!kelvo::ffix_add_stage(P, GL_BLEND, nullptr)) YYABORT; }
    | combine_kind '{' block '}'       {
        if (!kelvo::ffix_add_stage(P, P.combine4 ? GL_COMBINE4_NV : GL_COMBINE_ARB, &$3))
            YYABORT;
    }
    ;

combine_kind
    : COMBINE                          { P.combine4 = false; }
    | COMBINE4                         { P.combine4 = true; }
    ;

block
    : %empty                           { $$ = {}; }
    | const                            { $$ = {}; $$.has_constant = 1; memcpy($$.constant, $1.v, sizeof $1.v); }
    | portion                          {
        $$ = {};
        $$.portions = 1;
        $$.first_is_rgb = uint8_t($1.selector);
        $$.first = $1.combiner;
    }
    | const portion                    {
        $$ = {};
        $$.has_constant = 1;
        memcpy($$.constant, $1.v, sizeof $1.v);
        $$.portions = 1;
        $$.first_is_rgb = uint8_t($2.selector);
        $$.first = $2.combiner;
    }
    | portion portion                  {
        $$ = {};
        $$.portions = 2;
        $$.first_is_rgb = uint8_t($1.selector);
        $$.first = $1.combiner;
        $$.second = $2.combiner;
    }
    | const portion portion            {
        $$ = {};
        $$.has_constant = 1;
        memcpy($$.constant, $1.v, sizeof $1.v);
        $$.portions = 2;
        $$.first_is_rgb = uint8_t($2.selector);
        $$.first = $2.combiner;
        $$.second = $3.combiner;
    }
    ;

const
    : CONST '=' '{' numbers '}' ';'    { $$ = $4; }
    ;

numbers
    : fnum                             { $$ = {}; $$.count = 1; $$.v[0] = $1; }
    | numbers ',' fnum                 {
        if ($1.count == 4) {
            ffix_error(scanner, "syntax error");
            YYABORT;
        }
        $$ = $1;
        $$.v[$$.count++] = $3;
    }
    ;

desc
    : SELECTOR                         { $$ = $1; P.alpha_portion = $1 == 0; }
    ;

portion
    : desc '{' result '=' expression ';' '}' {
        $$.selector = $1;
        if (!kelvo::ffix_build_combiner(P, $5, $3, $$.combiner)) {
            ffix_error(scanner, "syntax error");
            YYABORT;
        }
    }
    ;

result
    : RESULT                           { $$ = 0; }
    | TEX '[' INTEGER ']'              { $$ = GL_TEXTURE0 + uint32_t($3); }
    ;

expression
    : plain
    | scaled
    ;

plain
    : arg                              { $$ = {kelvo::FFIX_A, {$1}, 0, 0}; }
    | arg '*' arg                      { $$ = {kelvo::FFIX_A_MUL_B, {$1, $3}, 0, 0}; }
    | arg '+' arg                      { $$ = {kelvo::FFIX_A_ADD_B, {$1, $3}, 0, 0}; }
    | arg '+' arg '-' fnum             { $$ = {kelvo::FFIX_A_ADD_B_SIGNED, {$1, $3}, 0, 0}; }
    | arg '-' arg                      { $$ = {kelvo::FFIX_A_SUB_B, {$1, $3}, 0, 0}; }
    | DOT '(' arg ',' arg ')'          { $$ = {kelvo::FFIX_DOT, {$3, $5}, 0, 0}; }
    | LERP '(' arg ',' arg ',' arg ')' { $$ = {kelvo::FFIX_LERP, {$3, $5, $7}, 0, 0}; }
    | arg '*' arg '+' arg              { $$ = {kelvo::FFIX_AB_ADD_C, {$1, $3, $5}, 0, 0}; }
    | arg '+' arg '*' arg              { $$ = {kelvo::FFIX_A_ADD_BC, {$1, $3, $5}, 0, 0}; }
    | arg '*' arg '+' arg '-' fnum     { $$ = {kelvo::FFIX_AB_ADD_C_SIGNED, {$1, $3, $5}, 0, 0}; }
    | arg '+' arg '*' arg '-' fnum     { $$ = {kelvo::FFIX_A_ADD_BC_SIGNED, {$1, $3, $5}, 0, 0}; }
    | arg '*' arg '-' arg              { $$ = {kelvo::FFIX_AB_SUB_C, {$1, $3, $5}, 0, 0}; }
    | arg '*' arg '+' arg '*' arg      { $$ = {kelvo::FFIX_AB_ADD_CD, {$1, $3, $5, $7}, 0, 0}; }
    | arg '*' arg '+' arg '*' arg '-' fnum { $$ = {kelvo::FFIX_AB_ADD_CD_SIGNED, {$1, $3, $5, $7}, 0, 0}; }
    ;

scaled
    : fnum '*' arg                     { $$ = {kelvo::FFIX_A, {$3}, 1, kelvo::ffix_scale($1)}; }
    | fnum '*' arg '*' arg             { $$ = {kelvo::FFIX_A_MUL_B, {$3, $5}, 1, kelvo::ffix_scale($1)}; }
    | fnum '*' '(' arg '+' arg ')'     { $$ = {kelvo::FFIX_A_ADD_B, {$4, $6}, 1, kelvo::ffix_scale($1)}; }
    | fnum '*' '(' arg '+' arg '-' fnum ')' {
        $$ = {kelvo::FFIX_A_ADD_B_SIGNED, {$4, $6}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '-' arg ')'     { $$ = {kelvo::FFIX_A_SUB_B, {$4, $6}, 1, kelvo::ffix_scale($1)}; }
    | fnum '*' DOT '(' arg ',' arg ')' { $$ = {kelvo::FFIX_DOT, {$5, $7}, 1, kelvo::ffix_scale($1)}; }
    | fnum '*' LERP '(' arg ',' arg ',' arg ')' {
        $$ = {kelvo::FFIX_LERP, {$5, $7, $9}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '*' arg '+' arg ')' {
        $$ = {kelvo::FFIX_AB_ADD_C, {$4, $6, $8}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '+' arg '*' arg ')' {
        $$ = {kelvo::FFIX_A_ADD_BC, {$4, $6, $8}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '*' arg '+' arg '-' fnum ')' {
        $$ = {kelvo::FFIX_AB_ADD_C_SIGNED, {$4, $6, $8}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '+' arg '*' arg '-' fnum ')' {
        $$ = {kelvo::FFIX_A_ADD_BC_SIGNED, {$4, $6, $8}, 1, kelvo::ffix_scale($1)};
    }
    | fnum '*' '(' arg '*' arg '-' arg ')' {
        $$ = {kelvo::FFIX_AB_SUB_C, {$4, $6, $8}, 1, kelvo::ffix_scale($1)};
    }
    ;

arg
    : ONE                              { $$ = kelvo::ffix_arg(GL_ZERO, P.alpha_portion, true); }
    | ONE '.' SELECTOR                 { $$ = kelvo::ffix_arg(GL_ZERO, $3 == 0, true); }
    | ZERO                             { $$ = kelvo::ffix_arg(GL_ZERO, P.alpha_portion, false); }
    | ZERO '.' SELECTOR                { $$ = kelvo::ffix_arg(GL_ZERO, $3 == 0, false); }
    | reg                              { $$ = kelvo::ffix_arg($1, P.alpha_portion, false); }
    | reg '.' SELECTOR                 { $$ = kelvo::ffix_arg($1, $3 == 0, false); }
    | UNSIGNED_INVERT '(' reg ')'      { $$ = kelvo::ffix_arg($3, P.alpha_portion, true); }
    | UNSIGNED_INVERT '(' reg '.' SELECTOR ')' { $$ = kelvo::ffix_arg($3, $5 == 0, true); }
    ;

reg
    : CONST                            { $$ = GL_CONSTANT_ARB; }
    | TEX                              { $$ = GL_TEXTURE; }
    | TEX '[' INTEGER ']'              { $$ = GL_TEXTURE0 + uint32_t($3); }
    | PREV                             { $$ = GL_PREVIOUS_ARB; }
    | PRIMARY                          { $$ = GL_PRIMARY_COLOR_ARB; }
    ;

fnum
    : INTEGER                          { $$ = float($1); }
    | FLOAT
    ;

%%

void ffix_error(void* scanner, const char* message) {
    kelvo::gl_lang_parse_error("[ffix parse]", P.scan, message);
}
