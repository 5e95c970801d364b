// The SII scanner's main loop and its token rules, one per state.
#include "kernel/msg.h"
#include "units/sii/sii_format.h"
#include "units/sii/sii_lexer_local.h"
#include "units/sii/sii_local.h"

#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

enum scan_result_t { SCAN_DONE, SCAN_MORE, SCAN_FAIL };

bool is_blank(char c) {
    return sii_char_is(c, SII_CLASS_BLANK);
}
bool is_name(char c) {
    return sii_char_is(c, SII_CLASS_NAME);
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The unscanned rest of the current text.
struct view_t {
    const char* p;
    uint32_t n;

    char at(uint32_t i) const { return i < n ? p[i] : 0; }
    // Length of the run of characters accepted by f from index from.
    template <typename F>
    uint32_t run(uint32_t from, F f) const {
        uint32_t i = from;
        while (i < n && f(p[i])) {
            ++i;
        }
        return i - from;
    }
};

// Length of word (lower case) at the front of v in any letter case; 0 when it is not there.
uint32_t match_nocase(view_t v, const char* word) {
    uint32_t i = 0;
    for (; word[i]; ++i) {
        if (i >= v.n || lower(v.p[i]) != word[i]) {
            return 0;
        }
    }
    return i;
}

// Length of a real number token: decimal with an optional "f" after a fraction or an exponent,
// or "&" / "$" with exactly 8 hex digits (a longer run of hex digits leaves the rest).
uint32_t real_length(view_t v) {
    if (v.at(0) == '&' || v.at(0) == '$') {
        for (uint32_t i = 1; i <= 8; ++i) {
            if (sii_hex_value(v.at(i)) < 0) {
                return 0;
            }
        }
        return 9;
    }
    uint32_t i = (v.at(0) == '+' || v.at(0) == '-') ? 1 : 0;
    const uint32_t whole = v.run(i, sii_is_digit);
    i += whole;
    bool fraction = false;
    uint32_t digits = whole;
    if (v.at(i) == '.') {
        const uint32_t part = v.run(i + 1, sii_is_digit);
        if (whole > 0 || part > 0) {
            fraction = true;
            digits += part;
            i += 1 + part;
        }
    }
    if (digits == 0) {
        return 0;
    }
    bool exponent = false;
    if (v.at(i) == 'e' || v.at(i) == 'E') {
        uint32_t j = i + 1;
        if (v.at(j) == '+' || v.at(j) == '-') {
            ++j;
        }
        const uint32_t power = v.run(j, sii_is_digit);
        if (power > 0) {
            exponent = true;
            i = j + power;
        }
    }
    if ((fraction || exponent) && v.at(i) == 'f') {
        ++i;
    }
    return i;
}

// An integer token: a sign (when allowed), then "0x" with 1 to 16 hex digits or decimal digits.
// Gives its length (0: none) and its magnitude, decimal saturating at all ones.
uint32_t integer_length(view_t v, bool minus_allowed, uint64_t& magnitude, bool& negative) {
    uint32_t i = 0;
    negative = false;
    if (v.at(0) == '+' || (minus_allowed && v.at(0) == '-')) {
        negative = v.at(0) == '-';
        i = 1;
    }
    magnitude = 0;
    if (v.at(i) == '0' && (v.at(i + 1) == 'x' || v.at(i + 1) == 'X') &&
        sii_hex_value(v.at(i + 2)) >= 0) {
        uint32_t j = i + 2;
        for (; j < i + 18 && sii_hex_value(v.at(j)) >= 0; ++j) {
            magnitude = magnitude << 4 | uint64_t(sii_hex_value(v.at(j)));
        }
        return j;
    }
    // The first 19 digits cannot pass the limit; further ones saturate.
    uint32_t j = i;
    for (; j < v.n && j - i < 19 && sii_is_digit(v.p[j]); ++j) {
        magnitude = magnitude * 10 + uint64_t(v.p[j] - '0');
    }
    for (; j < v.n && sii_is_digit(v.p[j]); ++j) {
        const auto d = uint64_t(v.p[j] - '0');
        magnitude = magnitude > (UINT64_MAX - d) / 10 ? UINT64_MAX : magnitude * 10 + d;
    }
    return j > i ? j : 0;
}

// The real token at the front of v: its length in n (0: none) and its value in out; false when
// there is none or it does not convert. The bit forms are put together in the same pass that
// checks their digits; the decimal form is converted by parse_real_range.
bool real_token(view_t v, uint32_t& n, float& out) {
    if ((v.at(0) == '&' || v.at(0) == '$') && v.n >= 9) {
        uint32_t bits = 0;
        bool hex = true;
        for (uint32_t i = 1; i <= 8; ++i) {
            const int digit = sii_hex_value(v.p[i]);
            hex = hex && digit >= 0;
            bits = bits << 4 | uint32_t(digit & 15);
        }
        n = hex ? 9 : 0;
        if (!hex) {
            return false;
        }
        if (v.p[0] == '$') {
            bits = __builtin_bswap32(bits);
        }
        memcpy(&out, &bits, sizeof out);
        return true;
    }
    n = real_length(v);
    return n != 0 && parse_real_range(v.p, n, out);
}

int64_t signed_saturated(uint64_t magnitude, bool negative) {
    if (negative) {
        return magnitude > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(magnitude);
    }
    return magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(magnitude);
}

// Length of a quoted text whose characters f accepts, quotes included; 0 when it does not close.
// With escapes a backslash takes the next character (not a line end) along.
template <typename F>
uint32_t quoted_length(view_t v, bool escapes, F f) {
    if (v.at(0) != '"') {
        return 0;
    }
    uint32_t i = 1;
    while (i < v.n) {
        const char c = v.p[i];
        if (c == '"') {
            return i + 1;
        }
        if (escapes && c == '\\') {
            if (i + 1 >= v.n || v.p[i + 1] == '\n' || v.p[i + 1] == 0) {
                return 0;
            }
            i += 2;
        } else if (c == 0 || !f(c)) {
            return 0;
        } else {
            ++i;
        }
    }
    return 0;
}

bool any_char(char) {
    return true;
}

class scanner_t {
  public:
    scanner_t(sii_lexer_t& lexer) : lx(lexer), node(*lexer.file) {
        v = {node.text + node.position, node.length - node.position};
    }

    scan_result_t scan();

  private:
    scan_result_t accept(uint32_t length) {
        node.position += length;
        return SCAN_DONE;
    }
    scan_result_t progress(uint32_t length) {
        node.position += length;
        return SCAN_MORE;
    }
    scan_result_t fail(const char* what, uint32_t length = 1) {
        sii_lexer_expecting(lx, what, v.p, length);
        return SCAN_FAIL;
    }
    // The token's text: name and word characters, never a zero byte, so copied as they are.
    bool take_token(uint32_t from, uint32_t length) {
        if (!lx.token.reserve(length + 1)) {
            return false;
        }
        auto* out = const_cast<char*>(lx.token.data);
        memcpy(out, v.p + from, length);
        out[length] = 0;
        return true;
    }

    scan_result_t magic();
    scan_result_t include_path();
    scan_result_t attr_name();
    scan_result_t type_name();
    scan_result_t unit_name();
    scan_result_t string_value();
    scan_result_t int_value(bool is_unsigned);
    scan_result_t bool_value();
    scan_result_t real_value();
    scan_result_t vector(uint32_t count, uint32_t first, bool quaternion, const char* what);
    scan_result_t vector_piece(uint32_t count, uint32_t first, bool quaternion, const char* what);
    scan_result_t single(char c, const char* what);
    scan_result_t index();
    scan_result_t enum_value();

    sii_lexer_t& lx;
    sii_file_node_t& node;
    view_t v;
};

scan_result_t scanner_t::scan() {
    switch (lx.state) {
    case SII_MAGIC:
        return magic();
    case SII_END:
        return fail("end of file");
    case SII_INCLUDE:
        return include_path();
    case SII_ATTR_NAME:
        return attr_name();
    case SII_TYPE_NAME:
        return type_name();
    case SII_UNIT_NAME:
        return unit_name();
    case SII_STRING:
        return string_value();
    case SII_INT:
        return int_value(false);
    case SII_UINT:
        return int_value(true);
    case SII_BOOL:
        return bool_value();
    case SII_REAL:
        return real_value();
    case SII_VEC2:
        return vector(2, 0, false, "2D vector");
    case SII_VEC3:
        return vector(3, 2, false, "3D vector");
    case SII_VEC4:
        return vector(4, 5, false, "4D vector");
    case SII_QUAT:
        return vector(4, 5, true, "quaternion");
    case SII_OPEN:
        return single('{', "'{'");
    case SII_CLOSE:
        return single('}', "'}'");
    case SII_COLON:
        return single(':', "':'");
    case SII_INDEX:
        return index();
    case SII_ENUM:
        return enum_value();
    default:
        return fail("valid input");
    }
}

scan_result_t scanner_t::magic() {
    const uint32_t n = match_nocase(v, "siinunit");
    return n ? accept(n) : fail("file magic value");
}

// A malformed directive is reported, then skipped to its line end; scanning goes on.
scan_result_t scanner_t::include_path() {
    const uint32_t n = quoted_length(v, false, any_char);
    if (n == 0 || lx.have_path) {
        sii_lexer_expecting(lx, "include file name", v.p, n ? n : 1);
        lx.state = SII_INCLUDE_SKIP;
        return progress(n ? n : 1);
    }
    if (!lx.scratch.assign_range(string(v.p + 1), 0, 0, n - 2)) {
        return fail("include file name", n);
    }
    lx.have_path = true;
    return progress(n);
}

scan_result_t scanner_t::attr_name() {
    if (v.at(0) == '}') {
        lx.token.assign("");
        return accept(1);
    }
    if (!sii_is_letter(v.at(0))) {
        return fail("attribute name or closing bracket");
    }
    const uint32_t n = 1 + v.run(1, sii_is_word);
    return take_token(0, n) ? accept(n) : fail("attribute name or closing bracket", n);
}

scan_result_t scanner_t::type_name() {
    if (v.at(0) == '}') {
        lx.token.assign("");
        return accept(1);
    }
    if (!sii_is_letter(v.at(0))) {
        return fail("unit type name or closing bracket");
    }
    uint32_t n = 1 + v.run(1, sii_is_word);
    while (v.at(n) == ':' && v.at(n + 1) == ':' && sii_is_letter(v.at(n + 2))) {
        n += 3 + v.run(n + 3, sii_is_word);
    }
    return take_token(0, n) ? accept(n) : fail("unit type name or closing bracket", n);
}

scan_result_t scanner_t::unit_name() {
    uint32_t n = v.run(0, is_name);
    if (n > 0) {
        return take_token(0, n) ? accept(n) : fail("unit name", n);
    }
    n = quoted_length(v, false, is_name);
    if (n == 0) {
        return fail("unit name");
    }
    return take_token(1, n - 2) ? accept(n) : fail("unit name", n);
}

scan_result_t scanner_t::string_value() {
    uint32_t n = v.run(0, is_name);
    if (n > 0) {
        return take_token(0, n) ? accept(n) : fail("string value", n);
    }
    n = quoted_length(v, true, any_char);
    if (n == 0) {
        return fail("string value");
    }
    if (!sii_unescape_range(v.p + 1, n - 2, lx.token)) {
        return fail("string literal", n);
    }
    return accept(n);
}

scan_result_t scanner_t::int_value(bool is_unsigned) {
    uint64_t magnitude = 0;
    bool negative = false;
    const uint32_t n = integer_length(v, !is_unsigned, magnitude, negative);
    if (is_unsigned) {
        if (n == 0) {
            const uint32_t nil = match_nocase(v, "nil");
            if (nil == 0) {
                return fail("unsigned value");
            }
            lx.unsigned_value = UINT64_MAX;
            return accept(match_nocase(v, "nilu") ? 4 : nil);
        }
        lx.unsigned_value = magnitude;
        return accept(n);
    }
    if (n == 0) {
        return fail("integral value");
    }
    lx.signed_value = signed_saturated(magnitude, negative);
    return accept(n);
}

scan_result_t scanner_t::bool_value() {
    static const struct {
        const char* word;
        bool value;
    } words[] = {{"0", false}, {"false", false}, {"no", false},
                 {"1", true},  {"true", true},   {"yes", true}};
    const bool quoted = v.at(0) == '"';
    const view_t inner = quoted ? view_t{v.p + 1, v.n - 1} : v;
    for (const auto& w : words) {
        const uint32_t n = match_nocase(inner, w.word);
        if (n && (!quoted || inner.at(n) == '"')) {
            lx.bool_value = w.value;
            return accept(quoted ? n + 2 : n);
        }
    }
    return fail("Boolean value");
}

scan_result_t scanner_t::real_value() {
    uint32_t n = 0;
    if (!real_token(v, n, lx.real_value)) {
        return fail("real number", n ? n : 1);
    }
    return accept(n);
}

// "(" r "," r ... ")": the counter walks the pieces, reals at the odd counts. A quaternion has
// ";" after its first component.
// The pieces follow each other here as long as only blanks separate them; a line end, a comment,
// a directive or the end of the text goes back to the main loop, which handles them.
scan_result_t scanner_t::vector(uint32_t count, uint32_t first, bool quaternion, const char* what) {
    for (;;) {
        const scan_result_t result = vector_piece(count, first, quaternion, what);
        if (result != SCAN_MORE) {
            return result;
        }
        uint32_t at = node.position;
        while (at < node.length && is_blank(node.text[at])) {
            ++at;
        }
        node.position = at;
        const char next = at < node.length ? node.text[at] : '\n';
        if (next == '\n' || next == '/' || next == '#' || next == '@') {
            return SCAN_MORE;
        }
        v = {node.text + at, node.length - at};
    }
}

scan_result_t scanner_t::vector_piece(uint32_t count, uint32_t first, bool quaternion,
                                      const char* what) {
    const uint32_t step = lx.counter;
    const char c = v.at(0);
    if (step % 2 == 1) {
        uint32_t n = 0;
        if (!real_token(v, n, lx.components[first + step / 2])) {
            return fail(what, n ? n : 1);
        }
        ++lx.counter;
        return progress(n);
    }
    char expected = ',';
    if (step == 0) {
        expected = '(';
    } else if (step == count * 2) {
        expected = ')';
    } else if (quaternion && step == 2) {
        expected = ';';
    }
    if (c != expected) {
        const uint32_t n = real_length(v);
        return fail(what, n ? n : 1);
    }
    if (expected != ')') {
        ++lx.counter;
        return progress(1);
    }
    if (quaternion) {
        lx.quaternion = {lx.components[5], lx.components[6], lx.components[7], lx.components[8]};
    }
    return accept(1);
}

scan_result_t scanner_t::single(char c, const char* what) {
    return v.at(0) == c ? accept(1) : fail(what);
}

// ":" (left for the next request) for a count line; "[" blanks "]" to append; "[" digits "]"
// for an explicit index.
scan_result_t scanner_t::index() {
    const char c = v.at(0);
    if (lx.counter == 0 && c == ':') {
        lx.index_given = false;
        return SCAN_DONE;
    }
    if (lx.counter == 0 && c == '[') {
        const uint32_t blanks = v.run(1, is_blank);
        if (v.at(1 + blanks) == ']') {
            lx.index = 0xFFFFFFFF;
            lx.index_given = true;
            return accept(2 + blanks);
        }
        lx.counter = 1;
        return progress(1);
    }
    if (lx.counter == 1 && sii_is_digit(c)) {
        const uint32_t n = v.run(0, sii_is_digit);
        uint64_t value = 0;
        for (uint32_t i = 0; i < n; ++i) {
            value = value * 10 + uint64_t(v.p[i] - '0');
            if (value > 0xFFFFFFFF) {
                value = 0xFFFFFFFF;
            }
        }
        lx.index = uint32_t(value);
        lx.counter = 2;
        return progress(n);
    }
    if (lx.counter == 2 && c == ']') {
        lx.index_given = true;
        return accept(1);
    }
    return fail("index");
}

// A word in the form of a signed integer is the number; any other word, or a quoted one, a name.
scan_result_t scanner_t::enum_value() {
    uint64_t magnitude = 0;
    bool negative = false;
    const uint32_t number = integer_length(v, true, magnitude, negative);
    const uint32_t word = v.run(0, sii_is_word);
    if (number > 0 && number >= word) {
        lx.signed_value = signed_saturated(magnitude, negative);
        lx.enum_is_name = false;
        return accept(number);
    }
    if (word > 0) {
        lx.enum_is_name = true;
        return take_token(0, word) ? accept(word) : fail("enum value", word);
    }
    const uint32_t n = quoted_length(v, false, sii_is_word);
    if (n == 0) {
        return fail("enum value");
    }
    lx.enum_is_name = true;
    return take_token(1, n - 2) ? accept(n) : fail("enum value", n);
}

// The end of the main text was reached: the chain has been left.
bool lex_end_of_chain(sii_lexer_t& lx) {
    if (lx.state == SII_END) {
        return true;
    }
    if (lx.state == SII_INCLUDE) {
        sii_lexer_expecting(lx, "include file name", "", 0);
        return false;
    }
    sii_lexer_report_context(lx);
    msg_error("Unexpected end of file.");
    return false;
}

// Length of an include directive's lead-in ("@include" and its blanks) at a line start; 0 when
// there is none.
uint32_t directive_length(const sii_file_node_t& node, view_t v) {
    if (node.position != 0 && node.text[node.position - 1] != '\n') {
        return 0;
    }
    const uint32_t n = match_nocase(v, "@include");
    const uint32_t blanks = n ? v.run(n, is_blank) : 0;
    return blanks ? n + blanks : 0;
}

// Moves past the block comment's end ("*/") or to the end of the text, counting lines.
void skip_comment(sii_lexer_t& lx, sii_file_node_t& node) {
    while (node.position < node.length) {
        const char c = node.text[node.position];
        if (c == '*' && node.position + 1 < node.length && node.text[node.position + 1] == '/') {
            node.position += 2;
            lx.state = lx.comment_return;
            return;
        }
        if (c == '\n') {
            ++node.line;
        }
        ++node.position;
    }
}

} // namespace

