// The ".rs" parser's state, shared by its scanner (r_state_lexer.l) and grammar
// (r_state_grammar.y). Each parse has its own scanner and state.
#pragma once

#include "render/formats/r_text_format.h"
#include "render/formats/state/r_state.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t RSTATE_TOKEN_MAX = 63;

struct rstate_parser_t : text_scan_state_t<RSTATE_TOKEN_MAX> {
    r_state_t state;
};

// Resets out to the values before parsing and parses length bytes of text into it; false, with
// the syntax error logged, when the text does not parse.
bool r_state_parse(const char* text, uint32_t length, r_state_t& out);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::rstate_parser_t* rstate_get_extra(void* scanner);
