#include "k3core/strings/tokenizer.h"

#include <cctype>
#include <cstring>

namespace kelvo {
namespace {

tokenizer_var_lookup_t tokenizer_var_lookup = nullptr;

constexpr uint32_t TOKENIZER_NAME_MAX = 31;
// The buffer's last byte only ever holds a terminator.
constexpr uint32_t TOKENIZER_TEXT_END = TOKENIZER_BUFFER_SIZE - 1;

bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

string_tokenizer_t::string_tokenizer_t(const char* text_in, const char* delimiters_in)
    : text(text_in ? text_in : ""), delimiters(delimiters_in ? delimiters_in : ""), position(-1) {
    int32_t i = 0;
    while (is_delimiter(text[i]))
        ++i;
    if (text[i] != 0)
        position = i;
}

bool string_tokenizer_t::is_delimiter(char c) const {
    return c != 0 && strchr(delimiters, c) != nullptr;
}

bool string_tokenizer_t::has_more() const {
    return position != -1 && text[position] != 0;
}

uint32_t string_tokenizer_t::advance() {
    int32_t end = position + 1;
    while (text[end] != 0 && !is_delimiter(text[end]))
        ++end;
    uint32_t len = static_cast<uint32_t>(end - position);
    while (is_delimiter(text[end]))
        ++end;
    position = text[end] != 0 ? end : -1;
    return len;
}

bool string_tokenizer_t::next(mstring_t* out) {
    if (!has_more())
        return false;
    const char* start = text + position;
    uint32_t len = advance();
    if (out)
        out->assign_range(string(start), 0, 0, len);
    return true;
}

bool string_tokenizer_t::next_checked(mstring_t& out) {
    if (!has_more())
        return false;
    const char* start = text + position;
    uint32_t len = advance();
    return out.assign_range(string(start), 0, 0, len);
}

bool string_tokenizer_t::rest(mstring_t& out) {
    if (!has_more())
        return false;
    out.assign(string(text + position));
    position = -1;
    return true;
}

void tokenizer_set_var_lookup(tokenizer_var_lookup_t lookup) {
    tokenizer_var_lookup = lookup;
}

bool tokenizer_t::tokenize(const char* line, char separator, int32_t length, bool expand) {
    enum class state_t { between, unquoted, single_quoted, double_quoted };
    state_t state = state_t::between;
    uint32_t pos = 0;
    token_count = 0;

    const char* p = line ? line : "";
    const char* end = length < 0 ? nullptr : p + length;
    auto at_end = [end](const char* q) { return (end && q >= end) || *q == 0; };
    // A failed line keeps the tokens recorded so far readable: an open token is terminated
    // (pos never passes the last byte while a token is open).
    auto fail = [&]() {
        if (state != state_t::between)
            buffer[pos] = 0;
        return false;
    };

    while (!at_end(p)) {
        char c = *p;
        if (state == state_t::between || state == state_t::unquoted) {
            if (c == separator || (separator == ' ' && c == '\t')) {
                if (state == state_t::unquoted) {
                    buffer[pos++] = 0;
                    state = state_t::between;
                }
                ++p;
                continue;
            }
            if (state == state_t::between) {
                if (token_count == TOKENIZER_MAX_TOKENS || pos >= TOKENIZER_BUFFER_SIZE)
                    return fail();
                tokens[token_count++] = buffer + pos;
                state = state_t::unquoted;
            }
            if (c == '\'' || c == '"') {
                state = c == '\'' ? state_t::single_quoted : state_t::double_quoted;
                ++p;
                continue;
            }
        } else if (state == state_t::single_quoted) {
            if (c == '\'') {
                state = state_t::unquoted;
            } else {
                if (pos >= TOKENIZER_TEXT_END)
                    return fail();
                buffer[pos++] = c;
            }
            ++p;
            continue;
        } else if (c == '"') {
            state = state_t::unquoted;
            ++p;
            continue;
        }

        // Unquoted text or inside double quotes.
        if (c == '\\') {
            ++p;
            if (at_end(p))
                break;
            c = *p;
        } else if (c == '$' && expand && !at_end(p + 1) && (p[1] == '{' || is_name_char(p[1]))) {
            const char* q = p + 1;
            char name[TOKENIZER_NAME_MAX + 1];
            uint32_t n = 0;
            if (*q == '{') {
                ++q;
                while (!at_end(q) && *q != '}' && n < TOKENIZER_NAME_MAX)
                    name[n++] = *q++;
                // A cut name leaves the rest, its closing brace included, as ordinary text.
                if (!at_end(q) && *q == '}')
                    ++q;
            } else {
                while (!at_end(q) && is_name_char(*q) && n < TOKENIZER_NAME_MAX)
                    name[n++] = *q++;
            }
            name[n] = 0;
            const char* value =
                (n > 0 && tokenizer_var_lookup) ? tokenizer_var_lookup(name) : nullptr;
            if (value) {
                size_t len = strlen(value);
                if (pos + len > TOKENIZER_TEXT_END)
                    return fail();
                memcpy(buffer + pos, value, len);
                pos += static_cast<uint32_t>(len);
            }
            p = q;
            continue;
        }
        if (pos >= TOKENIZER_TEXT_END)
            return fail();
        buffer[pos++] = c;
        ++p;
    }
    if (state != state_t::between)
        buffer[pos] = 0;
    return true;
}

bool tokenizer_t::tokenize_all(const char* line, char separator) {
    bool ok = tokenize(line, separator, -1, false);
    buffer[TOKENIZER_TEXT_END] = 0;
    return ok;
}

} // namespace kelvo
