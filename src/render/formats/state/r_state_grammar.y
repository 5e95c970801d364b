/* The ".rs" language: a sequence of blocks, each turning its feature on and setting the fields
   its lines name (later lines overwrite earlier ones). "enabled" is a token of no rule. No error
   rules: the first syntax error ends the parse. */

%code requires {
#include <cstdint>
}

%code {
#include "render/formats/state/r_state_parse_local.h"
#include "kernel/msg.h"

#include <cstring>

int rstate_lex(RSTATE_STYPE* value, void* scanner);
void rstate_error(void* scanner, const char* message);

#define STATE (rstate_get_extra(scanner)->state)
}

%define api.token.prefix {RS_TK_}
%param {void* scanner}

%union {
    uint32_t value;
    float number;
}

%token ENABLED BLEND CULL DEPTH COLOR ALPHA REF OFFSET SRC DST WRITE SAMPLE_ALPHA_TO_COVERAGE
%token FUNC FACE
%token <value> CMP_FUNC BOOL FACE_TYPE OPERAND
%token <number> FLOAT

%%

input
    : state_body
    ;

state_body
    : %empty
    | state_body state_block
    ;

state_block
    : BLEND '{' blend_body '}'    { STATE.blend = 1; }
    | COLOR '{' color_body '}'
    | ALPHA '{' alpha_body '}'    { STATE.alpha_test = 1; }
    | DEPTH '{' depth_body '}'    { STATE.depth_test = 1; }
    | CULL '{' cull_body '}'      { STATE.cull = 1; }
    | SAMPLE_ALPHA_TO_COVERAGE    { STATE.alpha_to_coverage = 1; }
    ;

blend_body
    : blend_line
    | blend_body blend_line
    ;

blend_line
    : SRC ':' OPERAND    { STATE.blend_src = $3; }
    | DST ':' OPERAND    { STATE.blend_dst = $3; }
    ;

cull_body
    : cull_line
    | cull_body cull_line
    ;

cull_line
    : FACE ':' FACE_TYPE    { STATE.cull_face = $3; }
    ;

alpha_body
    : alpha_line
    | alpha_body alpha_line
    ;

alpha_line
    : FUNC ':' CMP_FUNC    { STATE.alpha_func = $3; }
    | REF ':' FLOAT        { STATE.alpha_ref = $3; }
    ;

depth_body
    : depth_line
    | depth_body depth_line
    ;

depth_line
    : FUNC ':' CMP_FUNC    { STATE.depth_func = $3; }
    | WRITE ':' BOOL       { STATE.depth_write = uint8_t($3); }
    | OFFSET ':' FLOAT     { STATE.polygon_offset = $3 != 0.0f; }
    | OFFSET ':' BOOL      { STATE.polygon_offset = uint8_t($3); }
    ;

color_body
    : color_line
    | color_body color_line
    ;

color_line
    : WRITE ':' BOOL BOOL BOOL BOOL {
        STATE.color_mask[0] = uint8_t($3);
        STATE.color_mask[1] = uint8_t($4);
        STATE.color_mask[2] = uint8_t($5);
        STATE.color_mask[3] = uint8_t($6);
    }
    ;

%%

void rstate_error(void* scanner, const char* message) {
    const kelvo::rstate_parser_t* p = rstate_get_extra(scanner);
    kelvo::msg_error("[state parse] %s at line %d - token [%s]",
                     kelvo::text_parse_message(message),
                     int(p->line), p->last_token);
}
