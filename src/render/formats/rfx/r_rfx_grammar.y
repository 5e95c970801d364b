/* The ".rfx" language: "effect" name "{" render "}", the render block holding the class, the
   optional flags, the technique count and the techniques, each with its predicate and its
   passes. Elements come in exactly this order; the first error ends the parse. */

%code requires {
#include <cstdint>
}

%code {
#include "render/formats/rfx/r_rfx_parse_local.h"
#include "kernel/msg.h"

#include <cstring>

int rfx_lex(RFX_STYPE* value, void* scanner);
void rfx_error(void* scanner, const char* message);

#define P (*rfx_get_extra(scanner))

// Ends the parse with reason.
#define FAIL(reason)              \
    do {                          \
        rfx_error(scanner, reason); \
        YYABORT;                  \
    } while (0)
}

%define api.token.prefix {RFX_TK_}
%param {void* scanner}

%union {
    uint32_t number;
    char text[256];
}

%token EFFECT CLASS FLAGS RENDER TECHNIQUE_COUNT TECHNIQUE PREDICATE PATH PASS_COUNT PASS
%token STATE_SETUP TEXTURE_SETUP VERTEX_SETUP FRAGMENT_SETUP
%token <number> PATH_NAME NUMBER
%token <text> STRING
%type <number> flags technique_count
%type <text> class

%%

file
    : EFFECT STRING '{' render '}'
    ;

render
    : RENDER '{' class flags technique_count technique_list '}' {
        if (P.info->techniques.size() != $5)
            FAIL("Found different number of rendering techniques than specified");
        P.info->cls = $3;
        P.info->flags = $4;
    }
    | RENDER '{' class technique_count technique_list '}' {
        if (P.info->techniques.size() != $4)
            FAIL("Found different number of rendering techniques than specified");
        P.info->cls = $3;
        P.info->flags = 0;
    }
    ;

class
    : CLASS ':' STRING    { memcpy($$, $3, sizeof $$); }
    ;

flags
    : FLAGS ':' NUMBER    { $$ = $3; }
    ;

technique_count
    : TECHNIQUE_COUNT ':' NUMBER {
        // Room for what the file announces, at most what a file of this size can hold.
        P.info->techniques.reserve(std::min<uint32_t>($3, 64));
        $$ = $3;
    }
    ;

technique_list
    : technique
    | technique_list technique
    ;

technique
    : TECHNIQUE { P.passes.clear(); } '{' predicate pass_list '}' {
        P.info->techniques.push_back({P.path, P.passes});
    }
    ;

predicate
    : PREDICATE '{' condition_list '}'
    ;

condition_list
    : condition
    | condition_list condition
    ;

condition
    : STRING
    | PATH ':' PATH_NAME    { P.path = $3; }
    ;

pass_list
    : %empty
    | pass_count passes {
        if (P.passes.size() != P.pass_count)
            FAIL("Found different number of rendering passes than specified");
    }
    ;

pass_count
    : PASS_COUNT ':' NUMBER {
        P.pass_count = $3;
        P.passes.reserve(std::min<uint32_t>($3, 64));
    }
    ;

passes
    : %empty
    | passes pass
    ;

pass
    : PASS '{' pass_class state_setup texture_setup vertex_setup fragment_setup '}' {
        P.passes.push_back(P.pass);
    }
    ;

pass_class
    : CLASS ':' STRING             { P.pass.cls = $3; }
    ;

state_setup
    : STATE_SETUP ':' STRING       { P.pass.state_setup = $3; }
    ;

texture_setup
    : TEXTURE_SETUP ':' STRING     { P.pass.texture_setup = $3; }
    ;

vertex_setup
    : VERTEX_SETUP ':' STRING      { P.pass.vertex_setup = $3; }
    ;

fragment_setup
    : FRAGMENT_SETUP ':' STRING    { P.pass.fragment_setup = $3; }
    ;

%%

void rfx_error(void* scanner, const char* message) {
    const kelvo::rfx_parser_t& p = *rfx_get_extra(scanner);
    kelvo::msg_error("[rfx] %s, detected in file '%s' at line %d (token '%s').",
                     kelvo::text_parse_message(message),
                     p.file, int(p.line), p.last_token);
}
