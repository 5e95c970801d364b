// Text between the host (UTF-8) and the engine (Windows-1252, 8 bits per character).
#pragma once

#include <cstdint>

namespace kelvo {

// Converts zero-terminated UTF-8 to Windows-1252. A character the code page lacks and each
// malformed sequence become '?'. Writes at most size - 1 characters and a zero (nothing when
// size is 0); returns the number of characters written.
uint32_t plat_text_utf8_to_1252(const char* utf8, char* out, uint32_t size);

// Converts zero-terminated Windows-1252 to UTF-8 (the five unassigned bytes map to the control
// characters of their value). Never cuts a character: stops where the next one does not fit
// before the zero. Returns the number of bytes written.
uint32_t plat_text_1252_to_utf8(const char* text, char* out, uint32_t size);

} // namespace kelvo
