// The field rules shared by the world definition loaders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class def_object_t;

// The value of the numbered key "<name><n>" (looked up in lower case; "" when missing).
const char* def_numbered(const def_object_t* block, const char* name, uint32_t n);
// The value split at separator by the engine's tokenizer (quotes keep a field whole, a
// backslash takes the next character, runs of separators are one, no variable expansion),
// each field trimmed of " \t\n\r\f". False when the tokenizer overflows.
bool def_split(const char* value, char separator, std::vector<std::string>& out);
std::string def_trim(const char* text);
// Decimal real; 0 for a text that is no number.
float def_float(const std::string& text);
// C integer of any base (0x hexadecimal, leading 0 octal); 0 for a text that is no number.
int32_t def_int(const std::string& text);
// Exactly "true" (or any case when ignore_case).
bool def_bool(const std::string& text, bool ignore_case = false);
// path with its extension (from the last '.' after the last separator) replaced by ext.
std::string def_replace_extension(const std::string& path, const char* ext);

} // namespace kelvo
