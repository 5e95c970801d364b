// The ".atifs" parser's state, shared by its scanner (gl_atifs_lexer.l) and grammar
// (gl_atifs_grammar.y).
#pragma once

#include "gl/lang/atifs/gl_atifs.h"
#include "gl/lang/gl_lang_source.h"
#include "gl/module/gl_api.h"

#include <cstdint>

namespace kelvo {

// A "." suffix of a destination or an argument, with its rank in the order suffixes must
// follow (mask or replicate, then the modifiers in their fixed order).
struct atifs_suffix_t {
    uint32_t rank;
    uint32_t value;
};

// The suffixes of a destination or an argument gathered: mask or replicate, modifier bits.
struct atifs_suffixes_t {
    uint32_t last_rank; // 0: none yet
    uint32_t component; // mask bits or replicate enum
    uint32_t modifiers;
};

struct atifs_parser_t {
    gl_lang_scan_t scan;
    atifs_program_t* program = nullptr;
};

// Adds a suffix; false when it breaks the order.
bool atifs_add_suffix(atifs_suffixes_t& to, atifs_suffix_t suffix);
// Appends an instruction or a constant; past the limit logs the error and drops it.
void atifs_add_instruction(atifs_parser_t& p, const atifs_instruction_t& instruction);
void atifs_add_constant(atifs_parser_t& p, const atifs_constant_t& constant);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::atifs_parser_t* atifs_get_extra(void* scanner);
