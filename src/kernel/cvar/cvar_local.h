// Private to the console variables.
#pragma once

#include "kernel/cvar/cvar.h"

namespace kelvo {

// False, with an error, when text holds a line break: the configuration store keeps one value
// per line, and a line break there would start a new command line.
bool cvar_text_storable(const char* name, const char* text);

// Copies text into a value or default field, cut at CVAR_TEXT_SIZE - 1 characters.
void cvar_copy_text(char (&out)[CVAR_TEXT_SIZE], const char* text);

// A new dynamic record of that name (cut at CVAR_NAME_SIZE - 1) and default, registered;
// null when the default holds a line break or registration refused it (the record is deleted
// then).
cvar_t* cvar_create_dynamic(const char* name, const char* default_value, bool archive);

} // namespace kelvo
