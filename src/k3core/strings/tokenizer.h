// Two tokenizers.
//
// `string_tokenizer_t` splits a text at any character of a delimiter set; runs of
// delimiters count as one, and the text is not copied (it must outlive the tokenizer).
//
// `tokenizer_t` splits one line of the console or of a text format into at most
// TOKENIZER_MAX_TOKENS tokens kept in its own TOKENIZER_BUFFER_SIZE-byte buffer, in one pass
// and without allocation. Single quotes keep their text as it is; unquoted text and double
// quotes honour backslash escapes and, with expansion on, "$name" and "${name}" (names of at
// most 31 characters), which insert the value of the console variable of that name.
//
// `tokenize_whole` splits by the same rules without expansion and without those limits, for
// lists of any length in definition files.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

class string_tokenizer_t {
  public:
    // A null text or delimiter set counts as empty.
    string_tokenizer_t(const char* text, const char* delimiters);

    bool has_more() const;
    // Moves to the next token and assigns it to out when given. True whenever a token was
    // left, even when out had to cut it.
    bool next(mstring_t* out = nullptr);
    // As next, but the result is the assignment's: false also when out cut the token.
    bool next_checked(mstring_t& out);
    // Assigns everything from the next token to the end and finishes; false when nothing
    // was left.
    bool rest(mstring_t& out);

    const char* text;
    const char* delimiters;
    // Index of the next token's first character; -1 when no token is left.
    int32_t position;

  private:
    bool is_delimiter(char c) const;
    uint32_t advance();
};

// Reads the current value text of a console variable; null when no variable has that name.
using tokenizer_var_lookup_t = const char* (*)(const char* name);

// Installs the lookup that "$name" expansion uses (the console variables install theirs at
// start-up). With a null lookup every name is unknown and expands to nothing.
void tokenizer_set_var_lookup(tokenizer_var_lookup_t lookup);

inline constexpr uint32_t TOKENIZER_BUFFER_SIZE = 2048;
inline constexpr uint32_t TOKENIZER_MAX_TOKENS = 128;

class tokenizer_t {
  public:
    // Splits line at separator (a blank separator also splits at tabs); length < 0 takes the
    // whole line. False when the line has more than TOKENIZER_MAX_TOKENS tokens or its text
    // does not fit the buffer (the last byte is kept for a terminator): the caller treats the
    // line as unusable, though the tokens recorded so far stay readable.
    bool tokenize(const char* line, char separator, int32_t length, bool expand);
    // The whole line without expansion; the buffer's last byte is terminated afterwards.
    bool tokenize_all(const char* line, char separator);

    // The tokens, each terminated, one after another.
    char buffer[TOKENIZER_BUFFER_SIZE];
    const char* tokens[TOKENIZER_MAX_TOKENS];
    uint32_t token_count = 0;
};

// Receives one token of tokenize_whole: its text, terminated, and its length.
using tokenizer_emit_t = void (*)(void* context, const char* token, size_t length);

// Splits the whole line at separator as tokenizer_t::tokenize does without expansion, handing
// every token to emit in line order, however many and long they are. False (no token handed
// on) only when memory runs out.
bool tokenize_whole(const char* line, char separator, tokenizer_emit_t emit, void* context);

} // namespace kelvo
