// What the loaders of the text formats share: reading a whole file with the messages of its
// format, the line and last token that a scanner keeps for the messages of its grammar, and
// running a format's scanner and grammar (made by kelvo_flex_bison) over a text.
//
// Every message is the format's own text, logged as an error; a loader gives its texts in a
// text_file_messages_t and the helpers log them at the step that fails. A text handed to a
// scanner may be at most INT_MAX - 2 bytes long (the scanner counts its buffer in int).
#pragma once

#include "kernel/scan_messages.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kelvo {

class file_t;

// The texts of one format's file messages. Each is given the path first; too_big also the size
// (%llu). A null text is not logged.
struct text_file_messages_t {
    const char* cannot_open = nullptr;
    const char* too_big = nullptr;     // the file holds 4 GB or more
    const char* no_memory = nullptr;   // no buffer for the text; null: cannot_read stands for it
    bool no_memory_gives_size = false; // no_memory is given the size (%zu) instead of the path
    const char* cannot_read = nullptr;
    const char* cannot_parse = nullptr; // text_file_parse: the parse answered false
};

// A file's text and its length, with a 0 after the last byte.
struct text_file_t {
    std::unique_ptr<char[]> text;
    uint32_t length = 0;
};

// The file at path, opened for the caller; null, with cannot_open logged, when it cannot be.
file_t* text_file_open(const char* path, const text_file_messages_t& messages);
// The size of an open file; false, with too_big logged, at 4 GB or more.
bool text_file_size(file_t* file, const char* path, const text_file_messages_t& messages,
                    uint64_t& size);
// The whole of an open file into out; false, logged, when it is too big, no buffer can be had
// or the read fails.
bool text_file_read(file_t* file, const char* path, const text_file_messages_t& messages,
                    text_file_t& out);

// Logs message (when not null) with path.
void text_file_log(const char* message, const char* path);

// The file at path read whole into out: text_file_open, then text_file_read.
bool text_file_load(const char* path, const text_file_messages_t& messages, text_file_t& out);
// Reads the file at path whole and hands its text and length to parse (bool (const char*,
// uint32_t)); false when the file cannot be read or parse answers false (then cannot_parse is
// logged).
template <typename Parse>
bool text_file_parse(const char* path, const text_file_messages_t& messages, Parse&& parse) {
    text_file_t file;
    if (!text_file_load(path, messages, file))
        return false;
    if (parse(static_cast<const char*>(file.text.get()), file.length))
        return true;
    text_file_log(messages.cannot_parse, path);
    return false;
}
// The line (from 1) and the text of the last token of one parse, cut to Max characters.
template <uint32_t Max>
struct text_scan_state_t {
    uint32_t line = 1;
    char last_token[Max + 1] = {};
};

// Keeps text as the last token; answers token.
template <uint32_t Max>
int text_scan_token(text_scan_state_t<Max>& state, const char* text, int token) {
    strncpy(state.last_token, text, Max);
    state.last_token[Max] = 0;
    return token;
}

// A grammar's error message as the formats log it: bison reports a stack that cannot grow as
// "memory exhausted", which reads "parser stack overflow".
const char* text_parse_message(const char* message);

// Runs a scanner and its grammar over length bytes of text with state as the scanner's extra
// data. init, scan and destroy are the scanner's yylex_init_extra, yy_scan_bytes and
// yylex_destroy, parse the grammar's <prefix>parse. The scanner's messages are held to their
// cap for the parse, named by source (null: no name). False when the scanner cannot be made or
// the grammar fails.
template <typename State, typename Init, typename Scan, typename Parse, typename Destroy>
bool text_parse_run(const char* text, uint32_t length, State* state, const char* source, Init init,
                    Scan scan, Parse parse, Destroy destroy) {
    const scan_messages_t messages(source);
    void* scanner;
    if (length > INT_MAX - 2 || init(state, &scanner) != 0)
        return false;
    scan(text, int(length), scanner);
    const bool ok = parse(scanner) == 0;
    destroy(scanner);
    return ok;
}

} // namespace kelvo
