// token_t: one name component of up to 12 characters packed into a 64-bit integer, so that
// comparing components is comparing integers.
//
// The alphabet is digits, letters and underscore; upper and lower case fold together. Each
// character has a digit value ('0'-'9' 1-10, letters 11-36, '_' 37) and the first character is
// the lowest base-38 digit, so the empty text is 0 and every packed value is below 38^12
// (< 2^63). Packing never sets bit 63: a destroyed named unit marks its own token with it, so
// name lookups (which compare all 64 bits) miss it. Unpacking ignores the bit and gives lower
// case.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

#include <cstdint>

namespace kelvo {

struct token_t {
    uint64_t value = 0;

    friend bool operator==(token_t a, token_t b) { return a.value == b.value; }
};

// The mark that `unit_t::destroy` sets in the name token.
inline constexpr uint64_t TOKEN_DESTROYED_BIT = uint64_t(1) << 63;
inline constexpr uint32_t TOKEN_MAX_LENGTH = 12;

// Base of the packing: the first character is the lowest digit.
inline constexpr uint64_t TOKEN_BASE = 38;

// The digit value of c: '0'-'9' 1-10, letters 11-36 (either case), '_' 37; 0 for a character
// outside the alphabet.
inline constexpr uint32_t token_digit(char c) {
    if (c >= '0' && c <= '9') {
        return uint32_t(c - '0') + 1;
    }
    if (c >= 'a' && c <= 'z') {
        return uint32_t(c - 'a') + 11;
    }
    if (c >= 'A' && c <= 'Z') {
        return uint32_t(c - 'A') + 11;
    }
    return c == '_' ? 37 : 0;
}

// token_digit of every byte, for the loops that pack names.
struct token_digit_table_t {
    uint8_t of[256];
};
inline constexpr token_digit_table_t TOKEN_DIGITS = [] {
    token_digit_table_t t{};
    for (int c = 0; c < 256; ++c) {
        t.of[c] = uint8_t(token_digit(char(c)));
    }
    return t;
}();

// Packs text into out; false, out unchanged, when a character is outside the alphabet or the
// text has more than 12 characters.
bool token_from_string(const string& text, token_t& out);
// token_from_string of the length characters at text.
bool token_from_range(const char* text, uint32_t length, token_t& out);
// Unpacks token (bit 63 masked off) into out; the result of the assignment.
bool token_to_string(mstring_t& out, token_t token);
// True for 0 to 12 alphabet characters.
bool token_text_is_valid(const string& text);

} // namespace kelvo
