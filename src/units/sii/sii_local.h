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

// Character classes of the SII text, shared by the scanner and the value forms: one table
// lookup per character.
enum : uint8_t {
    SII_CLASS_LETTER = 1, // a-z, A-Z
    SII_CLASS_DIGIT = 2,  // 0-9
    SII_CLASS_WORD = 4,   // letters, digits and "_"
    SII_CLASS_NAME = 8,   // word characters and "." (unit names)
    SII_CLASS_BLANK = 16, // space, tab, CR
    SII_CLASS_LEAD = 32,  // blanks, line ends and what may begin a comment or a directive
};

struct sii_char_table_t {
    uint8_t classes[256];
    int8_t hex[256]; // the value of a hexadecimal digit of either case, -1 for others
};

inline constexpr sii_char_table_t SII_CHARS = [] {
    sii_char_table_t t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        const bool word = letter || digit || c == '_';
        t.classes[c] = uint8_t(
            (letter ? SII_CLASS_LETTER : 0) | (digit ? SII_CLASS_DIGIT : 0) |
            (word ? SII_CLASS_WORD : 0) | (word || c == '.' ? SII_CLASS_NAME : 0) |
            (c == ' ' || c == '\t' || c == '\r' ? SII_CLASS_BLANK : 0) |
            (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '#' || c == '@'
                 ? SII_CLASS_LEAD
                 : 0));
        t.hex[c] = int8_t(digit                  ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1);
    }
    return t;
}();

inline bool sii_char_is(char c, uint8_t classes) {
    return (SII_CHARS.classes[static_cast<unsigned char>(c)] & classes) != 0;
}
inline bool sii_is_letter(char c) {
    return sii_char_is(c, SII_CLASS_LETTER);
}
inline bool sii_is_digit(char c) {
    return sii_char_is(c, SII_CLASS_DIGIT);
}
inline bool sii_is_word(char c) {
    return sii_char_is(c, SII_CLASS_WORD);
}
// The value of a hexadecimal digit of either case; -1 for any other character.
inline int sii_hex_value(char c) {
    return SII_CHARS.hex[static_cast<unsigned char>(c)];
}

// The single-value code of an attribute type: the code itself for the odd codes, the code of
// the element type for the arrays (even codes).
constexpr uint32_t sii_scalar_code(uint32_t type) {
    return type % 2 == 1 ? type : type - 1;
}

} // namespace kelvo
