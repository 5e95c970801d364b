// Private to the SII reader and writer.
#pragma once

#include "kernel/assert.h"
#include "units/tie/unit_resource_tie.h"

#include <cstdint>

namespace kelvo {

// The installed resource-tie handler, which turns tie values into paths and back. Units with tie
// attributes are read and written only while one is installed.
inline unit_resource_tie_t& sii_resource_tie() {
    unit_resource_tie_t* tie = unit_resource_tie();
    K_ASSERT(tie, "[unit] No resource tie is installed: resource paths can not be read or "
                  "written.");
    return *tie;
}

// The single-value code of an attribute type: the code itself for the odd codes, the code of
// the element type for the arrays (even codes).
constexpr uint32_t sii_scalar_code(uint32_t type) {
    return type % 2 == 1 ? type : type - 1;
}

} // namespace kelvo
