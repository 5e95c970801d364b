#include "platform/plat_text.h"

namespace kelvo {
namespace {

// The code points of bytes 0x80 to 0x9F; the rest of the code page equals its code point.
constexpr uint16_t high_block[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char code_point_to_1252(uint32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return char(code);
    for (uint32_t i = 0; i < 32; ++i)
        if (high_block[i] == code)
            return char(0x80 + i);
    return '?';
}

// Decodes one character at text; advances text past it (past the bad bytes of a malformed
// sequence, but never past its zero). Returns the code point or -1 when malformed.
int32_t utf8_decode(const unsigned char*& text) {
    const unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    uint32_t follow;
    uint32_t code;
    uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
        follow = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        follow = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        follow = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return -1; // a stray continuation byte or an invalid lead
    }
    for (uint32_t i = 0; i < follow; ++i) {
        if ((*text & 0xC0) != 0x80)
            return -1; // cut short: the next byte starts a character of its own
        code = code << 6 | (*text++ & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return int32_t(code);
}

} // namespace

uint32_t plat_text_utf8_to_1252(const char* utf8, char* out, uint32_t size) {
    if (size == 0)
        return 0;
    uint32_t written = 0;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*at && written + 1 < size) {
        const int32_t code = utf8_decode(at);
        out[written++] = code < 0 ? '?' : code_point_to_1252(uint32_t(code));
    }
    out[written] = 0;
    return written;
}

uint32_t plat_text_1252_to_utf8(const char* text, char* out, uint32_t size) {
    if (size == 0)
        return 0;
    uint32_t written = 0;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text ? text : ""); *at;
         ++at) {
        const uint32_t code = *at >= 0x80 && *at < 0xA0 ? high_block[*at - 0x80] : *at;
        const uint32_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        if (written + length + 1 > size)
            break;
        if (length == 1) {
            out[written++] = char(code);
        } else if (length == 2) {
            out[written++] = char(0xC0 | code >> 6);
            out[written++] = char(0x80 | (code & 0x3F));
        } else {
            out[written++] = char(0xE0 | code >> 12);
            out[written++] = char(0x80 | (code >> 6 & 0x3F));
            out[written++] = char(0x80 | (code & 0x3F));
        }
    }
    out[written] = 0;
    return written;
}

} // namespace kelvo
