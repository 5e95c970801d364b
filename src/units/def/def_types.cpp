/*
 * Converts definition values between their text and their binary form, with a format and a parse
 * function for each type record. The records form a chain through their last field, which
 * def_value_types hands out from its head. A parse function that refuses a text returns false
 * after writing zero or false, so def_object_t's getters can use the value without looking at the
 * result. The two integer parsers refuse nothing and return true for any text.
 */
#include "units/def/def_types.h"

#include "kernel/math/math_types.h"
#include "kernel/msg.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

// Shared by all the records, so it must be as long as the largest value, 16 bytes.
const uint8_t zero_value[16] = {};

// Whether the n numbers read from text are finite; a NaN or an infinity (also one reached by
// overflow) refuses the text with an error.
bool finite(const char* text, const float* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            msg_error("[def] '%s' holds a number that is not finite; it is refused.", text);
            return false;
        }
    }
    return true;
}

void bool_format(const void* value, mstring_t& out) {
    out.assign(*static_cast<const bool*>(value) ? "true" : "false");
}

bool bool_parse(const char* text, void* value) {
    bool& out = *static_cast<bool*>(value);
    out = false;
    // Only these spellings count: "True" is refused and reads as false.
    if (!strcmp(text, "true") || !strcmp(text, "1") || !strcmp(text, "TRUE")) {
        out = true;
        return true;
    }
    return !strcmp(text, "false") || !strcmp(text, "0") || !strcmp(text, "FALSE");
}

void triple_format(const void* value, mstring_t& out) {
    const float* v = static_cast<const float*>(value);
    // %g keeps six significant digits, so 1234567 is written as 1.23457e+06 and does not read back
    // exactly.
    out.format("< %g %g %g >", v[0], v[1], v[2]);
}

// Only the first three floats are read; a colour's fourth stays as it was.
bool triple_parse(const char* text, void* value) {
    float* v = static_cast<float*>(value);
    char open = 0, close = 0;
    float xyz[3];
    // The first %c skips no blanks, so '<' must be the very first character, while blanks before
    // the numbers and before '>' are optional. "< 1 2 3" without its end converts four items and
    // is refused. The numbers land in xyz first, so value receives either all three or zeros.
    if (sscanf(text, "%c %f %f %f %c", &open, &xyz[0], &xyz[1], &xyz[2], &close) == 5 &&
        open == '<' && close == '>' && finite(text, xyz, 3)) {
        v[0] = xyz[0], v[1] = xyz[1], v[2] = xyz[2];
        return true;
    }
    v[0] = v[1] = v[2] = 0.0f;
    return false;
}

void int_format(const void* value, mstring_t& out) {
    out.format("%d", *static_cast<const int32_t*>(value));
}

// As a C conversion into a 32-bit long: out-of-range numbers saturate.
bool int_parse(const char* text, void* value) {
    // Read wide and then clamped: "3000000000" gives 2147483647. Base 0 makes "0x10" 16 and "010"
    // 8, and a text that is no number gives 0.
    long long n = strtoll(text, nullptr, 0);
    if (n > INT32_MAX)
        n = INT32_MAX;
    if (n < INT32_MIN)
        n = INT32_MIN;
    *static_cast<int32_t*>(value) = static_cast<int32_t>(n);
    return true;
}

void unsigned_format(const void* value, mstring_t& out) {
    out.format("%u", *static_cast<const uint32_t*>(value));
}

// As a C conversion into a 32-bit unsigned long: a magnitude beyond 32 bits saturates, a minus
// sign negates modulo 2^32.
bool unsigned_parse(const char* text, void* value) {
    uint32_t& out = *static_cast<uint32_t*>(value);
    out = 0;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    // The sign is taken off by hand because strtoull would negate in 64 bits: "-2" would come out
    // far above 32 bits and saturate, instead of giving 4294967294.
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // strtoull would accept blanks and another sign here; texts such as "--5" or "- 5" read as 0
    // instead.
    if (!isdigit(static_cast<unsigned char>(*p)))
        return true;
    // strtoull does not clear errno on success, so an ERANGE left by an earlier call would pass
    // for an overflow.
    errno = 0;
    unsigned long long m = strtoull(p, nullptr, 0);
    if (errno == ERANGE || m > UINT32_MAX)
        out = UINT32_MAX;
    else
        out = negative ? 0u - static_cast<uint32_t>(m) : static_cast<uint32_t>(m);
    return true;
}

void real_format(const void* value, mstring_t& out) {
    // Five decimals are kept, so 0.000001 is written as 0.00000 and reads back as 0.
    out.format("%.5f", static_cast<double>(*static_cast<const float*>(value)));
}

bool real_parse(const char* text, void* value) {
    float& out = *static_cast<float*>(value);
    // A text that is no number gives 0 and counts as success; only a NaN or an infinity is
    // refused.
    out = strtof(text, nullptr);
    if (finite(text, &out, 1))
        return true;
    out = 0.0f;
    return false;
}

void rect_format(const void* value, mstring_t& out) {
    const float* r = static_cast<const float*>(value);
    // The text swaps the two middle members, and rect_parse swaps them back: "1 2 3 4" is stored
    // as r = {1, 3, 2, 4}. The two functions must change together.
    out.format("%f %f %f %f", r[0], r[2], r[1], r[3]);
}

bool rect_parse(const char* text, void* value) {
    float* r = static_cast<float*>(value);
    float abcd[4];
    // Fewer than four numbers leave the whole rectangle zero; text after the fourth is ignored.
    if (sscanf(text, "%f %f %f %f", &abcd[0], &abcd[1], &abcd[2], &abcd[3]) == 4 &&
        finite(text, abcd, 4)) {
        r[0] = abcd[0], r[2] = abcd[1], r[1] = abcd[2], r[3] = abcd[3];
        return true;
    }
    r[0] = r[1] = r[2] = r[3] = 0.0f;
    return false;
}

} // namespace

static_assert(sizeof(rectangle_t<float>) == 16 && sizeof(vec3_t) == 12 && sizeof(vec4_t) == 16,
              "Def value sizes are fixed.");

// The chain ends at this record and starts at def_type_rect. A new type must be linked into it,
// and if it becomes the head, def_value_types has to return it.
const def_value_type_t def_type_bool{"bool", 2, 1, zero_value, bool_format, bool_parse, nullptr};
// Occupies 16 bytes but shares the functions of the 12-byte point, so the fourth float is not
// written to the text either.
const def_value_type_t def_type_color{
    "color", 12, 16, zero_value, triple_format, triple_parse, &def_type_bool};
const def_value_type_t def_type_int{"int",          3, 4, zero_value, int_format, int_parse,
                                    &def_type_color};
const def_value_type_t def_type_unsigned{
    "unsigned", 4, 4, zero_value, unsigned_format, unsigned_parse, &def_type_int};
const def_value_type_t def_type_point{
    "point", 8, 12, zero_value, triple_format, triple_parse, &def_type_unsigned};
const def_value_type_t def_type_real{"real",         7, 4, zero_value, real_format, real_parse,
                                     &def_type_point};
const def_value_type_t def_type_rect{"rect",        10, 16, zero_value, rect_format, rect_parse,
                                     &def_type_real};

const def_value_type_t* def_value_types() {
    return &def_type_rect;
}

} // namespace kelvo
