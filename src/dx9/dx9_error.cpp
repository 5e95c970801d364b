/*
 * Prints a driver failure's result in hexadecimal, such as 0x8876086c.
 */
#include "dx9/dx9_error.h"

#include "kernel/msg.h"

namespace kelvo::dx9 {

void log_error(const char* message, HRESULT result) {
    msg_error("[dx9] %s [%#x]", message, unsigned(result));
}

} // namespace kelvo::dx9
