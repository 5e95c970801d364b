// What the shared crash code asks of each backend.
#pragma once

#include "platform/plat_crash.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

// The code place of the address itself (no return-address adjustment): module, section and
// offset, and the exported symbol around it where there is one.
void plat_find_code_place(uint64_t address, plat_code_place_t* place);

// Hands the demangled form of a mangled name to append in pieces, built on the stack (a crash
// handler can afford that, not the heap). False when the name is not a mangled one.
bool plat_demangle_parts(const char* name, void (*append)(const char*, size_t, void*),
                         void* arg);

} // namespace kelvo
