/* The "#var" lines: each line is one var, in the simple form (type name : binding) or in one of
   the five long forms that carry the semantics, the structure id and the used flag. No error
   rules: the first syntax error ends the parse. */

%code requires {
#include "render/formats/param/r_param_parse_local.h"
}

%code {
#include "kernel/msg.h"

#include <cstdio>
#include <cstring>

int rparam_lex(RPARAM_STYPE* value, void* scanner);
void rparam_error(void* scanner, const char* message);

#define PARSER (rparam_get_extra(scanner))

namespace {

kelvo::rparam_binding_t rparam_binding(uint32_t kind, int64_t index, uint32_t count) {
    return {kind, index, count, {}};
}

// Names keep their first 63 characters, binding texts their first 31.
template <size_t N>
void rparam_copy(char (&out)[N], const char* text) {
    const size_t n = strnlen(text, N - 1);
    memcpy(out, text, n);
    out[n] = 0;
}

template <size_t N>
void rparam_indexed(char (&out)[N], const char* fmt, const char* name, int32_t a, int32_t b) {
    if (snprintf(out, N, fmt, name, a, b) < 0)
        out[0] = 0;
}

} // namespace
}

%define api.token.prefix {RP_TK_}
%param {void* scanner}

%union {
    int32_t number;
    kelvo::rparam_type_t type;
    kelvo::rparam_binding_t binding;
    char text[kelvo::RPARAM_NAME_MAX + 1];
}

%token <type> TYPE_SCALAR TYPE_VECTOR TYPE_MATRIX TYPE_SAMPLER
%token <binding> CONSTANT COMBINER_GLOBAL_CONSTANT COMBINER_STAGE_CONSTANT ATTRIBUTE TEXUNIT
%token <binding> VARYING OUTPUT
%token NULL_BINDING NULL_ATOM SEMANTICS
%token <number> INT
%token <text> IDENTIFIER

%type <type> type
%type <text> name
%type <binding> binding
%type <number> inum index size

%%

input
    : varlist
    ;

varlist
    : %empty
    | varlist var
    ;

var
    : hairy_var
    | simple_var
    ;

hairy_var
    : type name ':' SEMANTICS ':' binding ':' inum ':' inum {
        if ($10 != 0)
            kelvo::rparam_add(PARSER, $1, $2, $6);
    }
    | type name ':' SEMANTICS ':' ':' inum ':' inum {
        if ($9 != 0)
            kelvo::msg_error("[r_param_parse] used, but unbound parameter (%s)", $2);
    }
    | type name ':' ':' binding ':' inum ':' inum {
        if ($9 != 0)
            kelvo::rparam_add(PARSER, $1, $2, $5);
    }
    | type name ':' binding ':' inum ':' inum {
        if ($8 != 0)
            kelvo::rparam_add(PARSER, $1, $2, $4);
    }
    | type name ':' ':' ':' inum ':' inum {
        kelvo::msg_error("[r_param_parse] unused binding (%s)", $2);
    }
    ;

simple_var
    : type name ':' binding    { kelvo::rparam_add(PARSER, $1, $2, $4); }
    ;

type
    : TYPE_SCALAR
    | TYPE_VECTOR
    | TYPE_MATRIX
    | TYPE_SAMPLER
    ;

name
    : IDENTIFIER                        { rparam_copy($$, $1); }
    | IDENTIFIER index                  { rparam_indexed($$, "%s[%d]", $1, $2, 0); }
    | IDENTIFIER index NULL_ATOM index  { rparam_indexed($$, "%s[%d][%d]", $1, $2, $4); }
    ;

binding
    : TEXUNIT inum                      { $$ = $1; $$.index = $2; }
    | ATTRIBUTE
    | ATTRIBUTE inum                    { $$ = $1; $$.index += $2; }
    | COMBINER_GLOBAL_CONSTANT inum     { $$ = $1; $$.index = $2; }
    | COMBINER_STAGE_CONSTANT inum index {
        $$ = $1;
        $$.index = int64_t($2) + 2 * int64_t($3) + 2;
    }
    | CONSTANT index                    { $$ = $1; $$.index = $2; }
    | CONSTANT index size               { $$ = $1; $$.index = $2; $$.count = uint32_t($3); }
    | VARYING
    | OUTPUT
    | NULL_BINDING                      { $$ = rparam_binding(kelvo::R_PARAM_CONSTANT, -1, 0); }
    | IDENTIFIER size {
        $$ = rparam_binding(kelvo::R_PARAM_CONSTANT, 0, uint32_t($2));
        rparam_copy($$.text, $1);
    }
    | IDENTIFIER {
        $$ = rparam_binding(kelvo::R_PARAM_CONSTANT, 0, 0);
        rparam_copy($$.text, $1);
    }
    | size                              { $$ = rparam_binding(kelvo::R_PARAM_CONSTANT, 0, uint32_t($1)); }
    ;

size
    : ',' inum    { $$ = $2; }
    ;

index
    : '[' inum ']'    { $$ = $2; }
    ;

inum
    : INT
    ;

%%

void rparam_error(void* scanner, const char* message) {
    kelvo::rparam_syntax_error(PARSER, kelvo::text_parse_message(message));
}
