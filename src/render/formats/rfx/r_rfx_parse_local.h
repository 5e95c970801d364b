// The ".rfx" parser's state, shared by its scanner (r_rfx_lexer.l) and grammar
// (r_rfx_grammar.y). Each parse has its own scanner and state.
#pragma once

#include "render/formats/r_text_format.h"
#include "render/formats/rfx/r_rfx.h"

#include <cstdint>

namespace kelvo {

// The last token holds a string token with its quotes.
struct rfx_parser_t : text_scan_state_t<RFX_STRING_MAX + 2> {
    rfx_info_t* info = nullptr;
    const char* file = "";
    // The technique and pass being read: the path carries over between techniques.
    uint32_t path = 0;
    std::vector<rfx_pass_t> passes;
    rfx_pass_t pass;
    uint32_t pass_count = 0;
};

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::rfx_parser_t* rfx_get_extra(void* scanner);
