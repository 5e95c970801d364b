/* The ".atifs" language: an optional constant block, an optional preliminary pass and the
   output pass, each pass its set-up statements before its ALU statements. Statements past the
   limits are dropped with an error; otherwise the first syntax error ends the parse. */

%code requires {
#include "gl/lang/atifs/gl_atifs_parse_local.h"
}

%code {
int atifs_lex(ATIFS_STYPE* value, void* scanner);
void atifs_error(void* scanner, const char* message);

#define P (*atifs_get_extra(scanner))
#define SUFFIX(to, from, rank, value)                                                          \
    do {                                                                                       \
        to = from;                                                                             \
        if (!kelvo::atifs_add_suffix(to, {rank, value})) {                                     \
            atifs_error(scanner, "syntax error");                                              \
            YYABORT;                                                                           \
        }                                                                                      \
    } while (0)

namespace {

uint32_t replicate_of(uint32_t bit) {
    return bit == 1 ? GL_RED : bit == 2 ? GL_GREEN : bit == 4 ? GL_BLUE : GL_ALPHA;
}

} // namespace
}

%define api.token.prefix {ATIFS_TK_}
%param {void* scanner}

%union {
    uint32_t number;
    float real;
    kelvo::atifs_suffixes_t suffixes;
    kelvo::atifs_arg_t arg;
    kelvo::atifs_instruction_t instruction;
    struct { uint32_t count; float v[4]; } vector;
}

%token START_CONSTANTS END_CONSTANTS CONSTANT START_PRELIM_PASS START_OUTPUT_PASS END_PASS
%token ZERO ONE
%token <number> SETUP REG TEXCOORD CON COLOR OP1 OP2 OP3 COMPONENT MASK NEG COMP BIAS X2 SCALE
%token <number> SAT SWIZZLE
%token <real> NUMBER
%type <number> source argreg
%type <real> number
%type <suffixes> dst_suffixes arg_suffixes
%type <arg> arg
%type <instruction> dst alu
%type <vector> numbers

%%

file
    : constants prelim output
    ;

constants
    : %empty
    | START_CONSTANTS ';' constant_list END_CONSTANTS ';'
    ;

constant_list
    : constant
    | constant_list constant
    ;

constant
    : CONSTANT CON '=' '{' numbers '}' ';' {
        kelvo::atifs_constant_t c{$2, {}};
        memcpy(c.value, $5.v, sizeof c.value);
        kelvo::atifs_add_constant(P, c);
    }
    ;

numbers
    : number                           { $$ = {}; $$.count = 1; $$.v[0] = $1; }
    | numbers ',' number               {
        if ($1.count == 4) {
            atifs_error(scanner, "syntax error");
            YYABORT;
        }
        $$ = $1;
        $$.v[$$.count++] = $3;
    }
    ;

number
    : NUMBER
    | ZERO                             { $$ = 0.0f; }
    | ONE                              { $$ = 1.0f; }
    ;

prelim
    : %empty
    | START_PRELIM_PASS ';' setup_list alu_any END_PASS ';'
    | START_PRELIM_PASS ';' alu_list END_PASS ';'
    ;

output
    : START_OUTPUT_PASS ';' setup_any alu_any END_PASS ';'
    ;

setup_any
    : %empty
    | setup_list
    ;

setup_list
    : setup
    | setup_list setup
    ;

alu_any
    : %empty
    | alu_list
    ;

alu_list
    : alu
    | alu_list alu
    ;

setup
    : SETUP REG ',' source '.' SWIZZLE ';' {
        kelvo::atifs_instruction_t i{};
        i.kind = $1;
        i.destination = $2;
        i.source = $4;
        i.swizzle = $6;
        kelvo::atifs_add_instruction(P, i);
    }
    ;

source
    : TEXCOORD
    | REG
    ;

alu
    : OP1 dst ',' arg ';'              {
        $$ = $2;
        $$.operation = $1;
        $$.count = 1;
        $$.args[0] = $4;
        kelvo::atifs_add_instruction(P, $$);
    }
    | OP2 dst ',' arg ',' arg ';'      {
        $$ = $2;
        $$.operation = $1;
        $$.count = 2;
        $$.args[0] = $4;
        $$.args[1] = $6;
        kelvo::atifs_add_instruction(P, $$);
    }
    | OP3 dst ',' arg ',' arg ',' arg ';' {
        $$ = $2;
        $$.operation = $1;
        $$.count = 3;
        $$.args[0] = $4;
        $$.args[1] = $6;
        $$.args[2] = $8;
        kelvo::atifs_add_instruction(P, $$);
    }
    ;

dst
    : REG dst_suffixes                 {
        $$ = {};
        $$.kind = kelvo::ATIFS_ALU;
        $$.destination = $1;
        $$.mask = $2.component;
        $$.modifiers = $2.modifiers;
    }
    ;

dst_suffixes
    : %empty                           { $$ = {}; }
    | dst_suffixes '.' COMPONENT       { SUFFIX($$, $1, 1, $3); }
    | dst_suffixes '.' MASK            { SUFFIX($$, $1, 1, $3); }
    | dst_suffixes '.' X2              { SUFFIX($$, $1, 2, $3); }
    | dst_suffixes '.' SCALE           { SUFFIX($$, $1, 2, $3); }
    | dst_suffixes '.' SAT             { SUFFIX($$, $1, 3, $3); }
    ;

arg
    : argreg arg_suffixes              { $$ = {$1, $2.component, $2.modifiers}; }
    ;

argreg
    : REG
    | CON
    | COLOR
    | ZERO                             { $$ = GL_ZERO; }
    | ONE                              { $$ = GL_ONE; }
    ;

arg_suffixes
    : %empty                           { $$ = {}; }
    | arg_suffixes '.' COMPONENT       { SUFFIX($$, $1, 1, replicate_of($3)); }
    | arg_suffixes '.' NEG             { SUFFIX($$, $1, 2, $3); }
    | arg_suffixes '.' X2              { SUFFIX($$, $1, 3, $3); }
    | arg_suffixes '.' BIAS            { SUFFIX($$, $1, 4, $3); }
    | arg_suffixes '.' COMP            { SUFFIX($$, $1, 5, $3); }
    ;

%%

void atifs_error(void* scanner, const char* message) {
    kelvo::gl_lang_parse_error("[atifs parse]", P.scan, message);
}
