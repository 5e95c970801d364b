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

// Character classes of the SII text, shared by the scanner and the value forms.
inline bool sii_is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool sii_is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool sii_is_word(char c) {
    return sii_is_letter(c) || sii_is_digit(c) || c == '_';
}
// The value of a hexadecimal digit of either case; -1 for any other character.
inline int sii_hex_value(char c) {
    if (sii_is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The single-value code of an attribute type: the code itself for the odd codes, the code of
// the element type for the arrays (even codes).
constexpr uint32_t sii_scalar_code(uint32_t type) {
    return type % 2 == 1 ? type : type - 1;
}

} // namespace kelvo
