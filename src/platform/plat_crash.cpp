#include "platform/plat_crash.h"
#include "platform/plat_crash_local.h"

namespace kelvo {

void plat_code_place(uint64_t address, bool return_address, plat_code_place_t* place) {
    // A return address points past its call: the place is looked up one byte back (inside the
    // call) and the offsets moved back onto the address itself.
    const uint64_t back = return_address && address > 0 ? 1 : 0;
    plat_find_code_place(address - back, place);
    if (place->section != 0xDEAD)
        place->offset += static_cast<uint32_t>(back);
    if (place->symbol)
        place->symbol_offset += back;
}

} // namespace kelvo
