// The driver's error line: "[dx9] <message> [<result code>]", for failures whose message has no
// "[dx9]" prefix of its own.
#pragma once

#include <d3d9.h>

namespace kelvo::dx9 {

void log_error(const char* message, HRESULT result);

} // namespace kelvo::dx9
