#include "k3core/strings/tokenizer.h"

#include <cctype>
#include <cstring>
#include <new>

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

namespace {

// The one walk over a line behind both tokenize and tokenize_whole. The sink takes the text:
// open() starts a token, put(c) and put_text(text, length) add to it, close() ends it and
// stop() ends an open token when the walk fails; open, put and put_text answer false when the
// sink is full, which fails the walk.
template <class Sink>
bool tokenize_into(const char* line, char separator, int32_t length, bool expand, Sink& sink) {
    enum class state_t { between, unquoted, single_quoted, double_quoted };
    state_t state = state_t::between;

    const char* p = line ? line : "";
    const char* end = length < 0 ? nullptr : p + length;
    auto at_end = [end](const char* q) { return (end && q >= end) || *q == 0; };
    // A failed line keeps the tokens recorded so far readable: an open token is ended.
    auto fail = [&]() {
        if (state != state_t::between)
            sink.stop();
        return false;
    };

    while (!at_end(p)) {
        char c = *p;
        if (state == state_t::between || state == state_t::unquoted) {
            if (c == separator || (separator == ' ' && c == '\t')) {
                if (state == state_t::unquoted) {
                    sink.close();
                    state = state_t::between;
                }
                ++p;
                continue;
            }
            if (state == state_t::between) {
                if (!sink.open())
                    return fail();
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
            } else if (!sink.put(c)) {
                return fail();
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
            if (value && !sink.put_text(value, strlen(value)))
                return fail();
            p = q;
            continue;
        }
        if (!sink.put(c))
            return fail();
        ++p;
    }
    if (state != state_t::between)
        sink.close();
    return true;
}

// The tokens of tokenizer_t: at most TOKENIZER_MAX_TOKENS in its buffer, whose last byte only
// ever holds a terminator.
struct fixed_sink_t {
    tokenizer_t& t;
    uint32_t pos = 0;

    bool open() {
        if (t.token_count == TOKENIZER_MAX_TOKENS || pos >= TOKENIZER_BUFFER_SIZE)
            return false;
        t.tokens[t.token_count++] = t.buffer + pos;
        return true;
    }
    bool put(char c) {
        if (pos >= TOKENIZER_TEXT_END)
            return false;
        t.buffer[pos++] = c;
        return true;
    }
    bool put_text(const char* text, size_t length) {
        if (pos + length > TOKENIZER_TEXT_END)
            return false;
        memcpy(t.buffer + pos, text, length);
        pos += static_cast<uint32_t>(length);
        return true;
    }
    // pos never passes the last byte while a token is open.
    void close() { t.buffer[pos++] = 0; }
    void stop() { t.buffer[pos] = 0; }
};

// Tokens of any number and length: each is built in one buffer as long as the line (without
// expansion no token is longer) and handed on whole.
struct whole_sink_t {
    char* text;
    size_t pos = 0;
    tokenizer_emit_t emit;
    void* context;

    bool open() {
        pos = 0;
        return true;
    }
    bool put(char c) {
        text[pos++] = c;
        return true;
    }
    // Only expansion puts text, and tokenize_whole never expands.
    bool put_text(const char*, size_t) { return false; }
    void close() {
        text[pos] = 0;
        emit(context, text, pos);
    }
    void stop() {}
};

} // namespace

bool tokenizer_t::tokenize(const char* line, char separator, int32_t length, bool expand) {
    token_count = 0;
    fixed_sink_t sink{*this};
    return tokenize_into(line, separator, length, expand, sink);
}

bool tokenize_whole(const char* line, char separator, tokenizer_emit_t emit, void* context) {
    const char* text = line ? line : "";
    char* buffer = new (std::nothrow) char[strlen(text) + 1];
    if (!buffer)
        return false;
    whole_sink_t sink{buffer, 0, emit, context};
    tokenize_into(text, separator, -1, false, sink);
    delete[] buffer;
    return true;
}

bool tokenizer_t::tokenize_all(const char* line, char separator) {
    bool ok = tokenize(line, separator, -1, false);
    buffer[TOKENIZER_TEXT_END] = 0;
    return ok;
}

} // namespace kelvo
