// The ".ts" parser's state, shared by its scanner (r_tstate_lexer.l) and grammar
// (r_tstate_grammar.y). Each parse has its own scanner and state.
#pragma once

#include "render/formats/r_text_format.h"
#include "render/formats/tstate/r_tstate.h"

#include <cstdint>

namespace kelvo {

struct tstate_parser_t : text_scan_state_t<TSTATE_TOKEN_MAX> {
    t_state_t* state = nullptr;
};

// Appends the texture object named (as it stands, loaded) to the own list, even when it cannot
// be had, and a binding of name to it.
void t_state_bind_texture(t_state_t& state, const char* name, const char* path);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::tstate_parser_t* tstate_get_extra(void* scanner);