void sii_lexer_expecting(const sii_lexer_t& lexer, const char* what, const char* text,
                         uint32_t length) {
    // The offending text as it stands, with control bytes shown as escapes.
    char found[160];
    uint32_t out = 0;
    for (uint32_t i = 0; i < length && out + 5 < sizeof found; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            found[out++] = '\\';
            found[out++] = 'n';
        } else if (c < 0x20 || c == 0x7F) {
            out += uint32_t(snprintf(found + out, 5, "\\x%02x", c));
        } else {
            found[out++] = char(c);
        }
    }
    found[out] = 0;
    sii_lexer_report_context(lexer);
    msg_error("Expecting %s, found '%s'", what, found);
}

void sii_lexer_set_state(sii_lexer_t& lexer, uint32_t state) {
    lexer.state = state;
    lexer.counter = 0;
}

bool sii_lex(sii_lexer_t& lx) {
    for (;;) {
        sii_file_node_t* node = lx.file;
        if (!node) {
            return lex_end_of_chain(lx);
        }
        if (node->position >= node->length) {
            if (lx.state == SII_INCLUDE) {
                sii_lexer_expecting(lx, "include file name", "", 0);
                return false;
            }
            if (lx.state == SII_INCLUDE_SKIP) {
                lx.state = lx.include_return;
            }
            if (!sii_lexer_pop_file(lx)) {
                return lex_end_of_chain(lx);
            }
            continue;
        }
        // The states whose bytes are not tokens: comments and include directives.
        constexpr uint32_t NOT_TOKENS =
            1u << SII_COMMENT | 1u << SII_INCLUDE | 1u << SII_INCLUDE_SKIP;
        const bool tokens = lx.state >= 32 || !(NOT_TOKENS >> lx.state & 1);
        if (tokens) {
            // Blanks and line ends between tokens, in one go.
            uint32_t at = node->position;
            for (; at < node->length; ++at) {
                const char x = node->text[at];
                if (x == '\n') {
                    ++node->line;
                } else if (!is_blank(x)) {
                    break;
                }
            }
            node->position = at;
            if (at >= node->length) {
                continue;
            }
        }
        const view_t v = {node->text + node->position, node->length - node->position};
        const char c = v.p[0];
        // Most requests meet their token here; the rest is for bytes that may begin something
        // else.
        if (!tokens || sii_char_is(c, SII_CLASS_LEAD)) {
            if (lx.state == SII_COMMENT) {
                skip_comment(lx, *node);
                continue;
            }
            if (lx.state == SII_INCLUDE_SKIP) {
                ++node->position;
                if (c == '\n') {
                    ++node->line;
                    lx.state = lx.include_return;
                }
                continue;
            }
            if (c == '@') {
                if (const uint32_t n = directive_length(*node, v)) {
                    lx.include_return = lx.state;
                    lx.state = SII_INCLUDE;
                    lx.have_path = false;
                    lx.scratch.assign("");
                    node->position += n;
                    continue;
                }
            }
            if (is_blank(c)) {
                node->position += v.run(0, is_blank);
                continue;
            }
            if (c == '\n') {
                if (lx.state == SII_INCLUDE) {
                    if (!sii_lexer_include_line_end(lx)) {
                        return false;
                    }
                    continue;
                }
                ++node->line;
                ++node->position;
                continue;
            }
            if ((c == '/' && v.at(1) == '/') || c == '#') {
                // A line comment needs its line end; without one the state's rule reports c. In an
                // include directive the line end stays to end the directive.
                const uint32_t body = v.run(0, [](char x) { return x != '\n'; });
                if (body < v.n) {
                    node->position += body;
                    if (lx.state != SII_INCLUDE) {
                        ++node->position;
                        ++node->line;
                    }
                    continue;
                }
            } else if (c == '/' && v.at(1) == '*') {
                lx.comment_return = lx.state;
                lx.state = SII_COMMENT;
                node->position += 2;
                continue;
            }
        }
        switch (scanner_t(lx).scan()) {
        case SCAN_DONE:
            return true;
        case SCAN_FAIL:
            return false;
        case SCAN_MORE:
            continue;
        }
    }
}

} // namespace kelvo
