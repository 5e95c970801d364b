#include "units/sii/sii_format.h"
#include "units/sii/sii_local.h"

#include "k3core/strings/strings_dyn.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo {

namespace {

// 1 to 8 hex digits and nothing else.
bool parse_hex_bits(const char* text, uint32_t length, uint32_t& out) {
    if (length == 0 || length > 8) {
        return false;
    }
    uint32_t bits = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const int d = sii_hex_value(text[i]);
        if (d < 0) {
            return false;
        }
        bits = bits << 4 | uint32_t(d);
    }
    out = bits;
    return true;
}

// Length of the decimal number at the front of text (sign, digits with an optional fraction or
// "." and digits, optional exponent); 0 when there is none.
uint32_t decimal_length(const char* text, uint32_t length) {
    uint32_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    uint32_t digits = 0;
    while (i < length && sii_is_digit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && sii_is_digit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        uint32_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < length && sii_is_digit(text[j])) {
            while (j < length && sii_is_digit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

// Growing strings take exactly what they are asked for, so a text built piece by piece reserves
// its final size first; a fixed string keeps its capacity and cuts what does not fit.
bool reserve_growing(mstring_t& out, uint32_t n) {
    return !out.can_grow() || out.reserve(n);
}

float float_from_bits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bits_of(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

bool parse_real_range(const char* text, uint32_t length, float& out) {
    if (length == 0) {
        return false;
    }
    uint32_t bits = 0;
    if (text[0] == '&') {
        if (!parse_hex_bits(text + 1, length - 1, bits)) {
            return false;
        }
        out = float_from_bits(bits);
        return true;
    }
    if (text[0] == '$') {
        if (!parse_hex_bits(text + 1, length - 1, bits)) {
            return false;
        }
        out = float_from_bits(__builtin_bswap32(bits));
        return true;
    }
    const uint32_t n = decimal_length(text, length);
    if (n == 0 || !(n == length || (n + 1 == length && text[n] == 'f'))) {
        return false;
    }
    // strtof needs a terminated text; numbers are short, so the stack usually serves.
    char local[64];
    string_heap_t heap;
    char* copy = local;
    if (n >= sizeof local) {
        if (!heap.reserve(n + 1)) {
            return false;
        }
        copy = &heap[0];
    }
    memcpy(copy, text, n);
    copy[n] = 0;
    out = strtof(copy, nullptr);
    return true;
}

bool parse_real_text(const string& text, float& out) {
    return parse_real_range(text.c_str(), text.length(), out);
}

bool sii_format_real(mstring_t& out, float value) {
    if (value == std::floor(value) && value > -8000001.0f && value < 8000001.0f) {
        // "%g" keeps six significant digits: 1234567 would come back as 1234570.
        char text[32];
        snprintf(text, sizeof text, "%g", double(value));
        float back = 0.0f;
        if (parse_real_text(text, back) && bits_of(back) == bits_of(value)) {
            return out.assign(text);
        }
    }
    char text[10] = {'&'};
    const uint32_t bits = bits_of(value);
    for (int i = 0; i < 8; ++i) {
        text[1 + i] = "0123456789abcdef"[(bits >> (28 - 4 * i)) & 15];
    }
    return out.assign(text);
}

bool sii_escape_string(const string& text, mstring_t& out, bool& quoted) {
    const char* s = text.c_str();
    bool bare = *s != 0;
    for (const char* p = s; *p && bare; ++p) {
        bare = sii_is_word(*p);
    }
    if (bare) {
        quoted = false;
        return true;
    }
    quoted = true;
    // Strings grow to exactly what they need: room for the longest escaped form at once.
    const uint32_t length = text.length();
    if (length > (STRING_WHOLE - 3) / 4 || !reserve_growing(out, length * 4 + 3) ||
        !out.assign("\"")) {
        return false;
    }
    for (const char* p = s; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char escape[5];
        const char* piece = escape;
        switch (c) {
        case '"':
            piece = "\\\"";
            break;
        case '\\':
            piece = "\\\\";
            break;
        case '\n':
            piece = "\\n";
            break;
        case '\r':
            piece = "\\r";
            break;
        default:
            if (c < 0x20 || c > 0x7E) {
                snprintf(escape, sizeof escape, "\\x%02x", c);
            } else {
                escape[0] = char(c);
                escape[1] = 0;
            }
            break;
        }
        if (!out.append(piece)) {
            return false;
        }
    }
    return out.append("\"");
}

bool sii_unescape_range(const char* text, uint32_t length, mstring_t& out) {
    if (length == STRING_WHOLE || !reserve_growing(out, length + 1) || !out.assign("")) {
        return false;
    }
    uint32_t i = 0;
    while (i < length) {
        // Runs without a backslash are copied in one piece.
        uint32_t run = i;
        while (run < length && text[run] != '\\') {
            ++run;
        }
        if (run > i && !out.append(string(text + i), 0, run - i)) {
            return false;
        }
        if (run == length) {
            break;
        }
        if (run + 1 >= length) {
            return false;
        }
        char c = 0;
        uint32_t used = 2;
        switch (text[run + 1]) {
        case '"':
            c = '"';
            break;
        case '\\':
            c = '\\';
            break;
        case 'n':
            c = '\n';
            break;
        case 'r':
            c = '\r';
            break;
        case 'x': {
            const int high = run + 2 < length ? sii_hex_value(text[run + 2]) : -1;
            const int low = run + 3 < length ? sii_hex_value(text[run + 3]) : -1;
            if (high < 0 || low < 0) {
                return false;
            }
            c = char(high << 4 | low);
            used = 4;
            break;
        }
        default:
            return false;
        }
        // A \x00 cannot live in a terminated text: refused like a malformed escape.
        if (c == 0 || !out.append_char(c)) {
            return false;
        }
        i = run + used;
    }
    return true;
}

bool sii_unescape_string(const string& text, mstring_t& out) {
    return sii_unescape_range(text.c_str(), text.length(), out);
}

} // namespace kelvo
