// The ".font" parser's state, shared by its scanner (r_font_lexer.l) and grammar
// (r_font_grammar.y). Each parse has its own scanner and state.
#pragma once

#include "render/formats/font/r_font.h"
#include "render/formats/r_text_format.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t FONT_TOKEN_MAX = 255;

struct font_parser_t : text_scan_state_t<FONT_TOKEN_MAX> {
    font_t* font;
    const char* path;
    char material[FONT_TOKEN_MAX + 1] = {};   // the last material name, cut to 255 characters
};

// "[font parse] '%s' %s - token [%s] at line %d" with the file, what went wrong, the current
// token and its line.
void font_parse_error(const font_parser_t& p, const char* what);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::font_parser_t* font_get_extra(void* scanner);
