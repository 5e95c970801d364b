/* The `.def` language. In every scope the extdefs lines come first and the objects after them;
   in every body the key pairs come before any nested extdefs line or object. No error rules:
   the first syntax error ends the parse. */

%code requires {
#include "k3core/collections/hash/chunk_space.h"
}

%code {
#include "units/def/def_parse_local.h"

#include <cstring>

int def_lex(DEF_STYPE* value, void* scanner);
void def_error(void* scanner, const char* message);
}

%define api.token.prefix {DEF_TOK_}
%param {void* scanner}

%union {
    char word[64];
    kelvo::chunk_space_t::chunk_t* text;
}

%token DEF EXTDEFS
%token <word> WORD PATH
%token <text> STRING

%%

file
    : %empty
    | contents
    ;

contents
    : extdefs_list
    | object_list
    | extdefs_list object_list
    ;

extdefs_list
    : extdefs_line
    | extdefs_list extdefs_line
    ;

extdefs_line
    : EXTDEFS STRING {
        const bool ok = kelvo::def_action_extdefs(scanner, $2->data);
        kelvo::def_string_release(scanner, $2);
        if (!ok)
            YYABORT;
    }
    ;

object_list
    : object
    | object_list object
    ;

object
    : header '{' body '}' { kelvo::def_action_end_object(scanner); }
    | header '{' '}' { kelvo::def_action_end_object(scanner); }
    ;

header
    : DEF WORD {
        if (!kelvo::def_action_header(scanner, $2, nullptr))
            YYABORT;
    }
    | DEF WORD ':' WORD {
        if (!kelvo::def_action_header(scanner, $2, $4))
            YYABORT;
    }
    | DEF WORD ':' PATH {
        if (!kelvo::def_action_header(scanner, $2, $4))
            YYABORT;
    }
    ;

body
    : pairs
    | contents
    | pairs contents
    ;

pairs
    : pair
    | pairs pair
    ;

pair
    : WORD ':' STRING {
        kelvo::def_action_pair(scanner, $1, $3->data);
        kelvo::def_string_release(scanner, $3);
    }
    | WORD ':' WORD { kelvo::def_action_pair(scanner, $1, $3); }
    ;

%%

void def_error(void* scanner, const char* message) {
    // The parser's stack is limited to 10000 states (YYMAXDEPTH); bison reports running out of it
    // as "memory exhausted".
    kelvo::def_parse_error(scanner,
                           strcmp(message, "memory exhausted") ? message : "parser stack overflow");
}
