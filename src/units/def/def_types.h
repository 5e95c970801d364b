// Def value types: the conversions between value texts and typed values used by the typed
// getters and setters of definition objects. Each type is a static record; the records form a
// list from def_value_types() through previous.
#pragma once

#include "k3core/strings/strings.h"

#include <cstdint>

namespace kelvo {

// Longest text a format function writes.
inline constexpr uint32_t DEF_VALUE_TEXT_MAX = 127;

struct def_value_type_t {
    const char* name;
    uint32_t id;
    uint32_t size;             // bytes of the value
    const void* default_value; // all zero
    // Writes the value's text into out (at most DEF_VALUE_TEXT_MAX characters).
    void (*format)(const void* value, mstring_t& out);
    // Converts the text into value. False when the text is not of this type; value then holds
    // the default, never what an earlier conversion left.
    bool (*parse)(const char* text, void* value);
    const def_value_type_t* previous;
};

// "bool" (1 byte): "true"/"false"; reads exactly "true", "false", "1", "0", "TRUE", "FALSE".
extern const def_value_type_t def_type_bool;
// The float types refuse a NaN or an infinity (also one reached by overflow) with an error.
// "color" (4 floats, 3 converted) and "point" (3 floats): "< %g %g %g >"; read with "<" as the
// first character, three numbers and ">", all required.
extern const def_value_type_t def_type_color;
extern const def_value_type_t def_type_point;
// "int" and "unsigned" (4 bytes): the leading number in C notation (decimal, 0x hexadecimal,
// leading 0 octal), saturated to 32 bits; no number reads 0.
extern const def_value_type_t def_type_int;
extern const def_value_type_t def_type_unsigned;
// "real" (float): "%.5f"; reads the leading decimal number, else 0; 0 and false when it is not
// finite.
extern const def_value_type_t def_type_real;
// "rect" (rectangle_t<float>): "%f %f %f %f" of left, top, right, bottom; four numbers required.
extern const def_value_type_t def_type_rect;

// The last record of the list.
const def_value_type_t* def_value_types();

} // namespace kelvo
