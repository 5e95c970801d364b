// Text across the Win32 backend: the engine's Windows-1252 strings to and from the UTF-16 of
// the wide ("W") system functions.
#pragma once

#include <string>

namespace kelvo {

// Zero-terminated Windows-1252 to UTF-16; null gives an empty string.
std::wstring plat_wide_from_1252(const char* text);
// UTF-16 (count characters, or up to the zero when count is -1) to Windows-1252; characters the
// code page lacks become '?'.
std::string plat_1252_from_wide(const wchar_t* text, int count = -1);
// As plat_1252_from_wide for zero-terminated text, but false when a character has no
// Windows-1252 form: a host path that would come back altered.
bool plat_1252_from_wide_exact(const wchar_t* text, std::string* out);

// A path of the engine, with '/' or '\' between its parts, in UTF-16 with '\' only.
std::wstring plat_wide_path(const char* path);

} // namespace kelvo
