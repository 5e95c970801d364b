// The text functions shared by the reader and the writer of SII files (saved units as text).
//
// A file is bytes without any character-set conversion: the magic "SiiNunit" at offset 0, "{",
// the unit blocks ("type : name { attribute lines }") and "}". The writer ends every line with
// CR LF; the reader treats CR, space and tab as blanks and counts lines by LF.
//
// Reals have three text forms: decimal ("1.5", "-2e3", "0.25f"), "&" with the eight hex digits
// of the IEEE bit pattern ("&3fc00000") and "$" with the same four bytes reversed
// ("$0000c03f"). The writer uses the decimal "%g" form for whole numbers that read back to the
// same bits and the exact "&" form for everything else, so every float survives a round trip.
//
// Strings are written bare when they consist of letters, digits and "_" only; otherwise they are
// quoted with the escapes \" \\ \n \r and \xHH (two lower-case hex digits) for every other byte
// outside printable ASCII.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

#include <cstdint>

namespace kelvo {

// The eight bytes every SII file begins with, compared byte for byte.
inline constexpr char SII_MAGIC_MARK[] = "SiiNunit";
inline constexpr uint32_t SII_MAGIC_LENGTH = 8;

// Converts a whole text in one of the real forms into out. "&" and "$" take 1 to 8 hex digits
// and nothing after them; a decimal number may be followed by one lower-case "f". False, out
// unchanged, when the text is empty, malformed or has anything left over.
bool parse_real_text(const string& text, float& out);
// The same over the length bytes at text (no terminator needed).
bool parse_real_range(const char* text, uint32_t length, float& out);

// Writes value as text into out: "%g" for a whole number strictly between -8000001 and 8000001
// whose "%g" text reads back to the same bits (250, -3, -0, 8e+06); "&" and the 8 lower-case
// hex digits of the bit pattern for every other value (NaN and infinities included).
bool sii_format_real(mstring_t& out, float value);

// Decides the written form of a string value. A non-empty text of letters, digits and "_" only
// is written bare: quoted becomes false and out is left alone (the caller writes the text
// itself). Anything else is written into out between double quotes with its escapes, and quoted
// becomes true. False when out cannot take the text.
bool sii_escape_string(const string& text, mstring_t& out, bool& quoted);

// The reverse, applied to the text between the quotes: out receives the unescaped bytes. An
// unknown escape (\t, \X ...) or \x without two hex digits fails the whole conversion; false
// also when out cannot take the text.
bool sii_unescape_string(const string& text, mstring_t& out);
// The same over the length bytes at text (no terminator needed).
bool sii_unescape_range(const char* text, uint32_t length, mstring_t& out);

} // namespace kelvo
