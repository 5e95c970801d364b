// What the shared crash code asks of each backend.
#pragma once

#include "platform/plat_crash.h"

#include <cstdint>

namespace kelvo {

// The code place of the address itself (no return-address adjustment): module, section and
// offset, and the exported symbol around it where there is one.
void plat_find_code_place(uint64_t address, plat_code_place_t* place);

} // namespace kelvo
