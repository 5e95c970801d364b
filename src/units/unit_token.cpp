/*
 * Packs names into tokens and unpacks them again; both directions walk the text from the lowest
 * digit up, so unpacking undoes packing except for letter case.
 */
#include "units/unit_token.h"

#include <cstring>

namespace kelvo {
namespace {

char token_char(uint32_t digit) {
    if (digit <= 10) {
        // Digit 0 must not get here: token_to_string stops at it before calling.
        return char('0' + digit - 1);
    }
    return digit <= 36 ? char('a' + digit - 11) : '_';
}

} // namespace

bool token_from_range(const char* text, uint32_t length, token_t& out) {
    if (length > TOKEN_MAX_LENGTH) {
        return false;
    }
    uint64_t value = 0;
    uint64_t multiplier = 1;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t digit = TOKEN_DIGITS.of[static_cast<unsigned char>(text[i])];
        if (digit == 0) {
            return false;
        }
        // "a1" gives 11 * 1 + 2 * 38 = 87. The length check keeps the multiplier at 38^12 or less,
        // so nothing overflows.
        value += digit * multiplier;
        multiplier *= TOKEN_BASE;
    }
    out.value = value;
    return true;
}

bool token_from_string(const string& text, token_t& out) {
    const char* c = text.c_str();
    // The scan ends after 13 characters; a longer text reports 13 and fails the length check.
    return token_from_range(c, uint32_t(strnlen(c, TOKEN_MAX_LENGTH + 1)), out);
}

bool token_to_string(mstring_t& out, token_t token) {
    // Values that packing cannot produce (digits beyond the twelfth, a zero digit before
    // others) unpack to the characters before the first zero digit, at most twelve.
    char text[TOKEN_MAX_LENGTH + 1];
    uint64_t value = token.value & ~TOKEN_DESTROYED_BIT;
    uint32_t n = 0;
    for (; n < TOKEN_MAX_LENGTH; ++n) {
        const uint32_t digit = uint32_t(value % TOKEN_BASE);
        value /= TOKEN_BASE;
        // 87 yields 11 ('a'), then 2 ('1'), then 0, which ends the text.
        if (digit == 0) {
            break;
        }
        text[n] = token_char(digit);
    }
    text[n] = 0;
    return out.assign(text);
}

bool token_text_is_valid(const string& text) {
    token_t ignored;
    return token_from_string(text, ignored);
}

} // namespace kelvo
