/* The ".font" language: parameter lines in any order, one or more glyph lines, then optionally
   kerning lines. No error rules: the first syntax error ends the parse. */

%code requires {
#include <cstdint>
}

%code {
#include "render/formats/font/r_font_parse_local.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"

#include <cstring>

int font_lex(FONT_STYPE* value, void* scanner);
void font_error(void* scanner, const char* message);

#define PARSER (*font_get_extra(scanner))
#define FONT (*font_get_extra(scanner)->font)

namespace {

// Appends the page material name; false (parse error) past the last page slot.
bool font_add_page(kelvo::font_parser_t& p, const char* name) {
    kelvo::font_t& font = *p.font;
    if (font.page_count == kelvo::FONT_PAGES_MAX) {
        kelvo::font_parse_error(p, "too many images");
        return false;
    }
    kelvo::c_item_t* material = kelvo::mm_get_resource(kelvo::MM_GET_CACHED | kelvo::MM_GET_KEEP_REF,
                                                       kelvo::string(name), nullptr, 0);
    font.pages[font.page_count++] = material;
    if (material)
        material->drop_reference(); // the slot holds its own
    return true;
}

void font_add_kern(kelvo::font_parser_t& p, int32_t first, int32_t second, int32_t adjustment) {
    kelvo::font_t& font = *p.font;
    kelvo::font_glyph_t& glyph = font.glyphs[first];
    if (font.kern_count == kelvo::FONT_KERNING_MAX) {
        kelvo::font_parse_error(p, "kerning table too small");
        return;
    }
    if (glyph.kern_count != 0 && glyph.kern_first + glyph.kern_count != font.kern_count) {
        kelvo::msg_error("[font parse] line %d : kerning info in mixed order", int(p.line));
        return;
    }
    if (glyph.kern_count == 0)
        glyph.kern_first = uint16_t(font.kern_count);
    ++glyph.kern_count;
    font.kerning[font.kern_count++] = {uint8_t(second), int8_t(adjustment)};
}

} // namespace
}

%define api.token.prefix {FONT_TK_}
%param {void* scanner}

%union {
    int32_t number;
    const char* text;
}

%token KERN VSPAN LSPACING IMAGE
%token <number> INT CHAR
%token <text> MATERIAL

%%

input
    : param_lines char_lines
    | param_lines char_lines kern_lines
    ;

param_lines
    : %empty
    | param_lines param_line
    ;

param_line
    : VSPAN ':' INT         { FONT.vertical_span = uint8_t($3); }
    | LSPACING ':' INT      { FONT.line_spacing = uint8_t($3); }
    | IMAGE ':' MATERIAL    { if (!font_add_page(PARSER, $3)) YYABORT; }
    ;

char_lines
    : char_line
    | char_lines char_line
    ;

char_line
    : CHAR ',' INT ',' INT ',' INT ',' INT ',' INT ',' INT ',' INT {
        kelvo::font_glyph_t& g = FONT.glyphs[$1];
        g.u0 = float($3);
        g.v0 = float($5);
        g.width = int16_t($7);
        g.height = int16_t($9);
        g.metrics[0] = int16_t($11);
        g.metrics[1] = int16_t($13);
        g.metrics[2] = int16_t($15);
        g.u1 = g.u0 + float(g.width);
        g.v1 = g.v0 + float(g.height);
        g.defined = 1;
    }
    ;

kern_lines
    : kern_line
    | kern_lines kern_line
    ;

kern_line
    : KERN ':' CHAR ',' CHAR ',' INT    { font_add_kern(PARSER, $3, $5, $7); }
    ;

%%

void font_error(void* scanner, const char* message) {
    kelvo::font_parse_error(PARSER, kelvo::text_parse_message(message));
}

namespace kelvo {

void font_parse_error(const font_parser_t& p, const char* what) {
    msg_error("[font parse] '%s' %s - token [%s] at line %d", p.path, what, p.last_token,
              int(p.line));
}

} // namespace kelvo
