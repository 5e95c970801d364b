/* The ".mat" language: MATERIAL ":" effect name "{" lines "}". Each line sets one field of the
   material; indexes beyond the material's arrays end the parse, as does the first syntax
   error. */

%code requires {
#include <cstdint>
}

%code {
#include "render/formats/material/r_material_parse_local.h"
#include "kernel/msg.h"

#include <cstring>

int rmat_lex(RMAT_STYPE* value, void* scanner);
void rmat_error(void* scanner, const char* message);

#define P (*rmat_get_extra(scanner))
#define M (*P.m)

namespace {

void set4(float (&to)[4], const float (&from)[4]) {
    memcpy(to, from, sizeof to);
}

} // namespace

// Ends the parse unless index is below count.
#define CHECK_INDEX(index, count, what)              \
    do {                                             \
        if ((index) < 0 || (index) >= int32_t(count)) { \
            rmat_error(scanner, what " index out of range"); \
            YYABORT;                                 \
        }                                            \
    } while (0)
}

%define api.token.prefix {RMAT_TK_}
%param {void* scanner}

%union {
    int32_t integer;
    float number;
    float vec[4];
    char text[256];
}

%token MATERIAL TEXTURE SPECULARMAP NORMALMAP DIFFUSE AMBIENT SPECULAR EMISSION SHININESS TINT
%token TINT_OPACITY ENV_FACTOR QUEUE_BIAS SUBSTANCE MATTER NOTFOUND COLOR AUX UNKNOWN
%token <integer> INT
%token <number> FLOAT
%token <text> STRING
%type <integer> inum opt_index
%type <number> fnum
%type <vec> vec4f

%%

input
    : MATERIAL ':' effect_name '{' material_def '}'
    ;

effect_name
    : STRING    { kelvo::material_set_effect(P, $1); }
    ;

material_def
    : %empty
    | material_def material_def_line
    ;

material_def_line
    : TEXTURE opt_index ':' STRING {
        CHECK_INDEX($2, kelvo::MATERIAL_TEXTURES, "texture");
        kelvo::material_set_texture(P, M.texture[$2], $4);
    }
    | NORMALMAP opt_index ':' STRING {
        CHECK_INDEX($2, kelvo::MATERIAL_NORMAL_MAPS, "normal map");
        kelvo::material_set_texture(P, M.normal_map[$2], $4);
    }
    | SPECULARMAP ':' STRING    { kelvo::material_set_texture(P, M.specular_map, $3); }
    | DIFFUSE ':' vec4f         { set4(M.diffuse, $3); }
    | AMBIENT ':' vec4f         { set4(M.ambient, $3); }
    | SPECULAR ':' vec4f        { set4(M.specular, $3); }
    | EMISSION ':' vec4f        { set4(M.emission, $3); }
    | SHININESS ':' fnum        { M.shininess = $3; }
    | TINT ':' vec4f            { set4(M.color[0], $3); }
    | TINT_OPACITY ':' fnum {
        const float v[4] = {$3, 0, 0, 0};
        set4(M.color[1], v);
    }
    | ENV_FACTOR ':' vec4f      { set4(M.color[2], $3); }
    | QUEUE_BIAS ':' inum       { M.queue_bias = $3; }
    | NOTFOUND                  { M.notfound = 1; }
    | SUBSTANCE ':' STRING      { M.substance = kelvo::material_substance(P, $3); }
    | MATTER ':' STRING         { M.substance = kelvo::material_substance(P, $3); }
    | COLOR opt_index ':' vec4f {
        CHECK_INDEX($2, kelvo::MATERIAL_COLORS, "color");
        set4(M.color[$2], $4);
    }
    | AUX opt_index ':' vec4f {
        CHECK_INDEX($2, kelvo::MATERIAL_AUX, "aux");
        set4(M.color[kelvo::MATERIAL_AUX_FIRST + $2], $4);
    }
    ;

vec4f
    : '{' fnum '}'                            { $$[0] = $2; $$[1] = 0; $$[2] = 0; $$[3] = 0; }
    | '{' fnum ',' fnum '}'                   { $$[0] = $2; $$[1] = $4; $$[2] = 0; $$[3] = 0; }
    | '{' fnum ',' fnum ',' fnum '}'          { $$[0] = $2; $$[1] = $4; $$[2] = $6; $$[3] = 0; }
    | '{' fnum ',' fnum ',' fnum ',' fnum '}' { $$[0] = $2; $$[1] = $4; $$[2] = $6; $$[3] = $8; }
    ;

opt_index
    : %empty          { $$ = 0; }
    | '[' inum ']'    { $$ = $2; }
    ;

fnum
    : inum     { $$ = float($1); }
    | FLOAT    { $$ = $1; }
    ;

inum
    : INT    { $$ = $1; }
    ;

%%

void rmat_error(void* scanner, const char* message) {
    const kelvo::material_parser_t& p = *rmat_get_extra(scanner);
    kelvo::msg_error("[material] '%s' at line %d in file '%s'.",
                     kelvo::text_parse_message(message),
                     int(p.line), p.path);
}
