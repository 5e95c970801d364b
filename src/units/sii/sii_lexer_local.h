// Private to the SII scanner: the pieces its token rules and its include handling share.
#pragma once

#include "units/sii/sii_lexer.h"

#include <cstdint>

namespace kelvo {

// The line end of an include directive at the current position (state SII_INCLUDE): includes
// the named file, or reports the missing path and resumes. False when the request fails.
bool sii_lexer_include_line_end(sii_lexer_t& lexer);

// Leaves the current text at its end: an included text returns to its includer (true); at the
// end of the main text the chain is left (false).
bool sii_lexer_pop_file(sii_lexer_t& lexer);

} // namespace kelvo
