// Private to the console variables.
#pragma once

#include "kernel/cvar/cvar.h"

namespace kelvo {

// Copies text into a value or default field, cut at CVAR_TEXT_SIZE - 1 characters.
void cvar_copy_text(char (&out)[CVAR_TEXT_SIZE], const char* text);

// A new dynamic record of that name (cut at CVAR_NAME_SIZE - 1) and default, registered;
// null when registration refused it (the record is deleted then).
cvar_t* cvar_create_dynamic(const char* name, const char* default_value, bool archive);

} // namespace kelvo
