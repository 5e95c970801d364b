/* The ".ts" language: lines "sampler : material.texture[n]", "sampler : material.normalmap[n]"
   or "sampler : "texture object"", each appending its binding at once. No error rules: the
   first syntax error ends the parse. */

%code requires {
#include <cstdint>
}

%code {
#include "render/formats/tstate/r_tstate_parse_local.h"
#include "kernel/msg.h"

#include <cstring>

int tstate_lex(TSTATE_STYPE* value, void* scanner);
void tstate_error(void* scanner, const char* message);

#define STATE (*tstate_get_extra(scanner)->state)
}

%define api.token.prefix {TSTATE_TK_}
%param {void* scanner}

%union {
    uint32_t number;
    char text[64];
}

%token MATERIAL_TEXTURE MATERIAL_NORMALMAP
%token <text> IDENTIFIER STRING
%token <number> UNSIGNED_NUMBER
%type <number> index

%%

input
    : texture_state
    ;

texture_state
    : %empty
    | texture_state texture_state_line
    ;

texture_state_line
    : IDENTIFIER ':' MATERIAL_TEXTURE index {
        STATE.bindings.push_back({$1, kelvo::TSTATE_MATERIAL_TEXTURE, $4});
    }
    | IDENTIFIER ':' MATERIAL_NORMALMAP index {
        STATE.bindings.push_back({$1, kelvo::TSTATE_MATERIAL_NORMALMAP, $4});
    }
    | IDENTIFIER ':' STRING    { kelvo::t_state_bind_texture(STATE, $1, $3); }
    ;

index
    : '[' UNSIGNED_NUMBER ']'    { $$ = $2; }
    ;

%%

void tstate_error(void* scanner, const char* message) {
    const kelvo::tstate_parser_t* p = tstate_get_extra(scanner);
    kelvo::msg_error("[.ts parse] %s at line %d - token [%s]",
                     kelvo::text_parse_message(message),
                     int(p->line), p->last_token);
}
